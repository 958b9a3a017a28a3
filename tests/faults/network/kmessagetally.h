#pragma once

#include "softbus/protocol/devicerecords.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>

#include <memory>

class KSoftBusBenchClient;

// Counts one campaign's messages as the shared rules count them. The sender places sendMsg
// calls on its own channel without waiting; a reply whose target is not among its
// invalid_devices is "acked" (delivered, or held in the outbox). The receiver hears them
// through the module's soft-bus front, the process's KCommunicatorProxy, as a real host does
// (after its filter of repeats), and through a plain session on the receiving service (before
// it). "lost": acked and never handed to the front's listener; "duplicated": handed to it more
// than once; "handed-twice": more than once to the plain session.
class KMessageTally
{
public:
    struct Figures
    {
        int sent = 0;
        int answered = 0;
        int acked = 0;
        int lost = 0;
        int duplicated = 0;
        int handedTwice = 0;
    };

    // action: this campaign's own, so that listeners of earlier campaigns hear nothing of it.
    KMessageTally(QString action, const QString& senderSocket, const QString& receiverSocket);
    ~KMessageTally();
    KMessageTally(const KMessageTally&) = delete;
    KMessageTally& operator=(const KMessageTally&) = delete;

    // Both channels connected and the plain session listening.
    bool waitReady(int timeoutMs);
    // Places one message to target; false when the sender's channel did not take the call.
    bool send(const SoftBus::Protocol::DeviceInfo& target, const QString& content);
    // Every send answered.
    bool allAnswered() const;
    // Every acked message handed to the module's listener at least once.
    bool allAckedHanded() const;
    Figures figures() const;
    // Distinct messages handed to the module's listener so far.
    int handedCount() const;
    // "faults: <campaign> sent=.. acked=.. lost=.. duplicated=.. handed-twice=.." and extra.
    QString line(const QString& campaign, const QString& extra = {}) const;

private:
    struct Heard;

    void onSenderEvent(int code, const QString& body);
    void onPlainEvent(const QString& body);

    QString m_action;
    QString m_target;
    std::unique_ptr<KSoftBusBenchClient> m_sender;
    std::unique_ptr<KSoftBusBenchClient> m_plain;
    std::shared_ptr<Heard> m_heard;
    int m_sent = 0;
    int m_answered = 0;
    QSet<quint64> m_acked;
    // Sends whose target came back invalid, by the reply's status code.
    QMap<int, int> m_refusals;
    QHash<quint64, int> m_plainHanded;
    bool m_plainListening = false;
};
