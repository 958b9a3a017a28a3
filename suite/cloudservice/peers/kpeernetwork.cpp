#include "cloudservice/peers/kpeernetwork.h"

#include "cloudservice/peers/kpeerframe.h"
#include "cloudservice/peers/kpeerlink.h"
#include "cloudservice/peers/kpeerserver.h"
#include "cloudservice/peers/peerlog.h"
#include "softbus/protocol/devicerecords.h"
#include "softbus/protocol/jsonfields.h"
#include "softbus/protocol/messagerecords.h"

#include <QSslSocket>
#include <QTimer>

#include <algorithm>
#include <vector>

#include <sys/resource.h>

namespace {

// Addresses and devices with a rate of their own at once: far more than a LAN holds.
constexpr int maxRateKeys = 4096;

// Descriptors the rest of the service may hold besides the links: host sessions, discovery,
// its files.
constexpr rlim_t descriptorsBesidesLinks = 256;

QString endpoint(const QHostAddress& address, quint16 port)
{
    return address.toString() + QLatin1Char(':') + QString::number(port);
}

// Every link is a descriptor; the usual soft limit of 1024 would fail accepts and connects long
// before the links' bounds are reached. Raised as far as the hard limit lets.
void makeRoomForDescriptors(rlim_t links)
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    const rlim_t wanted = links + descriptorsBesidesLinks;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        const rlim_t before = limit.rlim_cur;
        limit.rlim_cur
            = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
        if (limit.rlim_cur > before && setrlimit(RLIMIT_NOFILE, &limit) != 0)
            logPeers(QStringLiteral("could not raise the limit of open files to %1")
                         .arg(qulonglong(limit.rlim_cur)));
    }
}

} // namespace

KPeerNetwork::KPeerNetwork(const KServiceIdentity& identity, QObject* parent)
    : KPeerNetwork(identity, Limits(), parent)
{ }

KPeerNetwork::KPeerNetwork(const KServiceIdentity& identity, Limits limits, QObject* parent)
    : QObject(parent)
    , m_identity(identity)
    , m_limits(limits)
    , m_server(new KPeerServer(this))
    , m_handshakes(limits.maxHandshakesPerSecondPerAddress, limits.maxHandshakesPerSecondPerAddress,
          maxRateKeys)
    , m_messages(limits.maxMessagesPerSecondPerDevice, limits.maxMessageBurstPerDevice, maxRateKeys)
    , m_messageBytes(limits.maxMessageBytesPerSecondPerDevice, limits.maxMessageBytesBurstPerDevice,
          maxRateKeys)
{
    m_clock.start();
    m_deadlineTimer.setSingleShot(true);
    connect(&m_deadlineTimer, &QTimer::timeout, this, &KPeerNetwork::onDeadlines);
    connect(m_server, &QTcpServer::newConnection, this, &KPeerNetwork::acceptConnections);
}

KPeerNetwork::~KPeerNetwork()
{
    // Links go with their parent; nothing of theirs may call back into a half-destroyed network.
    for (KPeerLink* link : qAsConst(m_inbound))
        link->disconnect(this);
    for (KPeerLink* link : qAsConst(m_outbound))
        link->disconnect(this);
}

bool KPeerNetwork::listen(const QHostAddress& address, quint16 port, QString* error)
{
    if (m_identity.isNull()) {
        if (error)
            *error = QStringLiteral("the service has no identity to present");
        return false;
    }
    makeRoomForDescriptors(
        rlim_t(std::max(0, m_limits.maxInbound)) + rlim_t(std::max(0, m_limits.maxOutbound)));
    if (m_server->listen(address, port))
        return true;
    if (error)
        *error = endpoint(address, port) + QStringLiteral(": ") + m_server->errorString();
    return false;
}

// The port really bound, which is how to learn it after listening on port 0.
quint16 KPeerNetwork::port() const
{
    return m_server->serverPort();
}

void KPeerNetwork::setLocalDevice(const Json::Value& deviceInfo)
{
    m_localDevice = deviceInfo;
    // A peer that reuses a link learns of the change at once.
    for (KPeerLink* link : links()) {
        if (link->sentHello() != KPeerLink::HelloKind::None)
            sendDueHello(link, true);
    }
}

