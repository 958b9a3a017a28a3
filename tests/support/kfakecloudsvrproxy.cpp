/*
 * Stores each asyncCall as a Call and hands placed ones to the hook, which may answer at once
 * through deliverReply. The request id ties the two together: asyncCall issues it and deliverReply
 * looks it up among the stored calls, so clearing them makes older ids unanswerable.
 */
#include "support/kfakecloudsvrproxy.h"

#include <cstring>

using zor::lumo::LumoIpcArg;
using zor::lumo::LumoIpcResult;
using zor::lumo::OpenCloudDiskArg;

KFakeCloudSvrProxy::KFakeCloudSvrProxy(QObject* parent)
    : KCloudSvrProxy(parent)
    , m_events(new KLumoEventObject(this))
{
    // The queued invocation in deliverReply copies its arguments through the meta-type system,
    // which needs their types registered.
    zor::lumo::registerLumoIpcMetaTypes();
}

KFakeCloudSvrProxy::~KFakeCloudSvrProxy() = default;

QString KFakeCloudSvrProxy::asyncCall(
    const QString& function, QGenericArgument arg, QObject* receiver, const QString& slot)
{
    Call call;
    call.function = function;
    call.typeName = QString::fromLatin1(arg.name() ? arg.name() : "");
    // The caller's record dies when the call returns; keep a copy of it as it is now.
    if (arg.data() && call.typeName == QLatin1String("LumoIpcArg"))
        call.record = *static_cast<const LumoIpcArg*>(arg.data());
    else if (arg.data() && call.typeName == QLatin1String("OpenCloudDiskArg"))
        call.record = *static_cast<const OpenCloudDiskArg*>(arg.data());
    call.receiver = receiver;
    call.slot = slot;
    // A refused call keeps an empty id and uses up no number.
    if (!m_refuseCalls)
        call.requestId = QStringLiteral("request-%1").arg(m_nextRequest++);
    // Stored before the hook runs, since deliverReply finds the receiver by searching this list.
    m_calls.append(call);
    if (!m_refuseCalls && m_hook)
        m_hook(call);
    return call.requestId;
}

void KFakeCloudSvrProxy::setLogined(bool logined)
{
    if (m_logined == logined)
        return;
    m_logined = logined;
    Q_EMIT loginStatusChanged();
}

bool KFakeCloudSvrProxy::deliverReply(
    const QString& requestId, bool ok, const LumoIpcResult& result)
{
    for (const Call& call : qAsConst(m_calls)) {
        // Refused calls share the empty id, so an empty request must match none of them.
        if (requestId.isEmpty() || call.requestId != requestId)
            continue;
        if (!call.receiver)
            return false;
        // Queued, so a reply sent from the hook reaches the receiver only after asyncCall has
        // returned the id.
        return QMetaObject::invokeMethod(call.receiver.data(), call.slot.toLatin1().constData(),
            Qt::QueuedConnection, Q_ARG(bool, ok), Q_ARG(QString, requestId),
            Q_ARG(zor::lumo::LumoIpcResult, result));
    }
    return false;
}

LumoIpcResult KFakeCloudSvrProxy::result(int code, std::map<std::string, std::string> map)
{
    LumoIpcResult r;
    r.code = code;
    r.resultMap = std::move(map);
    return r;
}
