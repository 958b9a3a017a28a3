/*
 * Answers the module's softbus calls on the channel and ties the login state to this device's
 * record, its settings and the inbox. A "send" call is answered twice: handleSend replies at once
 * with a task id, and a handler picked from the operation table later sends the result through
 * answer() as an event with the same id. A "listenMessage" call adds an operation to the session's
 * set, which raise() consults before it sends an event. The session map is the shared state: calls
 * create entries, a close erases them, and deferred work looks its session up again before acting.
 */
#include "cloudservice/softbus/ksoftbusservice.h"

#include "cloudservice/channel/kchannelserver.h"
#include "cloudservice/softbus/ksoftbuslinks.h"
#include "softbus/protocol/jsonfields.h"
#include "softbus/protocol/ksoftbusbroadcast.h"
#include "zavlite/kxloggerlite.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>

using SoftBus::Protocol::KSoftBusBroadcast;
using SoftBus::Protocol::Operation;
using SoftBus::Protocol::SoftBusEvent;
using SoftBus::Protocol::Internal::CommunicationContent;

namespace {

constexpr int maxListensPerSession = 64;
constexpr int maxSearchesPerSession = 16;
// One hour: 3600 * 1000 = 3,600,000 ms, well within an int.
constexpr int expiryIntervalMs = 3600 * 1000;
// The channel's result codes (LumoIpcResultCode).
constexpr int notLogined = 2;
constexpr int invalidParameters = 4;

void logSoftBus(const QString& text)
{
    KxLoggerLite::writeInfo(L"service.softbus", text.toStdWString());
}

// Falls back to a fixed name, so that a device without a configured, saved or host name still gets
// one.
QString hostName()
{
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? QStringLiteral("linux") : name;
}

} // namespace

// The config is moved into m_config, so the initializers after it must read m_config; the
// parameter has already been emptied. This relies on m_config being declared before the members
// built from it. The body then settles the settings, saves them, and only after that hooks up the
// channel.
KSoftBusService::KSoftBusService(
    KChannelServer& channel, KSoftBusLinks& links, Config config, QObject* parent)
    : QObject(parent)
    , m_channel(channel)
    , m_links(links)
    , m_config(std::move(config))
    , m_settings(QDir(m_config.dataDir).filePath(QStringLiteral("settings.json")))
    , m_local(m_config.deviceId, QString(), m_config.peerPort, m_config.ip)
    , m_devices(m_config.maxDevices)
    , m_searches(maxSearchesPerSession)
    , m_store(QDir(m_config.dataDir).filePath(QStringLiteral("offline.json")),
          KOfflineStore::Limits { m_config.maxQueuedPerPeer, m_config.maxQueuedTotal })
{
    // One clock reading serves both defaults below, so on a first start the register time and the
    // modified time are equal.
    const quint64 now = quint64(QDateTime::currentMSecsSinceEpoch());
    m_settings.load();
    if (!m_config.deviceName.isEmpty())
        m_settings.setDeviceName(m_config.deviceName);
    else if (m_settings.deviceName().isEmpty())
        m_settings.setDeviceName(hostName());
    // Zero stands for "not stored yet": a register time read from the file is kept, so it stays
    // the same across restarts.
    if (m_settings.registerTime() == 0)
        m_settings.setRegisterTime(now);
    if (m_settings.lastModifiedTime() == 0)
        m_settings.setLastModifiedTime(now);
    m_local.setName(m_settings.deviceName(), m_settings.lastModifiedTime());
    m_local.setTimes(m_settings.registerTime(), m_settings.lastModifiedTime());
    // A switch given at start wins over the saved one. saveSettings() below stores the outcome, so
    // it also holds for a later start that gives none.
    m_local.setOnline(m_config.discovery.value_or(m_settings.discovery()));
    m_settings.setDiscovery(m_local.isOnline());
    const QString settingsPath = QDir(m_config.dataDir).filePath(QStringLiteral("settings.json"));
    QString settingsError;
    // Settings of an earlier start stay whole when rewriting them fails; a first start has none.
    if (!saveSettings(&settingsError) && !QFileInfo::exists(settingsPath)) {
        // Returning here leaves the object without a channel handler, signal connections or expiry
        // timer; the caller has to look at startError() after construction.
        m_startError = QStringLiteral("cannot write the service's settings: ") + settingsError;
        return;
    }
    m_store.load(qint64(now));

    m_links.setLocalDevice(SoftBus::Protocol::JsonFields::toJsonValue(m_local.info()));
    m_links.setDiscoveryEnabled(m_local.isOnline());

    m_channel.setLumoHandler("requestSoftBusCommunicator",
        [this](quint64 session, qint64 requestId, const zor::lumo::LumoIpcArg& arg) {
            handleCall(session, requestId, arg);
        });
    connect(&m_channel, &KChannelServer::sessionClosed, this, &KSoftBusService::onSessionClosed);
    // The user's id and name are all that signIn needs; the session that asked is ignored, because
    // the login state belongs to the whole service and not to one session.
    connect(&m_channel, &KChannelServer::signInRequested, this,
        [this](quint64, const QString& userId, const QString& userName, const QString&) {
            signIn(userId, userName);
        });
    m_expiry.setInterval(expiryIntervalMs);
    connect(&m_expiry, &QTimer::timeout, this,
        [this] { m_store.expire(QDateTime::currentMSecsSinceEpoch()); });
    m_expiry.start();
}

