/*
 * Turns the service's signals and broadcasts into readable log lines. A question takes two steps:
 * the reply to the call gives a task id, and a later "send" broadcast with that id carries the
 * answer, so the question moves from one table, keyed by request id, to another, keyed by task id.
 * Notices nobody asked for come as "listenMessage" broadcasts and are sorted by the type and
 * ability of their operation. Whatever cannot be read, or matches no question or known pair, is
 * dropped without a line.
 */
#include "kservicewatcher.h"

#include "lumoipc_types.h"
#include "softbus/protocol/communicationcontent.h"
#include "softbus/protocol/devicerecords.h"
#include "softbus/protocol/jsonfields.h"
#include "softbus/protocol/ksoftbusbroadcast.h"
#include "softbus/protocol/messagerecords.h"
#include "softbus/protocol/transferrecords.h"
#include "zavlite/channel/kchannelcloudsvrproxy.h"
#include "zavlite/kxloggerlite.h"

#include <QByteArray>
#include <QStringList>

namespace {

using SoftBus::Protocol::readFromText;

// A notice is recognised by its type and ability together; neither number is enough alone.
// DiscoveryFound is different: it is compared with the state inside a discovery result.
constexpr int DeviceChangeType = 1;
constexpr int DeviceChangeAbility = 3;
constexpr int MessageType = 1;
constexpr int MessageAbility = 6;
constexpr int DiscoveryType = 7;
constexpr int DiscoveryResultAbility = 4;
constexpr int DiscoveryFound = 1;

// The type of a device-change notice.
QString changeWord(int type)
{
    // Types other than 0 and 1 share one word, so the caller prints the number as well: type 5
    // gives "device changed: … type=5".
    switch (type) {
    case 0:
        return QStringLiteral("device offline");
    case 1:
        return QStringLiteral("device online");
    default:
        return QStringLiteral("device changed");
    }
}

QString describe(const SoftBus::Protocol::DeviceIdentify& identify)
{
    return QStringLiteral("id=%1 name=%2 user=%3")
        .arg(identify.device_id, identify.device_name, identify.user_id);
}

QString describe(const SoftBus::Protocol::DeviceInfo& device)
{
    // The first entry of the port list wins over the single port, which is used only when the list
    // is empty.
    const int port = device.net_info.ports.isEmpty() ? device.net_info.port
                                                     : device.net_info.ports.constFirst();
    // The arg() calls fill only the second literal, so a device name holding "%1" is left as it
    // is.
    return describe(device.identify_info)
        + QStringLiteral(" ip=%1 port=%2").arg(device.net_info.ip).arg(port);
}

// The JSON object carried by a host broadcast of the soft bus; false for any other broadcast.
bool eventOf(const QString& message, Json::Value& event)
{
    const SoftBus::Protocol::KSoftBusBroadcast::Split split
        = SoftBus::Protocol::KSoftBusBroadcast::split(message);
    if (split.action != QLatin1String("broadcast"))
        return false;
    // The event travels as Base64 text around JSON. A broadcast without this parameter decodes to
    // empty text, which holds no object.
    const QByteArray text
        = QByteArray::fromBase64(split.parameters.value(QStringLiteral("SoftBusEvent")).toLatin1());
    return SoftBus::Protocol::JsonFields::parseObject(text.toStdString(), event);
}

QString stringMember(const Json::Value& object, const char* key)
{
    // Looking up a missing key in a const Json::Value gives null and adds nothing to the object.
    QString value;
    SoftBus::Protocol::JsonFields::asString(object[key], value);
    return value;
}

} // namespace

const std::wstring KServiceWatcher::Category = L"hostcli.service";

KServiceWatcher::KServiceWatcher(KChannelCloudSvrProxy* proxy, QObject* parent)
    : QObject(parent)
    , m_proxy(proxy)
{
    // Qt can carry a custom type in a queued call only after it has been registered, so this comes
    // before any question is asked.
    zor::lumo::registerLumoIpcMetaTypes();
    connect(proxy, &KChannelCloudSvrProxy::connectedChanged, this,
        &KServiceWatcher::onConnectedChanged);
    connect(
        proxy, &KCloudSvrProxy::loginStatusChanged, this, &KServiceWatcher::onLoginStatusChanged);
    connect(proxy->lumoEventObject(), &KLumoEventObject::signal_broadcast, this,
        &KServiceWatcher::onBroadcast);
    // Both questions are asked again whenever this signal comes, so a restored connection gets a
    // fresh picture.
    connect(proxy->lumoEventObject(), &KLumoEventObject::SocketConnected, this,
        &KServiceWatcher::askCurrentDevice);
}