QList<KPeerLink*> KPeerNetwork::links() const
{
    QList<KPeerLink*> all = m_inbound.values();
    all += m_outbound.values();
    return all;
}

Json::Value KPeerNetwork::helloDevice() const
{
    // A hello whose id is not our certificate's would have every peer drop us.
    Json::Value device = m_localDevice.isObject()
        ? m_localDevice
        : SoftBus::Protocol::JsonFields::toJsonValue(SoftBus::Protocol::DeviceInfo());
    device["identify_info"]["device_id"] = m_identity.deviceId().toStdString();
    // Which kernel runs here tells an attacker which holes to try; no peer needs it. Nor does
    // any peer believe an account a hello names: ours travels in the statement, if at all.
    device["os_info"]["level"] = "";
    device["identify_info"]["user_id"] = "";
    return device;
}

KPeerLink::Settings KPeerNetwork::linkSettings() const
{
    return { m_identity, m_limits.maxFrameBytes, m_limits.handshakeTimeoutMs,
        m_limits.idleTimeoutMs, m_limits.maxUnsentBytes, m_limits.maxHelloBytes };
}

void KPeerNetwork::setMessageHandler(MessageHandler handler)
{
    m_messageHandler = std::move(handler);
}

void KPeerNetwork::setHelloHandler(HelloHandler handler)
{
    m_helloHandler = std::move(handler);
}

// On a new link this sends nothing: the link becoming ready is the proof, and onLinkReady answers.
// On a link that is ready already, dispatch() sends a ping, so that the answer shows the peer is
// still there.
void KPeerNetwork::verify(const QString& deviceId, const QHostAddress& address, quint16 port,
    int timeoutMs, std::function<void(bool ok, const Json::Value& peerDevice)> done)
{
    Pending pending;
    pending.kind = Pending::Kind::Verify;
    pending.verified = std::move(done);
    request(std::move(pending), deviceId, address, port, timeoutMs);
}

void KPeerNetwork::ping(const QString& deviceId, const QHostAddress& address, quint16 port,
    int timeoutMs, std::function<void(bool answered)> done)
{
    Pending pending;
    pending.kind = Pending::Kind::Ping;
    pending.pinged = std::move(done);
    request(std::move(pending), deviceId, address, port, timeoutMs);
}

void KPeerNetwork::sendMessage(const QString& deviceId, const QHostAddress& address, quint16 port,
    const Json::Value& msg, bool held, int timeoutMs, std::function<void(int ack)> done)
{
    Pending pending;
    pending.kind = Pending::Kind::Message;
    pending.msg = msg;
    pending.held = held;
    pending.acked = std::move(done);
    // The peer would drop the whole link for a msg that does not read.
    SoftBus::Protocol::Msg record;
    if (!msg.isObject() || !record.read(msg)) {
        logPeers(QStringLiteral("not sent to device ") + deviceId
            + QStringLiteral(": the message does not read as a Msg"));
        // Entered like any other request, so that the failure reaches the callback through
        // answer(), from the event loop.
        const quint64 id = m_nextId++;
        m_pending.emplace(id, std::move(pending));
        answer(id, false, -1);
        return;
    }
    request(std::move(pending), deviceId, address, port, timeoutMs);
}

void KPeerNetwork::request(Pending pending, const QString& deviceId, const QHostAddress& address,
    quint16 port, int timeoutMs)
{
    const quint64 id = m_nextId++;
    KPeerLink* link = outboundLink(deviceId, address, port);
    pending.link = link;
    pending.timeoutMs = timeoutMs;
    m_pending.emplace(id, std::move(pending));
    if (!link) {
        answer(id, false, -1);
        return;
    }
    if (!link->isReady()) {
        const auto waiting = std::count_if(m_pending.begin(), m_pending.end(),
            [link](const auto& entry) { return entry.second.link == link && !entry.second.sent; });
        if (waiting > m_limits.maxWaitingPerLink) {
            logPeers(QStringLiteral("not sent to device ") + deviceId
                + QStringLiteral(": %1 requests already wait for the connection")
                      .arg(m_limits.maxWaitingPerLink));
            answer(id, false, -1);
            return;
        }
    }
    Pending& placed = m_pending.at(id);
    placed.deadlineMs = m_clock.elapsed() + std::max(0, timeoutMs);
    m_deadlines.emplace(placed.deadlineMs, id);
    armDeadlineTimer();
    if (link->isReady())
        dispatch(id);
}