// The handler's lambda holds this object's pointer, while the channel is only referenced and may
// live longer. An empty handler takes its place so that a later call cannot reach a destroyed
// service. The signal connections need no such step, as QObject drops them itself.
KSoftBusService::~KSoftBusService()
{
    m_channel.setLumoHandler("requestSoftBusCommunicator", {});
}

// The checks run in a fixed order: a call without "__method__" gets code 4 even when nobody is
// signed in, and any other call made while signed out gets code 2, whatever its method.
void KSoftBusService::handleCall(
    quint64 session, qint64 requestId, const zor::lumo::LumoIpcArg& arg)
{
    const auto method = arg.argMap.find("__method__");
    if (method == arg.argMap.end()) {
        replyCode(session, requestId, invalidParameters);
        return;
    }
    if (!m_channel.isLogined()) {
        replyCode(session, requestId, notLogined);
        return;
    }
    // Creates the session's entry on its first call. Without it the deferred part of handleSend
    // would find no session and drop the request.
    m_sessions[session];
    // A missing argument becomes an empty string, so the handlers' own parsing decides what to
    // reply.
    const auto value = [&](const char* key) {
        const auto it = arg.argMap.find(key);
        return it == arg.argMap.end() ? std::string() : it->second;
    };
    if (method->second == "send")
        handleSend(session, requestId, value("content"));
    else if (method->second == "listenMessage")
        handleListen(session, requestId, value("operation"));
    else
        replyCode(session, requestId, invalidParameters);
}

void KSoftBusService::handleSend(quint64 session, qint64 requestId, const std::string& content)
{
    CommunicationContent envelope;
    if (!SoftBus::Protocol::readFromText(content, envelope)) {
        logSoftBus(
            QStringLiteral("send call whose content does not read, session %1").arg(session));
        replyCode(session, requestId, invalidParameters);
        return;
    }
    // The task id is drawn after the content was read, so an unreadable call uses none up. The
    // request is copied into the deferred lambda because the arguments are gone by the time it
    // runs.
    const Request request { session, nextTaskId(), envelope.operation,
        envelope.body.toStdString() };
    replyReturn(session, requestId, std::to_string(request.taskId));
    // The answer comes later: the host keeps the task only once it has read the reply.
    QTimer::singleShot(0, this, [this, request] {
        // The session may have closed between the reply and this turn of the event loop;
        // onSessionClosed has then erased it and nobody is left to answer.
        if (m_sessions.count(request.session) == 0)
            return;
        const auto& table = handlers();
        const auto handler = table.find(request.operation);
        (this->*(handler == table.end() ? &KSoftBusService::unknownOperation : handler->second))(
            request);
    });
}

void KSoftBusService::handleListen(quint64 session, qint64 requestId, const std::string& text)
{
    Operation operation;
    if (!SoftBus::Protocol::readFromText(text, operation)) {
        replyCode(session, requestId, invalidParameters);
        return;
    }
    Session& state = m_sessions[session];
    // Repeating a listen is accepted even at the limit, since it adds nothing to the set: with 64
    // listens a known operation still returns "0", while a 65th different one gets code 4.
    if (!state.listens.count(operation) && int(state.listens.size()) >= maxListensPerSession) {
        logSoftBus(QStringLiteral("session %1 listens on %2 operations already, refused")
                       .arg(session)
                       .arg(maxListensPerSession));
        replyCode(session, requestId, invalidParameters);
        return;
    }
    state.listens.insert(operation);
    replyReturn(session, requestId, "0");
    // The inbox goes to each new listener (but what it was sent already); after its reply, so
    // that the module has the listener in place.
    if (operation == Operation { 1, 6 })
        QTimer::singleShot(0, this, [this, session] { deliverInbox(session); });
}