void KServiceWatcher::askCurrentDevice()
{
    ask(Question::CurrentDevice, { 2, 8 }, std::string());
    // Devices found before this host connected are told no change; they are listed once.
    ask(Question::OnlineDevices, { 2, 2 }, R"({"status":1,"ability":0,"app_id":""})");
}

void KServiceWatcher::ask(
    Question question, const SoftBus::Protocol::Operation& operation, const std::string& body)
{
    // The pointer turns null by itself when the proxy is deleted.
    if (!m_proxy)
        return;
    SoftBus::Protocol::Internal::CommunicationContent content;
    content.operation = operation;
    content.body = QString::fromStdString(body);
    zor::lumo::LumoIpcArg arg;
    arg.method = "requestSoftBusCommunicator";
    arg.argMap["__method__"] = "send";
    arg.argMap["content"] = SoftBus::Protocol::writeToText(content);
    // The reply slot is named by a string, so it has to be renamed in both places. Both questions
    // use it, and the request id tells them apart.
    const QString requestId = m_proxy->asyncCall(QStringLiteral("lumoIpcCall"),
        QGenericArgument("LumoIpcArg", &arg), this, QStringLiteral("onCurrentDeviceReply"));
    // An empty id means the call was not sent. Otherwise the question is filed only now, which
    // relies on the reply coming after the call has returned.
    if (requestId.isEmpty())
        print(QStringLiteral("cannot ask the service, not connected"));
    else
        m_pendingRequests.insert(requestId, question);
}

// This reply only says whether the request was accepted and under which task id; the answer itself
// comes later, through onSendEvent().
void KServiceWatcher::onCurrentDeviceReply(
    bool ok, const QString& requestId, const zor::lumo::LumoIpcResult& result)
{
    const auto pending = m_pendingRequests.find(requestId);
    if (pending == m_pendingRequests.end())
        return;
    const Question question = pending.value();
    // Taken out before the result is judged, so a failed request leaves no entry behind.
    m_pendingRequests.erase(pending);
    if (!ok || result.code != 0) {
        print(QStringLiteral("this device: not known (ok=%1 code=%2)")
                  .arg(ok ? QStringLiteral("true") : QStringLiteral("false"))
                  .arg(result.code));
        return;
    }
    const auto taskId = result.resultMap.find("__return__");
    bool isNumber = false;
    // A "__return__" of "42" files the question under task 42. A missing or non-numeric value
    // leaves isNumber false, and the question is forgotten.
    const qint64 task = taskId == result.resultMap.end()
        ? 0
        : QString::fromStdString(taskId->second).toLongLong(&isNumber);
    if (isNumber)
        m_questions.insert(task, question);
}

void KServiceWatcher::onConnectedChanged(bool connected)
{
    m_connected = connected;
    if (!connected) {
        print(QStringLiteral("connection lost"));
        return;
    }
    // The flag is set after the choice of words, so the first connection reads as connected and
    // later ones as restored.
    print(m_everConnected ? QStringLiteral("connection restored")
                          : QStringLiteral("connected to the service"));
    m_everConnected = true;
}

void KServiceWatcher::onLoginStatusChanged()
{
    if (!m_proxy)
        return;
    KCloudUserInfo user;
    m_proxy->getUserInfo(user);
    const bool logined = m_proxy->isLogined();
    // The signal can come with nothing changed. The stored state starts as signed out with no
    // user, so a first report of just that prints nothing, while a switch from user 7 to user 8
    // prints although the login state stays true.
    if (logined == m_lastLogined && user.userId == m_lastUserId)
        return;
    m_lastLogined = logined;
    m_lastUserId = user.userId;
    if (logined)
        print(QStringLiteral("signed in: user=%1 name=%2").arg(user.userId, user.userName));
    else
        print(QStringLiteral("signed out"));
    // A connection being made tells the login state first; it asks once it is made.
    if (m_connected)
        askCurrentDevice();
}

void KServiceWatcher::onBroadcast(const QString& message)
{
    Json::Value event;
    if (!eventOf(message, event))
        return;
    int code = 0;
    SoftBus::Protocol::JsonFields::asCode(event["__code__"], code);
    const QString method = stringMember(event, "__method__");
    SoftBus::Protocol::Internal::CommunicationContent content;
    // Both kinds of event carry their content here, so an event whose content does not read is
    // dropped whatever its method.
    if (!readFromText(stringMember(event, "__return__").toStdString(), content))
        return;
    // A "send" event is paired with its question by task id alone. A "listenMessage" event has no
    // question behind it and must also name its operation in "__action__".
    if (method == QLatin1String("send")) {
        onSendEvent(content.taskId, code, content.body);
        return;
    }
    SoftBus::Protocol::Operation operation;
    if (method == QLatin1String("listenMessage")
        && readFromText(stringMember(event, "__action__").toStdString(), operation))
        onListenEvent(operation.type, operation.ability, code, content.body);
}