void KPeerNetwork::acceptConnections()
{
    while (QTcpSocket* next = m_server->nextPendingConnection()) {
        auto* socket = static_cast<QSslSocket*>(next);
        const QHostAddress from = KPeerLink::plainAddress(socket->peerAddress());
        int kind = 0;
        QString refusal;
        if (!admits(from, &kind, &refusal)) {
            logRefusal(kind,
                QStringLiteral("refused connection from ") + endpoint(from, socket->peerPort())
                    + QStringLiteral(": ") + refusal);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        KPeerLink::Settings settings = linkSettings();
        settings.idleTimeoutMs = m_limits.inboundIdleTimeoutMs;
        KPeerLink* link = connectLink(new KPeerLink(socket, settings, this));
        m_inbound.insert(link);
        link->start();
    }
}

void KPeerNetwork::dispatch(quint64 id)
{
    const auto found = m_pending.find(id);
    if (found == m_pending.end() || !found->second.link)
        return;
    Pending& pending = found->second;
    // Marked before sending, since onFrame takes replies only for sent requests and onLinkReady
    // would send an unmarked one again.
    pending.sent = true;
    const KPeerFrame frame = pending.kind == Pending::Kind::Message
        ? KPeerFrame::message(id, pending.msg, pending.held)
        : KPeerFrame::ping(id);
    // send() may close the link, and onLinkClosed then answers and erases this entry. From here on
    // only the id may be used, not pending; a second answer() does nothing.
    if (!pending.link->send(frame))
        answer(id, false, -1);
}

void KPeerNetwork::onLinkReady(KPeerLink* link)
{
    if (link->direction() == KPeerLink::Direction::Outbound) {
        remember(link->peerDeviceId(), link->peerAddress());
        closeOtherAddresses(link);
    }
    std::vector<quint64> waiting;
    for (const auto& [id, pending] : m_pending) {
        if (pending.link == link && !pending.sent)
            waiting.push_back(id);
    }
    for (const quint64 id : waiting) {
        const auto found = m_pending.find(id);
        if (found == m_pending.end())
            continue;
        // A verify waits for the peer's whole record, which it sends once we proved ourselves.
        if (found->second.kind != Pending::Kind::Verify)
            dispatch(id);
    }
    answerVerifies(link);
}

void KPeerNetwork::answerVerifies(KPeerLink* link)
{
    if (!link->isReady() || !isFullHello(link->peerDevice()))
        return;
    std::vector<quint64> waiting;
    for (const auto& [id, pending] : m_pending) {
        if (pending.link == link && !pending.sent && pending.kind == Pending::Kind::Verify)
            waiting.push_back(id);
    }
    for (const quint64 id : waiting)
        answer(id, true, 0);
}

void KPeerNetwork::armDeadlineTimer()
{
    if (m_deadlines.empty()) {
        m_deadlineTimer.stop();
        m_armedForMs = -1;
        return;
    }
    // Most requests wait as long as the one before: the timer moves only for an earlier one.
    const qint64 earliest = m_deadlines.begin()->first;
    if (m_deadlineTimer.isActive() && m_armedForMs <= earliest)
        return;
    m_armedForMs = earliest;
    m_deadlineTimer.start(int(std::max<qint64>(0, earliest - m_clock.elapsed())));
}

void KPeerNetwork::onDeadlines()
{
    m_armedForMs = -1;
    const qint64 now = m_clock.elapsed();
    std::vector<quint64> due;
    while (!m_deadlines.empty() && m_deadlines.begin()->first <= now) {
        due.push_back(m_deadlines.begin()->second);
        m_deadlines.erase(m_deadlines.begin());
    }
    for (const quint64 id : due)
        onTimeout(id);
    armDeadlineTimer();
}

void KPeerNetwork::onTimeout(quint64 id)
{
    // A peer that keeps its record from us is still the device it proved to be, with as much
    // as it told.
    const auto found = m_pending.find(id);
    if (found == m_pending.end())
        return;
    const Pending& pending = found->second;
    const bool verified = pending.kind == Pending::Kind::Verify && !pending.sent && pending.link
        && pending.link->isReady();
    // A link that carried a request and heard nothing back for all its time is taken for broken
    // (a partition, a peer gone without a word): TCP would keep retrying into it for minutes,
    // and every later request with it. Its requests fail now; the next one connects afresh.
    KPeerLink* silent = pending.sent && pending.link && pending.link->isReady()
            && pending.link->msSinceHeard() >= pending.timeoutMs
        ? pending.link.data()
        : nullptr;
    answer(id, verified, verified ? 0 : -1);
    if (silent) {
        silent->close(QStringLiteral("closed the link to device ") + silent->peerDeviceId()
            + QStringLiteral(": no answer for %1 ms").arg(silent->msSinceHeard()));
    }
}

void KPeerNetwork::onLinkClosed(KPeerLink* link)
{
    m_inbound.remove(link);
    m_outbound.remove(
        link->direction() == KPeerLink::Direction::Outbound ? link->expectedDeviceId() : QString(),
        link);
    std::vector<quint64> failed;
    for (const auto& [id, pending] : m_pending) {
        if (pending.link == link)
            failed.push_back(id);
    }
    for (const quint64 id : failed)
        answer(id, false, -1);
    link->deleteLater();
}

void KPeerNetwork::onFrame(KPeerLink* link, const KPeerFrame& frame)
{
    if (frame.type == KPeerFrame::Type::Msg) {
        int code = takeMessage(link);
        if (code == 0)
            code = m_messageHandler ? m_messageHandler(link->peerDeviceId(), link->peerAddress(),
                       recordOf(link), frame.msg, frame.held)
                                    : notHandledCode;
        link->send(KPeerFrame::ack(frame.id, code));
        return;
    }
    // A pong or ack answers a request of ours on this very link; a late one, after its
    // request timed out, finds nothing.
    const auto found = m_pending.find(frame.id);
    if (found == m_pending.end() || found->second.link != link || !found->second.sent)
        return;
    const bool isAck = frame.type == KPeerFrame::Type::Ack;
    if (isAck != (found->second.kind == Pending::Kind::Message))
        return;
    answer(frame.id, true, isAck ? frame.code : 0);
}

void KPeerNetwork::onHello(KPeerLink* link)
{
    const QString deviceId = link->peerDeviceId();
    const bool first = !link->isReady();
    const bool inbound = link->direction() == KPeerLink::Direction::Inbound;
    if (first && inbound && m_silent && !m_reached.contains(deviceId)) {
        link->close(QStringLiteral("refused device ") + deviceId + QStringLiteral(" from ")
            + endpoint(link->peerAddress(), link->peerPort())
            + QStringLiteral(": discovery is off and this device was never verified here"));
        return;
    }
    updateVouch(link);
    if (!inbound)
        rememberReached(deviceId);
    sendDueHello(link, false);
    if (link->isClosed())
        return;
    if (m_helloHandler && (inbound || !first))
        m_helloHandler(deviceId, link->peerAddress(), recordOf(link));
    if (!first)
        answerVerifies(link);
}

void KPeerNetwork::answer(quint64 id, bool ok, int ack)
{
    const auto found = m_pending.find(id);
    if (found == m_pending.end())
        return;
    Pending pending = std::move(found->second);
    m_pending.erase(found);
    if (pending.deadlineMs >= 0)
        m_deadlines.erase({ pending.deadlineMs, id });
    const Json::Value device = ok && pending.link ? recordOf(pending.link) : Json::Value();
    QMetaObject::invokeMethod(
        this,
        [pending = std::move(pending), ok, ack, device] {
            switch (pending.kind) {
            case Pending::Kind::Verify:
                if (pending.verified)
                    pending.verified(ok, device);
                break;
            case Pending::Kind::Ping:
                if (pending.pinged)
                    pending.pinged(ok);
                break;
            case Pending::Kind::Message:
                if (pending.acked)
                    pending.acked(ok ? ack : -1);
                break;
            }
        },
        Qt::QueuedConnection);
}