void KSoftBusService::replyCode(quint64 session, qint64 requestId, int code)
{
    zor::lumo::LumoIpcResult result;
    result.__set_code(code);
    m_channel.reply(session, requestId, true, result);
}

// Success is code 0 with the value as text under "__return__": a task id for "send", "0" for
// "listenMessage".
void KSoftBusService::replyReturn(quint64 session, qint64 requestId, const std::string& value)
{
    zor::lumo::LumoIpcResult result;
    result.__set_code(0);
    result.__set_resultMap({ { "__return__", value } });
    m_channel.reply(session, requestId, true, result);
}

// Sends the result of a "send" call as an event, not as a channel reply, since the call was
// already replied to with its task id. The envelope repeats that id, which is what links the event
// to the call.
void KSoftBusService::answer(const Request& request, int code, const std::string& body, bool done)
{
    CommunicationContent envelope;
    envelope.taskId = request.taskId;
    envelope.operation = request.operation;
    envelope.body = QString::fromStdString(body);
    envelope.done = done;
    SoftBusEvent event;
    event.method = "send";
    event.code = code;
    event.returned = SoftBus::Protocol::writeToText(envelope);
    m_channel.broadcast(request.session, KSoftBusBroadcast::encode(event));
}

// Unlike answer(), the envelope gets no task id, as no call is waiting for it; the operation also
// goes into the event's action. When the session does not listen, the callback is dropped without
// being called, so callers must go by the false return.
bool KSoftBusService::raise(quint64 session, const Operation& operation, int code,
    const std::string& body, std::function<void(bool written)> written)
{
    if (!listens(session, operation))
        return false;
    CommunicationContent envelope;
    envelope.operation = operation;
    envelope.body = QString::fromStdString(body);
    SoftBusEvent event;
    event.method = "listenMessage";
    event.code = code;
    event.returned = SoftBus::Protocol::writeToText(envelope);
    event.action = SoftBus::Protocol::writeToText(operation);
    return m_channel.broadcast(session, KSoftBusBroadcast::encode(event), std::move(written));
}

// Sessions that do not listen to the operation are skipped by raise(), and its result is not
// needed here.
void KSoftBusService::raiseAll(const Operation& operation, const std::string& body)
{
    for (const quint64 session : sessionIds())
        raise(session, operation, Ok, body);
}

std::vector<quint64> KSoftBusService::sessionIds() const
{
    // Sending to a session may close it (a host that does not read), and its close erases it
    // from m_sessions: loops that send go over this copy, and raise() skips a session gone.
    std::vector<quint64> ids;
    ids.reserve(m_sessions.size());
    for (const auto& entry : m_sessions)
        ids.push_back(entry.first);
    return ids;
}

// Uses find() and not operator[], so that asking about a closed session does not bring its entry
// back.
bool KSoftBusService::listens(quint64 session, const Operation& operation) const
{
    const auto it = m_sessions.find(session);
    return it != m_sessions.end() && it->second.listens.count(operation) > 0;
}

// The entry is erased first, so an event raised by localChanged() no longer goes to the closed
// session. The other devices' view changes only if the session had contributed something to the
// local device, which removeSession() reports.
void KSoftBusService::onSessionClosed(quint64 session)
{
    m_sessions.erase(session);
    m_searches.endSession(session);
    if (m_local.removeSession(session, quint64(QDateTime::currentMSecsSinceEpoch())))
        localChanged({ QStringLiteral("ability_info") });
}

// One counter serves all sessions. It starts at 1 and, after 9007199254740991 (2^53 - 1), goes
// back to 1, so 0 is not handed out.
qint64 KSoftBusService::nextTaskId()
{
    // Task ids stay below 2^53: the module and pages may hold them as JSON numbers.
    m_lastTaskId = m_lastTaskId >= (qint64(1) << 53) - 1 ? 1 : m_lastTaskId + 1;
    return m_lastTaskId;
}

