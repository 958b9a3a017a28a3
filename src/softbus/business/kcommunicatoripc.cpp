#include "softbus/business/kcommunicatoripc.h"

#include "softbus/protocol/jsonfields.h"
#include "softbus/protocol/ksoftbusbroadcast.h"
#include "zavlite/kcloudsvrproxy.h"
#include "zavlite/kcoreapplication.h"
#include "zavlite/kxloggerlite.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QMetaObject>

#include <json/value.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace SoftBus::Business {

using SoftBus::Export::CobLifeState;
using SoftBus::Protocol::KSoftBusBroadcast;
using SoftBus::Protocol::Operation;
using SoftBus::Protocol::readFromText;
using SoftBus::Protocol::writeToText;
using SoftBus::Protocol::Internal::CommunicationContent;

namespace {

// The task id the service gave a request: an optional sign and decimal digits at the start of
// the text, whatever follows them. False when there are no digits or the number passes 64 bits.
bool readTaskId(const std::string& text, qint64& out)
{
    size_t pos = 0;
    const bool negative = pos < text.size() && text[pos] == '-';
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+'))
        ++pos;
    const size_t firstDigit = pos;
    // Accumulated as a negative number, whose range reaches one further than the positive one.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        const int digit = text[pos] - '0';
        if (value < (lowest + digit) / 10)
            return false;
        value = value * 10 - digit;
    }
    if (pos == firstDigit)
        return false;
    if (!negative) {
        if (value == lowest)
            return false;
        value = -value;
    }
    out = value;
    return true;
}

// The UTF-8 bytes of the event text; empty when the value is not clean Base64.
std::string decodeEvent(const QString& value)
{
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        value.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    return QString::fromUtf8(decoded.decoded).toStdString();
}

const Json::Value* member(const Json::Value& object, const char* key)
{
    return object.find(key, key + std::strlen(key));
}

// Members of the wrong kind count as absent.
QString stringMember(const Json::Value& object, const char* key)
{
    QString value;
    if (const Json::Value* found = member(object, key))
        Protocol::JsonFields::asString(*found, value);
    return value;
}

// The service's code for the event, read as the records read their code members: the low 32
// bits of an integral number. A code that is there but no such number leaves the event's
// outcome unknown, which must never pass for success: it reads as an unreadable reply.
int codeMember(const Json::Value& object)
{
    const Json::Value* found = member(object, "__code__");
    if (!found)
        return Error::Success;
    int code = Error::Success;
    return Protocol::JsonFields::asCode(*found, code) ? code : Error::Unreadable;
}

// The envelope a callback is handed: a failed host or service code comes with a default one,
// an unreadable envelope as code 4.
CobLifeState deliver(
    const ContentCallback& callback, int code, bool readable, const CommunicationContent& envelope)
{
    if (code != Error::Success)
        return callback(code, CommunicationContent());
    if (!readable)
        return callback(Error::Unreadable, CommunicationContent());
    return callback(Error::Success, envelope);
}

} // namespace

KCommunicatorIpc::KCommunicatorIpc(std::function<void()> onReconnected)
    : m_onReconnected(std::move(onReconnected))
{
    zor::lumo::registerLumoIpcMetaTypes();
    KCloudSvrProxy* proxy = KCoreApplication::currentCloudSvrProxy();
    KLumoEventObject* events = proxy ? proxy->lumoEventObject() : nullptr;
    if (!events)
        return;
    connect(
        events, &KLumoEventObject::signal_broadcast, this, &KCommunicatorIpc::onNotifyBroadcast);
    connect(events, &KLumoEventObject::SocketConnected, this, &KCommunicatorIpc::reRegisterListen);
}

KCommunicatorIpc::~KCommunicatorIpc() = default;

