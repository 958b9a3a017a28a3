#include "softbus/business/kcommunicatorproxy.h"

#include "softbus/business/kcommunicatoripc.h"
#include "softbus/protocol/jsonfields.h"
#include "zavlite/kxloggerlite.h"

#include <algorithm>
#include <utility>

namespace SoftBus::Business {

using SoftBus::Export::CobLifeState;
using SoftBus::Protocol::readFromText;
using SoftBus::Protocol::writeToText;
using SoftBus::Protocol::JsonFields::toJsonValue;
using SoftBus::Protocol::JsonFields::writeCompact;
using namespace SoftBus::Protocol;
using SoftBus::Protocol::Internal::CommunicationContent;

namespace {

// Operation codes (type, ability) of the soft-bus service.
constexpr Operation MsgEvent { 1, 6 };
// Two kinds of listener use this one: device changes and the online flag of the current device.
// They share a single transport registration.
constexpr Operation DeviceEvent { 1, 3 };
constexpr Operation SendMsg { 1, 4 };
constexpr Operation HandleMsg { 1, 9 };
// Sent as a request, not listened to: its events arrive as further replies to that request.
// FileTaskRegistration works the same way.
constexpr Operation OfflineNoticeRegistration { 1, 13 };
constexpr Operation QueryOfflineMsg { 1, 14 };
constexpr Operation GetDeviceInfoList { 2, 2 };
constexpr Operation GetDeviceInfo { 2, 3 };
constexpr Operation DeleteDeviceInfo { 2, 4 };
constexpr Operation AppendDeviceAbility { 2, 5 };
constexpr Operation RenameDevice { 2, 7 };
constexpr Operation GetCurrentDeviceInfo { 2, 8 };
constexpr Operation IsDeviceOnline { 2, 9 };
constexpr Operation PingNearFieldDevice { 5, 0 };
constexpr Operation FileTaskRegistration { 5, 1 };
constexpr Operation RecoverTask { 5, 2 };
constexpr Operation ResumeTask { 5, 3 };
constexpr Operation PauseTask { 5, 4 };
constexpr Operation CancelTask { 5, 5 };
constexpr Operation ServiceEvent { 7, 4 };
// Paired with the request's own operation number, 0 to 3, which keeps clear of ServiceEvent's 4
// under the same type.
constexpr int DiscoverServiceType = 7;

// The transport calls back through a plain pointer when its connection returns, so the proxy must
// outlive it. During construction the pointer is only stored, not used.
std::unique_ptr<IKCommunicator> createIpc(KCommunicatorProxy* proxy)
{
    KxLoggerLite::writeInfo(L"vandrelbiz", L"create Business::KCommunicatorIpc");
    return std::make_unique<KCommunicatorIpc>([proxy] { proxy->reRegisterListen(); });
}

// Compares the shared pointers, since two std::function objects cannot be compared; the same
// function registered twice counts as two callbacks.
template<typename Map, typename Key, typename Callback>
bool isRegistered(const Map& listeners, const Key& key, const std::shared_ptr<Callback>& callback)
{
    const auto found = listeners.find(key);
    return found != listeners.end()
        && std::find(found->second.begin(), found->second.end(), callback) != found->second.end();
}

// The key stays even when its list becomes empty. For channel listeners this matters: the key
// marks the operation as registered with the transport, so a later listen joins that registration
// instead of making a second one.
template<typename Map, typename Key, typename Callback>
void unregister(Map& listeners, const Key& key, const std::shared_ptr<Callback>& callback)
{
    const auto found = listeners.find(key);
    if (found == listeners.end())
        return;
    auto& list = found->second;
    list.erase(std::remove(list.begin(), list.end(), callback), list.end());
}

// A callback may register, or end others, on the very key being walked, and may start new
// operations; so the walk goes over a snapshot and looks the live list up afresh each time.
// Callbacks registered during the walk first hear the next event.
template<typename Map, typename Key, typename... Args>
void walk(Map& listeners, const Key& key, const Args&... args)
{
    const auto found = listeners.find(key);
    if (found == listeners.end())
        return;
    // Copies shared pointers, not functions, so a callback stays alive until it returns even if it
    // is taken off the live list meanwhile.
    const auto snapshot = found->second;
    for (const auto& callback : snapshot) {
        // An empty function is passed over because calling it would throw. It stays in the list.
        if (!*callback || !isRegistered(listeners, key, callback))
            continue;
        if ((*callback)(args...) == CobLifeState::Dead)
            unregister(listeners, key, callback);
    }
}

// A copy of the keys, so that a caller can loop over them while the map itself grows.
template<typename Map>
std::vector<typename Map::key_type> keysOf(const Map& map)
{
    std::vector<typename Map::key_type> keys;
    keys.reserve(map.size());
    for (const auto& entry : map)
        keys.push_back(entry.first);
    return keys;
}

// The reply or event as the caller's record: the transport's failure code, or the body read.
template<typename Record>
std::pair<int, Record> standardConversion(int code, const CommunicationContent& content)
{
    // A failed envelope's body is not read at all: the caller gets the code with a default record,
    // and must look at the code before using any field.
    if (code != Error::Success)
        return { code, Record() };
    Record record;
    if (readFromText(content.body.toStdString(), record))
        return { Error::Success, record };
    return { Error::Unreadable, Record() };
}

// One reply per request, so the transport may forget the callback after it.
template<typename Record>
ContentCallback standardReply(std::function<void(int, const Record&)> callback)
{
    return [callback = std::move(callback)](int code, const CommunicationContent& content) {
        const auto converted = standardConversion<Record>(code, content);
        if (callback)
            callback(converted.first, converted.second);
        return CobLifeState::Dead;
    };
}

// For requests whose outcome nobody waits for; Dead lets the transport drop its entry after the
// reply.
ContentCallback ignoredReply()
{
    return [](int, const CommunicationContent&) {
        return CobLifeState::Dead;
    };
}

// Every event of a registration request goes to all callbacks of its action.
template<typename Record, typename Map>
ContentCallback registrationDispatcher(Map& listeners, const std::string& action)
{
    // Holds the table by reference and looks up the action when an event comes, so callbacks added
    // later are served too. The table is a member of the proxy and must live as long as the
    // transport can call. Failures are passed on as well, with a default record.
    return [&listeners, action](int code, const CommunicationContent& content) {
        const auto converted = standardConversion<Record>(code, content);
        walk(listeners, action, converted.first, converted.second);
        return CobLifeState::Alive;
    };
}

std::string actionBody(const std::string& action)
{
    Json::Value body(Json::objectValue);
    body["action"] = action;
    return writeCompact(body);
}

std::string ownerIdBody(const std::string& ownerId)
{
    Json::Value body(Json::objectValue);
    body["ownerId"] = ownerId;
    return writeCompact(body);
}

} // namespace

KCommunicatorProxy* KCommunicatorProxy::instance()
{
    // Never destroyed: the transport's callbacks point back here, and at static destruction the
    // host objects it is connected to may already be gone.
    static KCommunicatorProxy* const proxy = new KCommunicatorProxy();
    return proxy;
}

KCommunicatorProxy::KCommunicatorProxy()
    : m_communicator(createIpc(this))
{ }

// Uses the given transport as it is. No reconnect handler is attached here, so whoever supplies
// the transport must see that reRegisterListen is called. A null one is allowed: requests then
// answer Failed.
KCommunicatorProxy::KCommunicatorProxy(std::unique_ptr<IKCommunicator> communicator)
    : m_communicator(std::move(communicator))
{ }

KCommunicatorProxy::~KCommunicatorProxy() = default;

// Alive only means that the request was placed; its outcome comes through reply. On Failed the
// reply callback is never called, so a caller that waits for it must check the result.
CobLifeState KCommunicatorProxy::sendRequest(
    const Operation& operation, const std::string& body, ContentCallback reply)
{
    if (!m_communicator)
        return CobLifeState::Failed;
    CommunicationContent request;
    // No task number exists yet: the transport learns it from the service's answer to this call
    // and files the callback under it.
    request.taskId = -1;
    request.operation = operation;
    request.body = QString::fromStdString(body);
    request.done = false;
    request.channelType = 0;
    return m_communicator->send(request, std::move(reply));
}

// Unwraps the flag from the record. With a failure code the flag is just the record's default and
// says nothing about the device.
CobLifeState KCommunicatorProxy::isDeviceOnline(FlagCallback callback)
{
    return sendRequest(IsDeviceOnline, std::string(),
        standardReply<OnlineReply>(
            [callback = std::move(callback)](int code, const OnlineReply& reply) {
                if (callback)
                    callback(code, reply.online);
            }));
}

// Sends without remembering. Reconnecting uses this one, because going through appendDeviceAbility
// would add every ability to the list again each time.
CobLifeState KCommunicatorProxy::sendAbility(const Ability& ability, LastModifiedReply callback)
{
    return sendRequest(
        AppendDeviceAbility, writeToText(ability), standardReply(std::move(callback)));
}

CobLifeState KCommunicatorProxy::appendDeviceAbility(
    const Ability& ability, LastModifiedReply callback)
{
    // Remembered before sending and whatever the result, so an ability whose request failed is
    // sent again after the next reconnect. Equal abilities are not merged.
    m_abilities.push_back(ability);
    return sendAbility(ability, std::move(callback));
}

// Only the status varies; the other two members are fixed for every caller.
CobLifeState KCommunicatorProxy::getDeviceInfoList(int status, DeviceListReply callback)
{
    Json::Value body(Json::objectValue);
    body["status"] = toJsonValue(status);
    body["ability"] = toJsonValue(0);
    body["app_id"] = std::string();
    return sendRequest(GetDeviceInfoList, writeCompact(body), standardReply(std::move(callback)));
}

CobLifeState KCommunicatorProxy::getDeviceInfo(const DeviceKey& device, DeviceReply callback)
{
    return sendRequest(GetDeviceInfo, writeToText(device), standardReply(std::move(callback)));
}

CobLifeState KCommunicatorProxy::getCurrentDeviceInfo(DeviceReply callback)
{
    return sendRequest(GetCurrentDeviceInfo, std::string(), standardReply(std::move(callback)));
}

CobLifeState KCommunicatorProxy::renameDevice(
    const DeviceNameRequest& request, LastModifiedReply callback)
{
    return sendRequest(RenameDevice, writeToText(request), standardReply(std::move(callback)));
}

CobLifeState KCommunicatorProxy::deleteDeviceInfo(
    const DeviceKey& device, LastModifiedReply callback)
{
    return sendRequest(DeleteDeviceInfo, writeToText(device), standardReply(std::move(callback)));
}

CobLifeState KCommunicatorProxy::sendMsg(
    const SendMsgRequest& request, ReplyCallback<AckMsg> callback)
{
    return sendRequest(SendMsg, writeToText(request), standardReply(std::move(callback)));
}

CobLifeState KCommunicatorProxy::handleMsg(
    const HandleMsgRequest& request, ReplyCallback<AckProcess> callback)
{
    return sendRequest(HandleMsg, writeToText(request), standardReply(std::move(callback)));
}

CobLifeState KCommunicatorProxy::queryOfflineMsg(
    const QueryOfflineMsgRequest& request, ReplyCallback<RecvUnread> callback)
{
    return sendRequest(QueryOfflineMsg, writeToText(request), standardReply(std::move(callback)));
}

CobLifeState KCommunicatorProxy::pingNearFieldDevice(
    const QList<DeviceInfo>& devices, int timeout, ReplyCallback<PingNearFieldResult> callback)
{
    Json::Value body(Json::objectValue);
    body["devices"] = toJsonValue(devices);
    body["timeout"] = toJsonValue(timeout);
    return sendRequest(PingNearFieldDevice, writeCompact(body), standardReply(std::move(callback)));
}

// Unlike standardReply, this passes on the service's code together with the answer. A readable
// body with success true and code 5 gives the callback (5, true); an unreadable body gives
// (Unreadable, false) whatever the code was.
CobLifeState KCommunicatorProxy::recoverTaskByOwnerId(
    const std::string& ownerId, bool isSender, const DeviceInfo& device, FlagCallback callback)
{
    Json::Value body(Json::objectValue);
    body["ownerId"] = ownerId;
    body["isSender"] = isSender;
    body["deviceId"] = toJsonValue(device.identify_info.device_id);
    body["host"] = std::string();
    body["ports"] = Json::Value(Json::arrayValue);
    // The service reports its own code beside the answer, so the body is read whatever it is.
    auto reply = [callback = std::move(callback)](int code, const CommunicationContent& content) {
        SuccessReply answer;
        const bool read = readFromText(content.body.toStdString(), answer);
        if (callback)
            callback(read ? code : int(Error::Unreadable), read && answer.success);
        return CobLifeState::Dead;
    };
    return sendRequest(RecoverTask, writeCompact(body), std::move(reply));
}

// The result tells only whether the request was placed; the service's answer is dropped. Pausing
// and cancelling behave alike.
CobLifeState KCommunicatorProxy::resumeTaskByOwnerId(const std::string& ownerId)
{
    return sendRequest(ResumeTask, ownerIdBody(ownerId), ignoredReply());
}

CobLifeState KCommunicatorProxy::pauseTaskByOwnerId(const std::string& ownerId)
{
    return sendRequest(PauseTask, ownerIdBody(ownerId), ignoredReply());
}

CobLifeState KCommunicatorProxy::cancelTaskByOwnerId(const std::string& ownerId)
{
    return sendRequest(CancelTask, ownerIdBody(ownerId), ignoredReply());
}

// The request's operation selects both the operation code and the body: 0 sends the whole request
// as {7, 0}, 1 sends just the id as {7, 1}, and 2 and 3 send no body.
CobLifeState KCommunicatorProxy::discoverServiceSearch(
    const DiscoverServiceRequest& request, DiscoverIdCallback callback)
{
    Operation operation { DiscoverServiceType, request.operation };
    std::string body;
    switch (request.operation) {
    case 0:
        body = writeToText(request);
        break;
    case 1: {
        Json::Value id(Json::objectValue);
        id["discoverId"] = toJsonValue(request.id);
        body = writeCompact(id);
        break;
    }
    case 2:
    case 3:
        break;
    // Other numbers do not reach the service under type 7; a default operation goes out in their
    // place, with an empty body.
    default:
        operation = Operation();
        break;
    }
    // An id of 0 names no search, whatever code came with it.
    auto reply = [callback = std::move(callback)](int code, const CommunicationContent& content) {
        DiscoverIdReply answer;
        // An unreadable body and an id of 0 end the same way: the callback gets Unreadable and 0.
        // With id 12 it gets the code as it came and 12.
        const quint64 id = readFromText(content.body.toStdString(), answer) ? answer.discoverId : 0;
        if (callback)
            callback(id == 0 ? int(Error::Unreadable) : code, id);
        return CobLifeState::Dead;
    };
    return sendRequest(operation, body, std::move(reply));
}

// Passes a ready envelope through unchanged; the callback's own answer decides how long the
// transport keeps it.
CobLifeState KCommunicatorProxy::send(const CommunicationContent& content, ContentCallback callback)
{
    if (!m_communicator)
        return CobLifeState::Failed;
    return m_communicator->send(content, std::move(callback));
}

// Two listens on {1, 3} make one transport registration and a list of two callbacks. The callback
// is kept and Alive returned even if there is no transport.
CobLifeState KCommunicatorProxy::listenMessage(const Operation& operation, ContentCallback callback)
{
    // One transport registration per operation; the entry is made first so that a listen
    // started from inside the transport's call does not register the operation twice.
    if (m_channelListeners.find(operation) == m_channelListeners.end()) {
        m_channelListeners[operation];
        if (m_communicator)
            m_communicator->listenMessage(operation, channelDispatcher(operation));
    }
    m_channelListeners[operation].push_back(std::make_shared<ContentCallback>(std::move(callback)));
    return CobLifeState::Alive;
}

ContentCallback KCommunicatorProxy::channelDispatcher(const Operation& operation)
{
    return [this, operation](int code, const CommunicationContent& content) {
        if (operation == MsgEvent && code == Error::Success) {
            // After a restart the service may hand a message again; listeners hear it once.
            CommunicationContent fresh = content;
            if (m_msgRepeats.pass(fresh.body))
                walk(m_channelListeners, operation, code, fresh);
            return CobLifeState::Alive;
        }
        walk(m_channelListeners, operation, code, content);
        return CobLifeState::Alive;
    };
}

CobLifeState KCommunicatorProxy::listenMsg(const std::string& action, ListenCallback<KMsg> callback)
{
    // One envelope can carry several messages, so the callback may run more than once per event,
    // in list order. Messages with another action are skipped, and an unreadable list is ignored
    // without ending the listener.
    auto filter = [action = QString::fromStdString(action), callback = std::move(callback)](
                      int code, const CommunicationContent& content) {
        MsgList list;
        if (!callback || !readFromText(content.body.toStdString(), list))
            return CobLifeState::Alive;
        for (const Msg& msg : qAsConst(list.msgs)) {
            if (msg.body.action != action)
                continue;
            KMsg message(msg);
            // The channel is a property of the envelope, not of the single message, so it is
            // copied onto each one.
            message.channel_source = content.channelType;
            // Dead ends the listener at once: if the first of three matching messages gets it, the
            // other two are not delivered.
            if (callback(code, message) == CobLifeState::Dead)
                return CobLifeState::Dead;
        }
        return CobLifeState::Alive;
    };
    return listenMessage(MsgEvent, std::move(filter));
}

// Events without a readable status are skipped and keep the listener; otherwise the callback's own
// answer decides.
CobLifeState KCommunicatorProxy::listenDeviceInfoChange(ListenCallback<NoticeStatus> callback)
{
    auto reader = [callback = std::move(callback)](int code, const CommunicationContent& content) {
        NoticeStatus status;
        if (!callback || !readFromText(content.body.toStdString(), status))
            return CobLifeState::Alive;
        return callback(code, status);
    };
    return listenMessage(DeviceEvent, std::move(reader));
}

CobLifeState KCommunicatorProxy::listenCurrentDeviceOnlineChange(OnlineChangeCallback callback)
{
    // A device event only hints that the flag may have changed; the service is asked for it.
    auto state = std::make_shared<CobLifeState>(CobLifeState::Alive);
    auto shared = std::make_shared<OnlineChangeCallback>(std::move(callback));
    auto watcher = [this, state, shared](int, const CommunicationContent&) {
        if (*state == CobLifeState::Dead)
            return CobLifeState::Dead;
        isDeviceOnline([this, state, shared](int code, bool online) {
            // Reports changes only: with the last flag true, a reply of true is dropped and a
            // reply of false is remembered and passed on.
            if (online == m_lastOnline)
                return;
            m_lastOnline = online;
            if (*shared)
                *state = (*shared)(code, online);
        });
        return CobLifeState::Alive;
    };
    return listenMessage(DeviceEvent, std::move(watcher));
}

// The callback is filed under its name first, so it is already in place if the transport delivers
// from inside the registration.
CobLifeState KCommunicatorProxy::listenDiscoverServiceSearch(
    const std::string& serviceName, ServiceCallback callback)
{
    m_serviceListeners[serviceName].push_back(
        std::make_shared<ServiceCallback>(std::move(callback)));
    // One dispatcher serves every service name: a second one would hand each result to every
    // callback once more, so that each further listen multiplied the deliveries.
    if (m_serviceDispatcherListening)
        return CobLifeState::Alive;
    // Set before listening, so a listen started from inside that call does not add another
    // dispatcher. It is not reset on reconnect: the dispatcher is an ordinary channel listener and
    // is registered again with its operation.
    m_serviceDispatcherListening = true;
    return listenMessage(ServiceEvent, serviceDispatcher());
}

// Routes by the name inside the result. A name nobody listens for, or an unreadable result, is
// dropped, and the dispatcher itself stays registered.
ContentCallback KCommunicatorProxy::serviceDispatcher()
{
    return [this](int code, const CommunicationContent& content) {
        DiscoverServiceInfoResult result;
        if (readFromText(content.body.toStdString(), result))
            walk(m_serviceListeners, result.name.toStdString(), code, result);
        return CobLifeState::Alive;
    };
}

// The callback is stored before the request goes out, so an event delivered from inside the send
// already finds it. It stays stored if the request fails, and the next reconnect tries again.
CobLifeState KCommunicatorProxy::listenFileTaskInfo(
    const std::string& action, FileTaskCallback callback)
{
    m_fileTaskListeners[action].push_back(std::make_shared<FileTaskCallback>(std::move(callback)));
    return registerFileTask(action);
}

CobLifeState KCommunicatorProxy::listenOfflineMsgNotice(
    const std::string& action, OfflineNoticeCallback callback)
{
    m_offlineNoticeListeners[action].push_back(
        std::make_shared<OfflineNoticeCallback>(std::move(callback)));
    return registerOfflineNotice(action);
}

// Separate from listening so that a reconnect can repeat the request without adding a callback.
CobLifeState KCommunicatorProxy::registerFileTask(const std::string& action)
{
    return sendRequest(FileTaskRegistration, actionBody(action),
        registrationDispatcher<KFileTaskInfo>(m_fileTaskListeners, action));
}

CobLifeState KCommunicatorProxy::registerOfflineNotice(const std::string& action)
{
    return sendRequest(OfflineNoticeRegistration, actionBody(action),
        registrationDispatcher<UnreadNumItem>(m_offlineNoticeListeners, action));
}

// Expects the transport to have emptied its tables already; otherwise registrations would exist
// twice. An action with three callbacks needs one request here, because its dispatcher serves the
// whole list. Service listeners need no loop of their own, as their dispatcher is among the
// channel listeners.
void KCommunicatorProxy::reRegisterListen()
{
    KxLoggerLite::writeInfo(L"KCommunicatorProxy::reRegisterListen", L"re-register listen");
    // Keys and abilities are copied first: a transport may answer from inside its call.
    for (const std::string& action : keysOf(m_offlineNoticeListeners))
        registerOfflineNotice(action);
    for (const std::string& action : keysOf(m_fileTaskListeners))
        registerFileTask(action);
    const std::vector<Ability> abilities = m_abilities;
    // The empty callback is allowed: standardReply checks it before calling. The caller who first
    // added the ability is not told again.
    for (const Ability& ability : abilities)
        sendAbility(ability, LastModifiedReply());
    // The requests above check for a transport themselves in sendRequest; the loop below uses it
    // directly.
    if (!m_communicator)
        return;
    // Goes to the transport directly, not through listenMessage here, which would find the key
    // present and register nothing.
    for (const Operation& operation : keysOf(m_channelListeners))
        m_communicator->listenMessage(operation, channelDispatcher(operation));
}

} // namespace SoftBus::Business
