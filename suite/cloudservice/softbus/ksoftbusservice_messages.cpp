// Messages on the soft bus: sending to found devices, the ping and the offline outbox.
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
constexpr int minPingTimeoutMs = 100;
constexpr int maxPingTimeoutMs = 10000;
constexpr int defaultPingTimeoutMs = 3000;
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

} // namespace

// One sendMsg call in progress, shared by the callbacks of its targets and freed with the last of
// them. The targets list is complete before the first send, so a callback can name its target by
// index.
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
    // Targets handed to the links that have not called back yet. Targets known to be offline are
    // never counted.
    int outstanding = 0;
    // The first failure code met, 0 while there is none; later failures do not replace it.
    int failure = 0;
};

// One ping request in progress, held by its device callbacks and by the timeout timer. Either can
// end it, and finished makes sure that only the first does.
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
    // At clock 1700000000000 ms the candidate is 1700000000000000, and a second call in the same
    // millisecond gets 1700000000000001. The previous id plus one also wins when the clock steps
    // back, so ids keep rising while the service runs.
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
    if (ack == Ok) {
        // A peer that takes a message now takes what is held for it too, without waiting for
        // the pause of the last offer.
        if (m_store.holdsFor(target.key.device_id)) {
            m_flushPauseMs.remove(target.key.device_id);
            flushOutbox(target.key.device_id);
        }
        return;
    }
    // A peer with no user yet takes it once one signs in, as a peer away takes it once back.
    if (ack == ackNotReachable || ack == NoUserYet) {
        KOfflineStore::Held held { target.key.device_id, state->ack.client_id, nowMs(),
            target.msg };
        if (m_store.hold(held)) {
            // A peer still listed that did not ack in time (its acks lost, a partition too short
            // to take it for gone) is verified no sooner than it goes and comes back: its held
            // copies are offered again on a timer.
            flushAgainLater(target.key.device_id, true);
            return;
        }
        ack = LimitReached;
    } else {
        logSoftBus(QStringLiteral("device %1 refused a message with code %2")
                       .arg(target.key.device_id)
                       .arg(ack));
    }
    state->ack.invalid_devices.append(target.key);
    state->failure = state->failure ? state->failure : ack;
}

// Runs once for each send counted in m_pendingSends, after its last target is settled. The overall
// result goes into status_info, where code 0 means that every target was reached or has its
// message held.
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
    if (held.isEmpty()) {
        m_flushPauseMs.remove(deviceId);
        return;
    }
    m_flushing.insert(deviceId);
    auto outstanding = std::make_shared<int>(held.size());
    auto keptForLater = std::make_shared<bool>(false);
    QPointer<KSoftBusService> self(this);
    logSoftBus(
        QStringLiteral("sending %1 held messages to device %2").arg(held.size()).arg(deviceId));
    for (const KOfflineStore::Held& message : held) {
        const quint64 clientId = message.clientId;
        m_links.sendMessage(deviceId, entry->address, entry->peerPort, message.msg, true,
            m_config.ackTimeoutMs, [self, deviceId, clientId, outstanding, keptForLater](int ack) {
                if (!self)
                    return;
                // Kept while the peer cannot be reached or takes no more for now (its rate, its
                // inbox full until its host reads, no user signed in yet): the host was told
                // this one is on its way. A refusal will not change.
                const bool forNow
                    = ack == ackRateLimited || ack == LimitReached || ack == NoUserYet;
                if (ack != ackNotReachable && !forNow)
                    self->m_store.release(deviceId, clientId);
                *keptForLater = *keptForLater || forNow || ack == ackNotReachable;
                if (--*outstanding == 0) {
                    self->m_flushing.remove(deviceId);
                    self->flushAgainLater(deviceId, *keptForLater);
                }
            });
    }
}

void KSoftBusService::flushAgainLater(const QString& deviceId, bool kept)
{
    constexpr int firstPauseMs = 1000;
    constexpr int longestPauseMs = 60000;
    if (!kept) {
        m_flushPauseMs.remove(deviceId);
        return;
    }
    if (m_flushDue.contains(deviceId))
        return;
    const int pause = m_flushPauseMs.value(deviceId, firstPauseMs);
    m_flushPauseMs.insert(deviceId, std::min(pause * 2, longestPauseMs));
    m_flushDue.insert(deviceId);
    QTimer::singleShot(pause, this, [this, deviceId] {
        m_flushDue.remove(deviceId);
        const KDeviceTable::Entry* entry = m_devices.find(deviceId);
        if (!entry || !entry->online) {
            m_flushPauseMs.remove(deviceId);
            return;
        }
        flushOutbox(deviceId);
    });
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
    // A reply after the timeout still counts down here, but finishPing then returns at once and
    // the reply changes nothing.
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