// Maps an operation, written as { type, ability }, to the method that answers it. The table is
// built once, on first use. Several operations may share a method, which can tell them apart by
// request.operation. A new operation needs a row here, or it ends in unknownOperation().
const std::map<Operation, KSoftBusService::Handler>& KSoftBusService::handlers()
{
    static const std::map<Operation, Handler> table {
        { { 2, 9 }, &KSoftBusService::isDeviceOnline },
        { { 2, 5 }, &KSoftBusService::appendDeviceAbility },
        { { 2, 2 }, &KSoftBusService::getDeviceInfoList },
        { { 2, 3 }, &KSoftBusService::getDeviceInfo },
        { { 2, 8 }, &KSoftBusService::getCurrentDeviceInfo },
        { { 2, 7 }, &KSoftBusService::renameDevice },
        { { 2, 4 }, &KSoftBusService::deleteDeviceInfo },
        { { 1, 4 }, &KSoftBusService::sendMsg },
        { { 1, 9 }, &KSoftBusService::handleMsg },
        { { 1, 14 }, &KSoftBusService::queryOfflineMsg },
        { { 1, 13 }, &KSoftBusService::listenOfflineMsgNotice },
        { { 5, 0 }, &KSoftBusService::pingNearFieldDevice },
        { { 5, 1 }, &KSoftBusService::fileTask },
        { { 5, 2 }, &KSoftBusService::fileTask },
        { { 5, 3 }, &KSoftBusService::fileTask },
        { { 5, 4 }, &KSoftBusService::fileTask },
        { { 5, 5 }, &KSoftBusService::fileTask },
        { { 7, 0 }, &KSoftBusService::discoverStart },
        { { 7, 1 }, &KSoftBusService::discoverContinue },
        { { 7, 2 }, &KSoftBusService::discoverSwitch },
        { { 7, 3 }, &KSoftBusService::discoverSwitch },
    };
    return table;
}

// The caller already holds a task id at this point, so an operation outside the table still gets
// its event, with an empty JSON object as body.
void KSoftBusService::unknownOperation(const Request& request)
{
    logSoftBus(QStringLiteral("unknown operation (%1, %2)")
                   .arg(request.operation.type)
                   .arg(request.operation.ability));
    answer(request, UnknownOperation, "{}");
}

// These operations have rows in the table so that callers get 1003 and not the 1001 of an unknown
// operation.
void KSoftBusService::fileTask(const Request& request)
{
    // recoverTaskByOwnerId reads {"success"} whatever the code; the others read nothing.
    answer(request, FileTasksUnsupported, "{\"success\":false}");
}

// Does nothing when the id, the name and the channel's login state already match. A new name for
// the same user only updates the channel; a new id also announces the change and hands out that
// user's inbox.
void KSoftBusService::signIn(const QString& userId, const QString& userName)
{
    if (userId == m_local.userId() && userName == m_userName
        && m_channel.isLogined() == !userId.isEmpty())
        return;
    // Must be worked out before setUserId() below, after which the two ids would be equal.
    const bool userChanged = userId != m_local.userId();
    m_userName = userName;
    KChannelUser user;
    if (!userId.isEmpty()) {
        user.userId = userId;
        user.userName = userName;
        user.dataDir = userDataDir(m_config.dataDir, userId);
        QDir().mkpath(user.dataDir);
        const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        // mkpath may have created the shared "users" folder as well, so both it and the user's own
        // folder are limited to the owner.
        QFile::setPermissions(QFileInfo(user.dataDir).path(), ownerOnly);
        QFile::setPermissions(user.dataDir, ownerOnly);
    }
    logSoftBus(
        userId.isEmpty() ? QStringLiteral("signed out") : QStringLiteral("signed in as ") + userId);
    // The local device and the channel both get the new user before localChanged() and
    // deliverInbox() run, since those work for whoever is signed in.
    m_local.setUserId(userId, quint64(QDateTime::currentMSecsSinceEpoch()));
    m_channel.setLoginState(!userId.isEmpty(), user);
    if (!userChanged)
        return;
    localChanged({ QStringLiteral("identify_info") });
    for (const quint64 session : sessionIds())
        deliverInbox(session);
}

// The id has to become a single folder name: "user-1" gives users/user-1, whereas "a/b" would be
// two folders and so becomes the 40 hex digits of its hash. Changing this rule would cut existing
// users off from their data.
QString KSoftBusService::userDataDir(const QString& dataDir, const QString& userId)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    const QString folder = plain.match(userId).hasMatch()
        ? userId
        : QString::fromLatin1(
            QCryptographicHash::hash(userId.toUtf8(), QCryptographicHash::Sha1).toHex());
    return QDir(dataDir).filePath(QStringLiteral("users/") + folder);
}

// m_local holds the current values and m_settings is just their form on disk, so they are copied
// over before each write. If the write fails, the values stay in memory and the next save tries
// them again; the reason is logged even when the caller passes no error pointer.
bool KSoftBusService::saveSettings(QString* error)
{
    m_settings.setDeviceName(m_local.name());
    m_settings.setDiscovery(m_local.isOnline());
    m_settings.setRegisterTime(m_local.registerTime());
    m_settings.setLastModifiedTime(m_local.lastModifiedTime());
    QString why;
    if (m_settings.save(&why))
        return true;
    logSoftBus(QStringLiteral("settings not saved: ") + why);
    if (error)
        *error = why;
    return false;
}
