// Messages taken from peers: each is in the inbox, synced, before its ack, and leaves it only
// once a listening session's socket has the (1,6) event that carries it; the inbox queries and
// the unread counts.
#include "cloudservice/softbus/ksoftbuslinks.h"
#include "cloudservice/softbus/ksoftbusservice.h"
#include "softbus/protocol/jsonfields.h"
#include "softbus/protocol/requestrecords.h"
#include "zavlite/kxloggerlite.h"

#include <QDateTime>
#include <QPointer>

#include <algorithm>

using namespace SoftBus::Protocol;

namespace {

constexpr int maxRegistrationsPerSession = 64;
constexpr int maxQueryCount = 64;
// Message JSON in one (1,6) event of the inbox: its frame, escaped twice over, stays well below
// the channel's 8 MiB, and a host's reading shows in the inbox before the whole of it is read.
constexpr qint64 maxEventMsgBytes = qint64(1) << 20;
// A peer's refusal: the message is for another user than the one signed in.
constexpr int ackRefused = 1004;
const Operation messagesOperation { 1, 6 };

void logSoftBus(const QString& text)
{
    KxLoggerLite::writeInfo(L"service.softbus", text.toStdWString());
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString plainAddress(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

} // namespace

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
    if (user.isEmpty()) {
        logLimited(QStringLiteral("no user yet"),
            QStringLiteral("message from device %1 for user %2 left with its sender: no user "
                           "signed in yet")
                .arg(peerDeviceId, sent.to.user_id));
        return NoUserYet;
    }
    if (!sent.to.user_id.isEmpty() && sent.to.user_id != user) {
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
    // On disk before the ack, also when a session listens: the peer drops its copy at a 0, and
    // this process may end before the host has read the event.
    KOfflineStore::Received kept { 0, peerDeviceId, user, nowMs(),
        JsonFields::toJsonValue(received) };
    if (!m_store.receive(kept))
        return LimitReached;
    // Only once it is kept: a copy sent again after a failed write must find room then, not be
    // acked as taken. A note that is not written costs at most a second copy in the inbox.
    m_store.noteTaken(peerDeviceId, sent.client_id);
    const std::vector<quint64> listening = sessionsListeningForMessages();
    if (listening.empty())
        noticeUnread(received.body.action);
    else
        handOut(listening, { kept }, false);
    return Ok;
}

std::vector<quint64> KSoftBusService::sessionsListeningForMessages() const
{
    std::vector<quint64> ids;
    for (const auto& [session, state] : m_sessions) {
        if (state.listens.count(messagesOperation) > 0)
            ids.push_back(session);
    }
    return ids;
}

void KSoftBusService::handOut(
    const std::vector<quint64>& sessions, const QList<KOfflineStore::Received>& msgs, bool counted)
{
    Json::Value body(Json::objectValue);
    Json::Value& list = body["msgs"] = Json::Value(Json::arrayValue);
    QList<quint64> ids;
    for (const KOfflineStore::Received& received : msgs) {
        list.append(received.msg);
        ids.append(received.msgId);
        const auto [it, added] = m_inFlight.try_emplace(received.msgId);
        if (added) {
            it->second.userId = received.userId;
            it->second.action = KOfflineStore::actionOf(received.msg);
            it->second.counted = counted;
        }
        it->second.sessions.insert(sessions.begin(), sessions.end());
    }
    // Every session is entered first: one closing while it is sent to (a host that did not
    // read) leaves the message to the others instead of counting it as waiting.
    const std::string text = JsonFields::writeCompact(body);
    QPointer<KSoftBusService> self(this);
    for (const quint64 session : sessions) {
        const bool sent
            = raise(session, messagesOperation, Ok, text, [self, session, ids](bool written) {
                  if (self)
                      self->handedOut(session, ids, written);
              });
        if (!sent)
            handedOut(session, ids, false);
    }
}

void KSoftBusService::handedOut(quint64 session, const QList<quint64>& msgIds, bool written)
{
    std::map<QString, QList<quint64>> taken; // by user
    QSet<QString> recount;
    for (const quint64 id : msgIds) {
        const auto it = m_inFlight.find(id);
        // Gone already: another session has it, or the host handled or it expired.
        if (it == m_inFlight.end())
            continue;
        InFlight& flight = it->second;
        if (written) {
            taken[flight.userId].append(id);
            if (flight.counted)
                recount.insert(flight.action);
        } else {
            flight.sessions.erase(session);
            if (!flight.sessions.empty())
                continue;
            // Nobody has it now: it waits as one that came while nobody listened.
            if (!flight.counted)
                recount.insert(flight.action);
        }
        m_inFlight.erase(it);
    }
    for (const auto& [user, ids] : taken)
        m_store.remove(user, ids);
    for (const QString& action : qAsConst(recount))
        noticeUnread(action);
}

bool KSoftBusService::isHandedDirectly(quint64 msgId) const
{
    const auto it = m_inFlight.find(msgId);
    return it != m_inFlight.end() && !it->second.counted;
}

QList<KOfflineStore::Received> KSoftBusService::unread(const QString& action) const
{
    // A message on its way to a listener since its arrival is not offline: counted, queried or
    // handled, it would flap the counts and could be removed before the host has it.
    QList<KOfflineStore::Received> list = m_store.inbox(m_local.userId(), action);
    list.erase(std::remove_if(list.begin(), list.end(),
                   [this](const auto& received) { return isHandedDirectly(received.msgId); }),
        list.end());
    return list;
}

void KSoftBusService::deliverInbox(quint64 session)
{
    QList<KOfflineStore::Received> batch;
    qint64 batchBytes = 0;
    const auto send = [&] {
        if (!batch.isEmpty() && listens(session, messagesOperation))
            handOut({ session }, batch, true);
        batch.clear();
        batchBytes = 0;
    };
    if (!listens(session, messagesOperation))
        return;
    // Also what is on its way to other sessions: it is the first written that counts.
    for (const KOfflineStore::Received& received : m_store.inbox(m_local.userId())) {
        const auto flight = m_inFlight.find(received.msgId);
        if (flight != m_inFlight.end() && flight->second.sessions.count(session) > 0)
            continue;
        const qint64 bytes = qint64(JsonFields::writeCompact(received.msg).size());
        if (!batch.isEmpty() && batchBytes + bytes > maxEventMsgBytes)
            send();
        batch.append(received);
        batchBytes += bytes;
    }
    send();
}

void KSoftBusService::noticeUnread(const QString& action)
{
    UnreadNumItem item;
    item.queue = action;
    item.count = unread(action).size();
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
    item.count = unread(action).size();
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
    for (const KOfflineStore::Received& received : unread(query.action)) {
        if (received.msgId <= query.lastCur
            || (query.lastMaxCur && received.msgId > query.lastMaxCur))
            continue;
        if (reply.msgs.size() >= count)
            break;
        Msg msg;
        msg.read(received.msg);
        UnreadMsg item;
        item.msg_id = received.msgId;
        item.from = msg.from;
        item.to = msg.to;
        item.body = msg.body;
        item.receive_time = msg.receive_time;
        item.handle_status = msg.handle_status;
        reply.msgs.append(item);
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
    // Their ids lie among those of the queue: one handed directly stays until its host has it.
    QList<quint64> ids;
    for (const KOfflineStore::Received& received : unread(handle.queue)) {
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