CobLifeState KCommunicatorIpc::send(const CommunicationContent& content, ContentCallback callback)
{
    const QString requestId = placeCall("send", "content", writeToText(content));
    if (requestId.isEmpty()) {
        failLater(std::move(callback));
        return CobLifeState::Failed;
    }
    m_pendingSends.insert(requestId, std::move(callback));
    return CobLifeState::Alive;
}

CobLifeState KCommunicatorIpc::listenMessage(const Operation& operation, ContentCallback callback)
{
    const QString requestId = placeCall("listenMessage", "operation", writeToText(operation));
    if (requestId.isEmpty()) {
        failLater(std::move(callback));
        return CobLifeState::Failed;
    }
    m_pendingListens.insert(requestId, { operation, std::move(callback) });
    return CobLifeState::Alive;
}

void KCommunicatorIpc::failLater(ContentCallback callback)
{
    // Queued as a lost call's answer is, so that no caller hears it from inside its own call.
    if (!callback)
        return;
    QMetaObject::invokeMethod(
        this,
        [callback = std::move(callback)] {
            callback(Error::HostCallFailed, CommunicationContent());
        },
        Qt::QueuedConnection);
}

QString KCommunicatorIpc::placeCall(const char* method, const char* argKey, std::string argText)
{
    KCloudSvrProxy* proxy = KCoreApplication::currentCloudSvrProxy();
    if (!proxy)
        return {};
    zor::lumo::LumoIpcArg arg;
    arg.method = "requestSoftBusCommunicator";
    arg.argMap[argKey] = std::move(argText);
    arg.argMap["__method__"] = method;
    return proxy->asyncCall(QStringLiteral("lumoIpcCall"), QGenericArgument("LumoIpcArg", &arg),
        this, QLatin1String("ipc_") + QLatin1String(method));
}

KCommunicatorIpc::Registered KCommunicatorIpc::registered(ContentCallback callback)
{
    return { ++m_nextCallbackId, std::move(callback) };
}

void KCommunicatorIpc::ipc_send(
    bool ok, const QString& requestId, const zor::lumo::LumoIpcResult& result)
{
    auto pending = m_pendingSends.find(requestId);
    if (pending == m_pendingSends.end())
        return;
    const ContentCallback callback = std::move(pending.value());
    m_pendingSends.erase(pending);
    if (!ok) {
        callback(Error::HostCallFailed, CommunicationContent());
        return;
    }
    if (result.code != 0) {
        callback(Error::HostCallFailed | result.code, CommunicationContent());
        return;
    }
    const auto taskText = result.resultMap.find("__return__");
    qint64 taskId = 0;
    if (taskText == result.resultMap.end() || !readTaskId(taskText->second, taskId)) {
        callback(Error::Unreadable, CommunicationContent());
        return;
    }
    m_taskCallbacks[taskId] = registered(callback);
}

void KCommunicatorIpc::ipc_listenMessage(
    bool ok, const QString& requestId, const zor::lumo::LumoIpcResult& result)
{
    auto pending = m_pendingListens.find(requestId);
    if (pending == m_pendingListens.end())
        return;
    const auto [operation, callback] = std::move(pending.value());
    m_pendingListens.erase(pending);
    if (!ok) {
        callback(Error::HostCallFailed, CommunicationContent());
        return;
    }
    if (result.code != 0) {
        callback(Error::HostCallFailed | result.code, CommunicationContent());
        return;
    }
    m_listeners[operation].push_back(registered(callback));
}

void KCommunicatorIpc::reRegisterListen()
{
    // Sends waiting for their reply stay: the channel answers each of them, on the connection
    // they were placed on or on this one (calls made while it was away are placed now). Listen
    // requests and tasks belong to the session that is gone: they hear their failure, and the
    // owner registers its listeners again.
    const auto pendingListens = std::exchange(m_pendingListens, {});
    const auto taskCallbacks = std::exchange(m_taskCallbacks, {});
    {
        // Moved out first: a callback's captures may do anything when they are destroyed,
        // including reaching this object again.
        const auto listeners = std::exchange(m_listeners, {});
    }
    for (const auto& pending : pendingListens)
        pending.second(Error::HostCallFailed, CommunicationContent());
    for (const auto& task : taskCallbacks)
        task.second.callback(Error::HostCallFailed, CommunicationContent());
    if (m_onReconnected)
        m_onReconnected();
}