void KServiceWatcher::onSendEvent(qint64 taskId, int code, const QString& body)
{
    // The module's own requests come back here too; only this watcher's questions are told.
    const auto asked = m_questions.find(taskId);
    if (asked == m_questions.end())
        return;
    const Question question = asked.value();
    // Each question is answered once; a second event with the same task id finds nothing.
    m_questions.erase(asked);
    if (question == Question::OnlineDevices) {
        printOnlineDevices(code, body);
        return;
    }
    SoftBus::Protocol::DeviceResponse<SoftBus::Protocol::DeviceInfo> response;
    // The tests run left to right: with a nonzero event code the body is not read, and the reply
    // code printed is the one the record starts with.
    if (code != 0 || !readFromText(body.toStdString(), response) || response.code != 0) {
        print(QStringLiteral("this device: not known (event code %1, reply code %2)")
                  .arg(code)
                  .arg(response.code));
        return;
    }
    print(QStringLiteral("this device: ") + describe(response.data));
}

void KServiceWatcher::printOnlineDevices(int code, const QString& body)
{
    SoftBus::Protocol::DeviceResponse<SoftBus::Protocol::DeviceInfoList> response;
    // A failed or empty list prints nothing, unlike the question about this device, which reports
    // its failure.
    if (code != 0 || !readFromText(body.toStdString(), response) || response.code != 0)
        return;
    for (const SoftBus::Protocol::DeviceInfo& device : qAsConst(response.data.devices))
        print(QStringLiteral("device online: ") + describe(device));
}

void KServiceWatcher::onListenEvent(int type, int ability, int code, const QString& body)
{
    // Notices with an error code are dropped before their body is looked at, so the three printers
    // below see only successful ones.
    if (code != 0)
        return;
    if (type == DeviceChangeType && ability == DeviceChangeAbility)
        printDeviceChanges(body);
    else if (type == DiscoveryType && ability == DiscoveryResultAbility)
        printDiscovery(body);
    else if (type == MessageType && ability == MessageAbility)
        printMessages(body);
}

void KServiceWatcher::printDeviceChanges(const QString& body)
{
    SoftBus::Protocol::NoticeStatus status;
    if (!readFromText(body.toStdString(), status))
        return;
    for (const SoftBus::Protocol::DeviceStatus& device : qAsConst(status.devices)) {
        // One arg() call: a name holding "%3" must not take the place of the type.
        print(QStringLiteral("%1: %2 type=%3 keys=%4")
                  .arg(changeWord(device.type), describe(device.identify_info),
                      QString::number(device.type), device.update_keys.join(QLatin1Char(','))));
    }
}

void KServiceWatcher::printDiscovery(const QString& body)
{
    SoftBus::Protocol::DiscoverServiceInfoResult result;
    if (!readFromText(body.toStdString(), result))
        return;
    // Operation 0 carries a search's results; the others tell that discovery was switched.
    if (result.operation != 0)
        return;
    // Any state other than DiscoveryFound reads as lost. The arg() call applies to the last
    // literal only and cannot touch placeholders in the device's description.
    print((result.state == DiscoveryFound ? QStringLiteral("device found: ")
                                          : QStringLiteral("device lost: "))
        + describe(result.device) + QStringLiteral(" search=%1").arg(result.id));
}

void KServiceWatcher::printMessages(const QString& body)
{
    SoftBus::Protocol::MsgList list;
    if (!readFromText(body.toStdString(), list))
        return;
    for (const SoftBus::Protocol::Msg& msg : qAsConst(list.msgs)) {
        // All five values go into one arg() call, which replaces in a single pass: content holding
        // "%1" is printed as it was sent.
        print(QStringLiteral("message received: from=%1 (%2) ip=%3 action=%4 content=%5")
                  .arg(msg.from.device_id, msg.from.device_name, msg.ip, msg.body.action,
                      msg.body.content));
    }
}

// The line goes to the sink that KHostRunner installs, which adds the category because it is not
// the module's own: "connection lost" comes out as "log: [hostcli.service] connection lost".
void KServiceWatcher::print(const QString& line)
{
    // The logger escapes control characters and caps the length; the host prints its lines.
    KxLoggerLite::writeInfo(Category, line.toStdWString());
}
