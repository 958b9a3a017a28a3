#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>

class KDemoControl;

// What two people do to hand a cloud file from one computer to the other, step by step, through
// the demo hosts' windows and the module's pages: the sender opens the search panel for a file,
// switches discovery on, picks the other computer and sends; the receiver accepts (or declines)
// in the bubble and opens the file. Every step clicks what a user clicks; every wait reads what
// the pages and windows show. The page knowledge (selectors, states) lives here alone.
class KWalkthrough
{
public:
    struct Computer
    {
        QString label; // "A", "B": names the screenshots
        KDemoControl* control = nullptr;
        // As the other computer's page shows it.
        QString deviceName;
    };
    using Printer = std::function<void(const QString&)>;

    KWalkthrough(Computer sender, Computer receiver, Printer print = {});

    // Screenshots of both computers go there after each step that names one ("" : none).
    void setShotDir(const QString& dir) { m_shotDir = dir; }
    // How long a step waits for what it expects.
    void setStepTimeoutMs(int timeoutMs) { m_stepTimeoutMs = timeoutMs; }
    QString lastError() const { return m_error; }

    bool waitSignedIn();
    // Sender.
    bool openPanel(const QString& fileName);
    bool switchDiscoveryOn();
    bool waitForReceiver();
    bool send();
    bool cancel();
    // The sender's row for the receiver: idle, waiting, agreed, sent, finished, rejected,
    // cancelled, timedout, failed; "" while there is no such row.
    QString senderState();
    bool waitSenderState(const QString& state, int timeoutMs = -1);
    // Receiver.
    bool waitRequest();
    bool accept();
    bool reject();
    // The receiver's newest card from the sender: request, accepted, received, cancelled,
    // expired, failed; "" while there is none.
    QString receiverState();
    bool waitReceiverState(const QString& state, int timeoutMs = -1);
    // Clicks open, waits until the host has downloaded and shown the file; its local path.
    QString openFile();

    // Everything above in order, printing each step and leaving screenshots: the file is sent,
    // received, opened, and the opened copy has the bytes of original.
    bool runWholeTransfer(const QString& fileName, const QString& originalPath);

    // Screenshots of both computers as <dir>/<NN>-<label>-<computer>.png.
    bool shot(const QString& label);
    // One step: prints it, runs it, and says how it went.
    bool step(const QString& title, const std::function<bool()>& action, const QString& shotLabel);

    // The text as a JavaScript string literal.
    static QString quoted(const QString& text);

private:
    bool waitFor(const std::function<bool()>& condition, int timeoutMs);
    QJsonValue inPage(KDemoControl* control, const QString& window, const QString& script);
    bool clickInPage(KDemoControl* control, const QString& window, const QString& selectorScript);
    bool clickButton(KDemoControl* control, const QString& text);
    bool fail(const QString& why);
    // Script that finds the sender's row for the receiver, or the receiver's newest card from
    // the sender.
    QString senderRow() const;
    QString receiverCard() const;

    Computer m_sender;
    Computer m_receiver;
    Printer m_print;
    QString m_shotDir;
    int m_stepTimeoutMs = 60000;
    int m_shots = 0;
    int m_steps = 0;
    QString m_error;
};
