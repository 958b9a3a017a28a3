#include "cloudforwarding/kcallrecorder.h"

#include "zavlite/channel/kchannelcloudsvrproxy.h"

KCallRecorder::KCallRecorder(KChannelCloudSvrProxy& channel)
    : m_channel(channel)
{
    zor::lumo::registerLumoIpcMetaTypes();
}

QString KCallRecorder::callLumo(
    const std::string& method, const std::map<std::string, std::string>& argMap)
{
    zor::lumo::LumoIpcArg arg;
    arg.method = method;
    arg.argMap = argMap;
    return m_channel.asyncCall(QStringLiteral("lumoIpcCall"), QGenericArgument("LumoIpcArg", &arg),
        this, QStringLiteral("ipc_reply"));
}

QString KCallRecorder::openCloudDisk(const std::string& fileId)
{
    zor::lumo::OpenCloudDiskArg arg;
    arg.fileId = fileId;
    arg.openFrom = "CrossAccountTrans";
    return m_channel.asyncCall(QStringLiteral("openCloudDisk"),
        QGenericArgument("OpenCloudDiskArg", &arg), this, QStringLiteral("ipc_reply"));
}

KCallRecorder::Reply KCallRecorder::reply(const QString& requestId) const
{
    const auto found = m_replies.find(requestId);
    return found == m_replies.end() ? Reply() : found->second;
}

void KCallRecorder::ipc_reply(bool ok, QString requestId, zor::lumo::LumoIpcResult result)
{
    m_replies[requestId] = Reply { ok, result };
}
