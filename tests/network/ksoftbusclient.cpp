#include "ksoftbusclient.h"

#include "lumoipc_types.h"
#include "softbus/protocol/communicationcontent.h"
#include "softbus/protocol/jsonfields.h"
#include "softbus/protocol/ksoftbusbroadcast.h"
#include "support/waituntil.h"
#include "zavlite/channel/kchannelcloudsvrproxy.h"

#include <QByteArray>

namespace {

using SoftBus::Protocol::readFromText;

QString stringMember(const Json::Value& object, const char* key)
{
    QString value;
    SoftBus::Protocol::JsonFields::asString(object[key], value);
    return value;
}

} // namespace

KSoftBusClient::KSoftBusClient(const QString& socketPath, QObject* parent)
    : QObject(parent)
    , m_channel(std::make_unique<KChannelCloudSvrProxy>(socketPath))
{
    zor::lumo::registerLumoIpcMetaTypes();
    // Connected before start(), so no early broadcast goes unheard.
    connect(m_channel->lumoEventObject(), &KLumoEventObject::signal_broadcast, this,
        &KSoftBusClient::onBroadcast);
    m_channel->start();
}

KSoftBusClient::~KSoftBusClient() = default;

bool KSoftBusClient::waitForConnection(int timeoutMs)
{
    return waitUntil([this] { return m_channel->isConnected(); }, timeoutMs);
}

void KSoftBusClient::signIn(const QString& userId, const QString& userName, const QString& token)
{
    if (userId.isEmpty())
        m_channel->signOut();
    else
        m_channel->signIn(userId, userName, token);
}

// Waits twice, each time with the full timeoutMs, so a call can take about twice that. The direct
// reply carries only a task id; the answer itself arrives in a broadcast with the same id.
KSoftBusClient::Answer KSoftBusClient::request(
    int type, int ability, const std::string& body, int timeoutMs)
{
    SoftBus::Protocol::Internal::CommunicationContent content;
    content.operation = { type, ability };
    content.body = QString::fromStdString(body);
    const QString requestId = place("send", "content", SoftBus::Protocol::writeToText(content));
    if (requestId.isEmpty())
        return {};
    if (!waitUntil([&] { return m_replies.contains(requestId); }, timeoutMs))
        return {};
    const Reply reply = m_replies.take(requestId);
    // A refusal still counts as an answer: the first field is true and the code is passed on. A
    // timeout or an unreadable task id gives a default Answer instead.
    if (!reply.ok || reply.code != 0)
        return { true, reply.code, {} };
    bool isNumber = false;
    const qint64 taskId = QString::fromStdString(reply.returned).toLongLong(&isNumber);
    if (!isNumber)
        return {};
    // The broadcast may have come before the reply was handled. It is kept in m_answers, so the
    // order does not matter.
    if (!waitUntil([&] { return m_answers.contains(taskId); }, timeoutMs))
        return {};
    return m_answers.take(taskId);
}

bool KSoftBusClient::listen(int type, int ability, int timeoutMs)
{
    const QString requestId = place("listenMessage", "operation",
        SoftBus::Protocol::writeToText(SoftBus::Protocol::Operation { type, ability }));
    if (requestId.isEmpty() || !waitUntil([&] { return m_replies.contains(requestId); }, timeoutMs))
        return false;
    const Reply reply = m_replies.take(requestId);
    return reply.ok && reply.code == 0;
}

void KSoftBusClient::onReply(
    bool ok, const QString& requestId, const zor::lumo::LumoIpcResult& result)
{
    const auto returned = result.resultMap.find("__return__");
    m_replies.insert(requestId,
        { ok, result.code, returned == result.resultMap.end() ? std::string() : returned->second });
}

QString KSoftBusClient::place(const char* method, const char* key, const std::string& value)
{
    zor::lumo::LumoIpcArg arg;
    arg.method = "requestSoftBusCommunicator";
    arg.argMap["__method__"] = method;
    arg.argMap[key] = value;
    // The slot is named by a string, so renaming onReply() means changing this line too.
    return m_channel->asyncCall(QStringLiteral("lumoIpcCall"), QGenericArgument("LumoIpcArg", &arg),
        this, QStringLiteral("onReply"));
}

void KSoftBusClient::onBroadcast(const QString& message)
{
    const SoftBus::Protocol::KSoftBusBroadcast::Split split
        = SoftBus::Protocol::KSoftBusBroadcast::split(message);
    Json::Value event;
    // The event is JSON in Base64 inside the SoftBusEvent parameter. Anything else is dropped
    // silently, and a request() waiting for it runs into its timeout.
    if (split.action != QLatin1String("broadcast")
        || !SoftBus::Protocol::JsonFields::parseObject(
            QByteArray::fromBase64(
                split.parameters.value(QStringLiteral("SoftBusEvent")).toLatin1())
                .toStdString(),
            event))
        return;
    int code = 0;
    SoftBus::Protocol::JsonFields::asCode(event["__code__"], code);
    SoftBus::Protocol::Internal::CommunicationContent content;
    if (!readFromText(stringMember(event, "__return__").toStdString(), content))
        return;
    const QString method = stringMember(event, "__method__");
    if (method == QLatin1String("send")) {
        m_answers.insert(content.taskId, { true, code, content.body });
        return;
    }
    SoftBus::Protocol::Operation operation;
    // The operation comes from `__action__`, not from the content. If it cannot be read, no event
    // is recorded.
    if (method == QLatin1String("listenMessage")
        && readFromText(stringMember(event, "__action__").toStdString(), operation))
        m_events.append({ operation.type, operation.ability, code, content.body });
}

std::optional<SoftBus::Protocol::DeviceInfo> KSoftBusClient::onlineDevice(
    const QString& deviceId, int timeoutMs)
{
    const Answer answer = request(2, 2, "{\"status\":1}", timeoutMs);
    SoftBus::Protocol::DeviceResponse<SoftBus::Protocol::DeviceInfoList> reply;
    if (!answer.answered || !SoftBus::Protocol::readFromText(answer.body.toStdString(), reply))
        return std::nullopt;
    for (const SoftBus::Protocol::DeviceInfo& device : reply.data.devices) {
        if (device.identify_info.device_id == deviceId)
            return device;
    }
    return std::nullopt;
}
