#pragma once

#include "softbus/protocol/devicerecords.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <optional>

class QSocketNotifier;
class QTimer;

// A host of the fault campaigns, on the module's own communicator proxy over the real host
// channel, as the office suite runs it. It prints one line per event to stdout for the campaign
// to count:
//   receiver: "handed <seq> <client id> <from device>" for each message the proxy hands its
//             listener, "raw <seq> <client id> <from device>" for each one the channel carried
//             (before any filter of repeats);
//   sender:   "target-found", then for each message "acked <seq> <client id>" or
//             "unacked <seq> <reason>"; "done" at the end.
// The sender takes commands on stdin, one a line: "one" (send one message), "stream" (send one
// after another until told to stop), "stop" (answer what is in flight, then quit).
class KFaultHost : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KFaultHost)
public:
    static constexpr const char* Action = "FaultCampaign";
    // A call never answered counts as not acked after this long: a held call ends within 10 s.
    static constexpr int AnswerTimeoutMs = 12000;

    explicit KFaultHost(QObject* parent = nullptr);
    ~KFaultHost() override;

    void runReceiver();
    // target: the receiving service's device id; the message text is "<prefix><seq>", then
    // padBytes spaces.
    void runSender(const QString& target, int intervalMs, int padBytes);

    // The text of message seq, and the seq a text carries (0: none).
    static QString messageText(quint64 seq);
    static quint64 seqOf(const QString& text);

private:
    void lookForTarget();
    void readCommands();
    void sendNext();
    void answered(quint64 seq, const QString& line);
    void finishIfStopped();

    QString m_target;
    int m_intervalMs = 20;
    int m_padBytes = 0;
    std::optional<SoftBus::Protocol::DeviceInfo> m_device;
    QSocketNotifier* m_stdin = nullptr;
    QTimer* m_answerTimer = nullptr;
    QByteArray m_input;
    quint64 m_nextSeq = 1;
    quint64 m_inFlight = 0;
    bool m_streaming = false;
    bool m_stopping = false;
    int m_queuedOnes = 0;
};
