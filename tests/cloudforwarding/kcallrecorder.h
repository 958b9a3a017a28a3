#pragma once

#include "hostipc/lumoipcmetatypes.h"

#include <QObject>
#include <QString>

#include <map>
#include <string>

class KChannelCloudSvrProxy;

// Places cloud calls on the host's channel as the module does and keeps every reply by its
// request id.
class KCallRecorder : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KCallRecorder)
public:
    struct Reply
    {
        bool ok = false;
        zor::lumo::LumoIpcResult result;
    };

    explicit KCallRecorder(KChannelCloudSvrProxy& channel);

    // The request id; empty when the channel did not place the call.
    QString callLumo(const std::string& method, const std::map<std::string, std::string>& argMap);
    QString openCloudDisk(const std::string& fileId);
    bool isAnswered(const QString& requestId) const { return m_replies.count(requestId) > 0; }
    Reply reply(const QString& requestId) const;
    int answerCount() const { return int(m_replies.size()); }
    const std::map<QString, Reply>& replies() const { return m_replies; }

public Q_SLOTS:
    void ipc_reply(bool ok, QString requestId, zor::lumo::LumoIpcResult result);

private:
    KChannelCloudSvrProxy& m_channel;
    std::map<QString, Reply> m_replies;
};
