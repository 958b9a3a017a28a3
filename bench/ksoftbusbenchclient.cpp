/*
 * Sends calls to the cloud service as JSON text in an argument map and turns the service's
 * broadcasts back into events. Each call has two separate returns: a reply, which only settles the
 * counters, and later a broadcast carrying the outcome, which goes to the handler. Broadcasts that
 * arrive while no handler is set are dropped, so set it before sending or listening.
 */
#include "ksoftbusbenchclient.h"

#include "softbus/protocol/jsonfields.h"
#include "softbus/protocol/ksoftbusbroadcast.h"
#include "zavlite/channel/kchannelcloudsvrproxy.h"

#include <QByteArray>

namespace {

using SoftBus::Protocol::readFromText;
using SoftBus::Protocol::writeToText;
using SoftBus::Protocol::Internal::CommunicationContent;

QString stringMember(const Json::Value& object, const char* key)
{
    QString value;
    SoftBus::Protocol::JsonFields::asString(object[key], value);
    return value;
}

// The event object a host broadcast carries; false for any other broadcast.
bool eventOf(const QString& message, Json::Value& event)
{
    const SoftBus::Protocol::KSoftBusBroadcast::Split split
        = SoftBus::Protocol::KSoftBusBroadcast::split(message);
    if (split.action != QLatin1String("broadcast"))
        return false;
    const QByteArray base64 = split.parameters.value(QStringLiteral("SoftBusEvent")).toLatin1();
    // fromBase64 skips invalid characters instead of failing, so a damaged or missing parameter is
    // caught by the JSON parse.
    return SoftBus::Protocol::JsonFields::parseObject(
        QByteArray::fromBase64(base64).toStdString(), event);
}

} // namespace

KSoftBusBenchClient::KSoftBusBenchClient(const QString& socketPath, QObject* parent)
    : QObject(parent)
    , m_channel(std::make_unique<KChannelCloudSvrProxy>(socketPath))
{
    zor::lumo::registerLumoIpcMetaTypes();
    // Connected before the channel starts, so that no early broadcast is missed.
    connect(m_channel->lumoEventObject(), &KLumoEventObject::signal_broadcast, this,
        &KSoftBusBenchClient::onBroadcast);
    m_channel->start();
}

// Defined here because the header only forward-declares the channel, and unique_ptr needs the
// complete type to delete it.
KSoftBusBenchClient::~KSoftBusBenchClient() = default;

bool KSoftBusBenchClient::isConnected() const
{
    return m_channel->isConnected();
}

bool KSoftBusBenchClient::isLogined() const
{
    return m_channel->isLogined();
}

bool KSoftBusBenchClient::send(
    const SoftBus::Protocol::Operation& operation, const std::string& body)
{
    CommunicationContent content;
    content.operation = operation;
    content.body = QString::fromStdString(body);
    return place("send", "content", writeToText(content));
}

bool KSoftBusBenchClient::listen(const SoftBus::Protocol::Operation& operation)
{
    return place("listenMessage", "operation", writeToText(operation));
}

// With three calls placed and two replies, one of them with a nonzero code, unansweredCalls() is 1
// and refusedCalls() is 1.
void KSoftBusBenchClient::onReply(bool ok, const QString&, const zor::lumo::LumoIpcResult& result)
{
    ++m_replied;
    if (!ok || result.code != 0)
        ++m_refused;
}

bool KSoftBusBenchClient::place(const char* method, const char* key, const std::string& value)
{
    zor::lumo::LumoIpcArg arg;
    arg.method = "requestSoftBusCommunicator";
    arg.argMap["__method__"] = method;
    arg.argMap[key] = value;
    // QGenericArgument holds an untyped pointer, so the string must name the type of arg exactly.
    const QString requestId = m_channel->asyncCall(QStringLiteral("lumoIpcCall"),
        QGenericArgument("LumoIpcArg", &arg), this, QStringLiteral("onReply"));
    // An empty id means no reply will come; counting such a call would keep unansweredCalls()
    // above zero for good.
    if (requestId.isEmpty())
        return false;
    ++m_placed;
    return true;
}

void KSoftBusBenchClient::onBroadcast(const QString& message)
{
    Json::Value event;
    if (!m_handler || !eventOf(message, event))
        return;
    CommunicationContent content;
    // The content is JSON text inside the event's JSON, so it is parsed a second time.
    if (!readFromText(stringMember(event, "__return__").toStdString(), content))
        return;
    Event read;
    SoftBus::Protocol::JsonFields::asCode(event["__code__"], read.code);
    read.taskId = content.taskId;
    read.body = content.body;
    const QString method = stringMember(event, "__method__");
    // An answer to a send carries its operation in the content, a listen event in "__action__";
    // other methods are ignored.
    if (method == QLatin1String("send")) {
        read.answer = true;
        read.operation = content.operation;
    } else if (method != QLatin1String("listenMessage")
        || !readFromText(stringMember(event, "__action__").toStdString(), read.operation)) {
        return;
    }
    m_handler(read);
}
