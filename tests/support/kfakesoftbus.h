#pragma once

#include "support/kfakecloudsvrproxy.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// Plays the soft-bus service behind the cloud channel double: answers every placed request
// with a task id (or an error), records the envelopes that arrive, and raises events the way
// the host broadcasts them.
class KFakeSoftBus
{
public:
    struct Request
    {
        QString method; // "send" or "listenMessage"
        int type = 0;
        int ability = 0;
        QString body; // the envelope body text of a send
        qint64 taskId = -1;
    };

    explicit KFakeSoftBus(KFakeCloudSvrProxy& channel);
    ~KFakeSoftBus();
    KFakeSoftBus(const KFakeSoftBus&) = delete;
    KFakeSoftBus& operator=(const KFakeSoftBus&) = delete;

    QList<Request> requests() const { return m_requests; }
    // The sends placed with this operation code, in order.
    QList<Request> sends(int type, int ability) const;
    void clear() { m_requests.clear(); }
    // While set, sends are answered with a failed host call instead of a task id.
    void setFailSends(bool fail) { m_failSends = fail; }

    // Answers the send with that task id: an envelope carrying body, as a "send" event.
    void answer(qint64 taskId, const QString& body, int code = 0, bool done = true);
    // Raises a listen event on the operation with an envelope carrying body.
    void emitListen(int type, int ability, const QString& body, int code = 0, int channelType = 0);

    // The broadcast text the host sends for an event object.
    static QString broadcast(const QJsonObject& event);

private:
    void onCall(const KFakeCloudSvrProxy::Call& call);

    KFakeCloudSvrProxy& m_channel;
    QList<Request> m_requests;
    qint64 m_nextTask = 100;
    bool m_failSends = false;
};
