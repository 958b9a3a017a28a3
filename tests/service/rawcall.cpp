/*
 * Sends a hand-built argument map through the host channel's asynchronous call and keeps the reply
 * whose request id is the one the channel returned.
 */
#include "service/rawcall.h"

#include "service/serviceenvironment.h"

bool RawCall::place(const std::string& method, const std::map<std::string, std::string>& argMap)
{
    zor::lumo::registerLumoIpcMetaTypes();
    zor::lumo::LumoIpcArg arg;
    arg.method = method;
    arg.argMap = argMap;
    // The reply slot is named by string, so it must match ipc_reply.
    m_requestId = testChannel().asyncCall(QStringLiteral("lumoIpcCall"),
        QGenericArgument("LumoIpcArg", &arg), this, QStringLiteral("ipc_reply"));
    return !m_requestId.isEmpty();
}

void RawCall::ipc_reply(bool ok, QString requestId, zor::lumo::LumoIpcResult result)
{
    if (requestId != m_requestId)
        return;
    m_answered = true;
    m_ok = ok;
    m_result = result;
}