void KCommunicatorIpc::onNotifyBroadcast(const QString& msg)
{
    const KSoftBusBroadcast::Split broadcast = KSoftBusBroadcast::split(msg);
    if (broadcast.action != QLatin1String("broadcast"))
        return;
    const std::string text
        = decodeEvent(broadcast.parameters.value(QStringLiteral("SoftBusEvent")));
    if (text.empty())
        return;
    Json::Value event(Json::objectValue);
    if (!Protocol::JsonFields::parseObject(text, event))
        event = Json::Value(Json::objectValue);

    const QString method = stringMember(event, "__method__");
    const int code = codeMember(event);
    const std::string returned = stringMember(event, "__return__").toStdString();
    if (method == QLatin1String("send")) {
        onSendEvent(code, returned);
    } else if (method == QLatin1String("listenMessage")) {
        onListenEvent(code, returned, stringMember(event, "__action__").toStdString());
    } else {
        const QString line = QStringLiteral("Unknown SoftBus Listen Result: ") + method;
        KxLoggerLite::writeInfo(L"KCommunicatorIpc::onNotifyBroadcast", line.toStdWString());
    }
}

void KCommunicatorIpc::onSendEvent(int code, const std::string& text)
{
    CommunicationContent envelope;
    const bool readable = readFromText(text, envelope);
    if (!readable)
        envelope = CommunicationContent();
    const auto task = m_taskCallbacks.find(envelope.taskId);
    if (task == m_taskCallbacks.end())
        return;
    // The callback may send or reconnect while it runs, so it is called through a copy and
    // its entry is looked up again afterwards.
    const Registered callback = task->second;
    const CobLifeState state = deliver(callback.callback, code, readable, envelope);
    if (state != CobLifeState::Dead && !envelope.done)
        return;
    const auto after = m_taskCallbacks.find(envelope.taskId);
    if (after != m_taskCallbacks.end() && after->second.id == callback.id)
        m_taskCallbacks.erase(after);
}

void KCommunicatorIpc::onListenEvent(int code, const std::string& text, const std::string& action)
{
    Operation operation;
    if (!readFromText(action, operation))
        return;
    const auto found = m_listeners.find(operation);
    if (found == m_listeners.end())
        return;
    CommunicationContent envelope;
    const bool readable = readFromText(text, envelope);
    if (!readable)
        envelope = CommunicationContent();
    // Listeners may listen, or reconnect, while they run: walk a copy and check each one is
    // still registered before calling it.
    const std::vector<Registered> listeners = found->second;
    for (const Registered& listener : listeners) {
        if (!isListening(operation, listener.id))
            continue;
        if (deliver(listener.callback, code, readable, envelope) == CobLifeState::Dead)
            dropListener(operation, listener.id);
    }
}

bool KCommunicatorIpc::isListening(const Operation& operation, quint64 id) const
{
    const auto found = m_listeners.find(operation);
    if (found == m_listeners.end())
        return false;
    return std::any_of(found->second.begin(), found->second.end(),
        [id](const Registered& listener) { return listener.id == id; });
}

void KCommunicatorIpc::dropListener(const Operation& operation, quint64 id)
{
    const auto found = m_listeners.find(operation);
    if (found == m_listeners.end())
        return;
    std::vector<Registered>& listeners = found->second;
    listeners.erase(std::remove_if(listeners.begin(), listeners.end(),
                        [id](const Registered& listener) { return listener.id == id; }),
        listeners.end());
    if (listeners.empty())
        m_listeners.erase(found);
}

} // namespace SoftBus::Business
