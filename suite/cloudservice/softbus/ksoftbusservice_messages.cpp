// Messages on the soft bus: sending to found devices, the ping, receiving, and the offline
// outbox and inbox.
#include "cloudservice/softbus/ksoftbuslinks.h"
#include "cloudservice/softbus/ksoftbusservice.h"
#include "softbus/protocol/jsonfields.h"
#include "softbus/protocol/requestrecords.h"
#include "zavlite/kxloggerlite.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

#include <algorithm>

using namespace SoftBus::Protocol;

namespace {

constexpr int maxPendingPings = 32;
constexpr int maxPendingSends = 256;
constexpr int maxTargets = 64;
constexpr int maxRegistrationsPerSession = 64;
constexpr int maxQueryCount = 64;
constexpr int minPingTimeoutMs = 100;
constexpr int maxPingTimeoutMs = 10000;
constexpr int defaultPingTimeoutMs = 3000;
// A peer's refusal: the message is for another user, or we have no user signed in.
constexpr int ackRefused = 1004;
constexpr int ackNotReachable = -1;
// The peer takes no more from us for now (KPeerNetwork::rateLimitedCode): try again later.
constexpr int ackRateLimited = 1009;

void logSoftBus(const QString& text)
{
    KxLoggerLite::writeInfo(L"service.softbus", text.toStdWString());
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

DeviceKey keyOf(const DeviceIdentify& identify)
{
    DeviceKey key;
    key.app_id = identify.app_id;
    key.user_id = identify.user_id;
    key.device_id = identify.device_id;
    return key;
}

QString plainAddress(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

} // namespace

struct KSoftBusService::SendState
{
    struct Target
    {
        DeviceKey key;
        Json::Value msg;
    };
    Request request;
    AckMsg ack;
    QList<Target> targets;
    int outstanding = 0;
    int failure = 0;
};

struct KSoftBusService::PingState
{
    Request request;
    QStringList asked;
    QSet<QString> answered;
    int outstanding = 0;
    bool finished = false;
};

quint64 KSoftBusService::nextClientId()
{
    // Unique across restarts (the clock) and within a millisecond (the counter); below 2^53.
    const quint64 candidate = quint64(nowMs()) * 1000;
    m_lastClientId = std::max(candidate, m_lastClientId + 1);
    return m_lastClientId;
}

void KSoftBusService::sendMsg(const Request& request)
{
    SendMsgRequest send;
    AckMsg ack;
    const auto fail = [&](int code) {
        ack.status_info.code = code;
        ack.status_info.msg = QStringLiteral("not sent");
        answer(request, code, writeToText(ack));
    };
    if (!readFromText(request.body, send))
        return fail(BodyUnreadable);
    if (!send.filePath.isEmpty())
        return fail(FileTasksUnsupported);
    if (send.body.content.toUtf8().size() > m_config.maxMessageBytes) {
        logSoftBus(QStringLiteral("message of %1 bytes refused, the most is %2")
                       .arg(send.body.content.toUtf8().size())
                       .arg(m_config.maxMessageBytes));
        return fail(LimitReached);
    }
    if (m_pendingSends >= maxPendingSends) {
        logSoftBus(QStringLiteral("%1 sends pending already, refused").arg(maxPendingSends));
        return fail(LimitReached);
    }
    auto state = std::make_shared<SendState>();
    state->request = request;
    state->ack.client_id = nextClientId();
    state->ack.status_info.code = Ok;
    QSet<QString> seen;
    for (const DeviceInfo& target : send.targets) {
        const QString id = target.identify_info.device_id;
        const KDeviceTable::Entry* entry = m_devices.find(id);
        if (!entry || !isListed(id) || seen.contains(id) || state->targets.size() >= maxTargets) {
            state->ack.invalid_devices.append(keyOf(target.identify_info));
            state->failure = state->failure ? state->failure : NoSuchDevice;
            continue;
        }
        seen.insert(id);
        Msg msg;
        msg.client_id = state->ack.client_id;
        msg.from = m_local.identify();
        msg.to = entry->info.identify_info;
        msg.body = send.body;
        state->targets.append({ keyOf(entry->info.identify_info), JsonFields::toJsonValue(msg) });
    }
    ++m_pendingSends;
    QPointer<KSoftBusService> self(this);
    for (int i = 0; i < state->targets.size(); ++i) {
        const QString id = state->targets.at(i).key.device_id;
        const KDeviceTable::Entry* entry = m_devices.find(id);
        if (!entry->online) {
            sendDone(state, i, ackNotReachable);
            continue;
        }
        ++state->outstanding;
        m_links.sendMessage(id, entry->address, entry->peerPort, state->targets.at(i).msg, false,
            m_config.ackTimeoutMs, [self, state, i](int code) {
                if (!self)
                    return;
                --state->outstanding;
                self->sendDone(state, i, code);
                if (state->outstanding == 0)
                    self->finishSend(state);
            });
    }
    if (state->outstanding == 0)
        finishSend(state);
}

void KSoftBusService::sendDone(const std::shared_ptr<SendState>& state, int index, int ack)
{
    const SendState::Target& target = state->targets.at(index);
    if (ack == Ok)
        return;
    if (ack == ackNotReachable) {
        KOfflineStore::Held held { target.key.device_id, state->ack.client_id, nowMs(),
            target.msg };
        if (m_store.hold(held))
            return;
        ack = LimitReached;
    } else {
        logSoftBus(QStringLiteral("device %1 refused a message with code %2")
                       .arg(target.key.device_id)
                       .arg(ack));
    }
    state->ack.invalid_devices.append(target.key);
    state->failure = state->failure ? state->failure : ack;
}

void KSoftBusService::finishSend(const std::shared_ptr<SendState>& state)
{
    --m_pendingSends;
    state->ack.status_info.code = state->failure;
    state->ack.status_info.msg
        = state->failure ? QStringLiteral("not every target was reached") : QStringLiteral("ok");
    state->ack.receive_time = quint32(nowMs() / 1000);
    // The envelope code stays 0: the module reads invalid_devices only from a successful reply.
    answer(state->request, Ok, writeToText(state->ack));
}

void KSoftBusService::flushOutbox(const QString& deviceId)
{
    const KDeviceTable::Entry* entry = m_devices.find(deviceId);
    if (!entry || !entry->online || m_flushing.contains(deviceId))
        return;
    const QList<KOfflineStore::Held> held = m_store.heldFor(deviceId);
    if (held.isEmpty())
        return;
    m_flushing.insert(deviceId);
    auto outstanding = std::make_shared<int>(held.size());
    QPointer<KSoftBusService> self(this);
    logSoftBus(
        QStringLiteral("sending %1 held messages to device %2").arg(held.size()).arg(deviceId));
    for (const KOfflineStore::Held& message : held) {
        const quint64 clientId = message.clientId;
        m_links.sendMessage(deviceId, entry->address, entry->peerPort, message.msg, true,
            m_config.ackTimeoutMs, [self, deviceId, clientId, outstanding](int ack) {
                if (!self)
                    return;
                // Kept only while the peer cannot be reached or takes no more for now; a
                // refusal will not change.
                if (ack != ackNotReachable && ack != ackRateLimited)
                    self->m_store.release(deviceId, clientId);
                if (--*outstanding == 0)
                    self->m_flushing.remove(deviceId);
            });
    }
}

void KSoftBusService::pingNearFieldDevice(const Request& request)
{
    Json::Value body;
    if (!JsonFields::parseObject(request.body, body) || !body["devices"].isArray()) {
        answer(request, BodyUnreadable, writeToText(PingNearFieldResult()));
        return;
    }
    if (m_pendingPings >= maxPendingPings) {
        logSoftBus(QStringLiteral("%1 pings pending already, refused").arg(maxPendingPings));
        answer(request, LimitReached, writeToText(PingNearFieldResult()));
        return;
    }
    int timeout = defaultPingTimeoutMs;
    JsonFields::asInt(body["timeout"], timeout);
    timeout = std::clamp(timeout, minPingTimeoutMs, maxPingTimeoutMs);
    auto state = std::make_shared<PingState>();
    state->request = request;
    for (const Json::Value& element : body["devices"]) {
        DeviceInfo device;
        device.read(element);
        const QString id = device.identify_info.device_id;
        if (!state->asked.contains(id) && state->asked.size() < maxTargets)
            state->asked.append(id);
    }
    ++m_pendingPings;
    QPointer<KSoftBusService> self(this);
    for (const QString& id : qAsConst(state->asked)) {
        // Only devices we found ourselves: an address in the request is never tried.
        const KDeviceTable::Entry* entry = m_devices.find(id);
        if (!entry || !entry->online || !isListed(id))
            continue;
        ++state->outstanding;
        m_links.ping(id, entry->address, entry->peerPort, timeout, [self, state, id](bool ok) {
            if (self)
                self->pingAnswered(state, id, ok);
        });
    }
    if (state->outstanding == 0) {
        finishPing(state);
        return;
    }
    QTimer::singleShot(timeout, this, [this, state] { finishPing(state); });
}

void KSoftBusService::pingAnswered(
    const std::shared_ptr<PingState>& state, const QString& deviceId, bool ok)
{
    if (ok)
        state->answered.insert(deviceId);
    if (--state->outstanding == 0)
        finishPing(state);
}

void KSoftBusService::finishPing(const std::shared_ptr<PingState>& state)
{
    if (state->finished)
        return;
    state->finished = true;
    --m_pendingPings;
    PingNearFieldResult result;
    for (const QString& id : qAsConst(state->asked)) {
        const KDeviceTable::Entry* entry = m_devices.find(id);
        if (!state->answered.contains(id) || !entry || !isListed(id))
            continue;
        result.devices.append(entry->info);
        result.ports.append(entry->peerPort);
    }
    answer(state->request, Ok, writeToText(result));
}

int KSoftBusService::onPeerMessage(const QString& peerDeviceId, const QHostAddress& from,
    const Json::Value& peerDevice, const Json::Value& msg, bool held)
{
    Q_UNUSED(held)
    Msg sent;
    if (!sent.read(msg))
        return BodyUnreadable;
    // Held or not, for the inbox or a listener: a device nobody vouches for is not heard, or it
    // could speak in anyone's name and fill the inbox with new identities.
    if (!m_links.isVouched(peerDeviceId) && (m_config.requireVouched || !m_config.allowUnvouched)) {
        logSoftBus(
            QStringLiteral("message from device %1 refused: not vouched for").arg(peerDeviceId));
        return NotVouched;
    }
    const QString user = m_local.userId();
    if (user.isEmpty() || (!sent.to.user_id.isEmpty() && sent.to.user_id != user)) {
        logSoftBus(QStringLiteral("message from device %1 for user %2 refused, signed in is %3")
                       .arg(peerDeviceId, sent.to.user_id, user));
        return ackRefused;
    }
    if (sent.body.content.toUtf8().size() > m_config.maxMessageBytes) {
        logSoftBus(QStringLiteral("message of %1 bytes from device %2 refused")
                       .arg(sent.body.content.toUtf8().size())
                       .arg(peerDeviceId));
        return LimitReached;
    }
    // Remembered across restarts: a peer that held a copy it had no ack for sends it again.
    if (m_store.wasTaken(peerDeviceId, sent.client_id))
        return Ok;
    DeviceInfo peer;
    peer.read(peerDevice);
    const KDeviceTable::Entry* entry = m_devices.find(peerDeviceId);
    Msg received;
    received.client_id = sent.client_id;
    // Who sent it is the verified peer, whatever the frame claims.
    received.from = peer.identify_info;
    received.from.device_id = peerDeviceId;
    received.to = m_local.identify();
    received.body = sent.body;
    received.receive_time = quint32(nowMs() / 1000);
    received.ip = plainAddress(from);
    received.port = entry ? entry->peerPort : peer.net_info.port;
    // The peer's record is ours (rewritten from what its statement proves), and so its ext.
    received.from_ext = peer.ext;
    if (anyoneListensForMessages()) {
        received.msg_id = ++m_lastDirectMsgId;
        deliver(JsonFields::toJsonValue(received));
    }
    // Raising it may have closed the only listener, a host that did not read: then it waits.
    if (!anyoneListensForMessages()) {
        received.msg_id = 0;
        KOfflineStore::Received kept { 0, peerDeviceId, user, nowMs(),
            JsonFields::toJsonValue(received) };
        if (!m_store.receive(kept))
            return LimitReached;
        noticeUnread(received.body.action);
    }
    m_store.noteTaken(peerDeviceId, sent.client_id);
    return Ok;
}

bool KSoftBusService::anyoneListensForMessages() const
{
    return std::any_of(m_sessions.begin(), m_sessions.end(), [](const auto& session) {
        return session.second.listens.count(Operation { 1, 6 }) > 0;
    });
}

void KSoftBusService::deliver(const Json::Value& msg)
{
    Json::Value body(Json::objectValue);
    body["msgs"].append(msg);
    raiseAll(Operation { 1, 6 }, JsonFields::writeCompact(body));
}

void KSoftBusService::deliverInbox(quint64 session)
{
    if (!listens(session, Operation { 1, 6 }))
        return;
    const QList<KOfflineStore::Received> waiting = m_store.inbox(m_local.userId());
    if (waiting.isEmpty())
        return;
    Json::Value body(Json::objectValue);
    Json::Value& msgs = body["msgs"] = Json::Value(Json::arrayValue);
    QList<quint64> ids;
    QSet<QString> actions;
    for (const KOfflineStore::Received& received : waiting) {
        msgs.append(received.msg);
        ids.append(received.msgId);
        actions.insert(KOfflineStore::actionOf(received.msg));
    }
    raise(session, Operation { 1, 6 }, Ok, JsonFields::writeCompact(body));
    // A session closed by this very event (its host did not read) took none of them.
    if (m_sessions.count(session) == 0)
        return;
    m_store.remove(m_local.userId(), ids);
    for (const QString& action : qAsConst(actions))
        noticeUnread(action);
}

void KSoftBusService::noticeUnread(const QString& action)
{
    UnreadNumItem item;
    item.queue = action;
    item.count = m_store.unreadCount(m_local.userId(), action);
    const std::string body = writeToText(item);
    // Answering may close a session and erase it: the registrations to answer are taken first.
    std::vector<Request> due;
    for (const auto& [session, state] : m_sessions) {
        for (const auto& [taskId, registration] : state.registrations) {
            if (registration.action == action)
                due.push_back(Request { session, taskId, registration.operation, {} });
        }
    }
    for (const Request& request : due) {
        if (m_sessions.count(request.session) > 0)
            answer(request, Ok, body, false);
    }
}

void KSoftBusService::listenOfflineMsgNotice(const Request& request)
{
    Json::Value body;
    QString action;
    if (!JsonFields::parseObject(request.body, body)
        || !JsonFields::asString(body["action"], action)) {
        answer(request, BodyUnreadable, "{}");
        return;
    }
    Session& session = m_sessions[request.session];
    if (int(session.registrations.size()) >= maxRegistrationsPerSession) {
        logSoftBus(QStringLiteral("session %1 has %2 registrations already, refused")
                       .arg(request.session)
                       .arg(maxRegistrationsPerSession));
        answer(request, LimitReached, "{}");
        return;
    }
    session.registrations[request.taskId] = Registration { request.operation, action };
    UnreadNumItem item;
    item.queue = action;
    item.count = m_store.unreadCount(m_local.userId(), action);
    answer(request, Ok, writeToText(item), false);
}

void KSoftBusService::queryOfflineMsg(const Request& request)
{
    QueryOfflineMsgRequest query;
    RecvUnread reply;
    reply.client_id = quint64(request.taskId);
    if (!readFromText(request.body, query)) {
        reply.status_info.code = BodyUnreadable;
        answer(request, BodyUnreadable, writeToText(reply));
        return;
    }
    const int count
        = query.count == 0 ? maxQueryCount : int(std::min<quint64>(query.count, maxQueryCount));
    reply.queue = query.action;
    reply.next_cur = query.lastCur;
    for (const KOfflineStore::Received& received : m_store.inbox(m_local.userId(), query.action)) {
        if (received.msgId <= query.lastCur
            || (query.lastMaxCur && received.msgId > query.lastMaxCur))
            continue;
        if (reply.msgs.size() >= count)
            break;
        Msg msg;
        msg.read(received.msg);
        UnreadMsg unread;
        unread.msg_id = received.msgId;
        unread.from = msg.from;
        unread.to = msg.to;
        unread.body = msg.body;
        unread.receive_time = msg.receive_time;
        unread.handle_status = msg.handle_status;
        reply.msgs.append(unread);
        reply.next_cur = received.msgId;
    }
    reply.status_info.code = Ok;
    reply.status_info.msg = QStringLiteral("ok");
    answer(request, Ok, writeToText(reply));
}

void KSoftBusService::handleMsg(const Request& request)
{
    HandleMsgRequest handle;
    AckProcess reply;
    reply.client_id = quint64(request.taskId);
    if (!readFromText(request.body, handle)) {
        reply.status_info.code = BodyUnreadable;
        answer(request, BodyUnreadable, writeToText(reply));
        return;
    }
    QList<quint64> ids;
    for (const KOfflineStore::Received& received : m_store.inbox(m_local.userId(), handle.queue)) {
        if (received.msgId > handle.lastCur && received.msgId <= handle.cur)
            ids.append(received.msgId);
    }
    m_store.remove(m_local.userId(), ids);
    if (!ids.isEmpty())
        noticeUnread(handle.queue);
    reply.status_info.code = Ok;
    reply.status_info.msg = QStringLiteral("handled %1").arg(ids.size());
    answer(request, Ok, writeToText(reply));
}
