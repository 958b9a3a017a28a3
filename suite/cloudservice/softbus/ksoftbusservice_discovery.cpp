// Discovery on the soft bus: the switch, the searches whose results go to the sessions, and the
// queue of announced devices to verify over TLS.
#include "cloudservice/softbus/ksoftbuslinks.h"
#include "cloudservice/softbus/ksoftbusservice.h"
#include "softbus/protocol/jsonfields.h"
#include "softbus/protocol/requestrecords.h"
#include "zavlite/kxloggerlite.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>

using namespace SoftBus::Protocol;

namespace {

// The name the switch events go out under: the one the search panel listens to.
const QString discoveryServiceName = QStringLiteral("zor_softbus_service_discovery");
constexpr int maxServiceNameLength = 128;
// DeviceStatus.type of a hello that says its device is on the bus.
constexpr int statusOnline = 1;
// Checks running at once, and how many of them devices nobody knows may take: a flood of
// made-up ones leaves the rest to the devices verified before.
constexpr int maxConcurrentVerifications = 32;
constexpr int maxUnknownVerifications = 24;
constexpr int lineFlushIntervalMs = 1000;
// Discovery offers an unverified device again every 5 s while it announces itself (and drops
// some without a word when its table is full): one not offered for three times that is gone.
constexpr qint64 unknownRetryHeardMs = 15000;

void logSoftBus(const QString& text)
{
    KxLoggerLite::writeInfo(L"service.softbus", text.toStdWString());
}

std::string discoverId(quint64 id)
{
    DiscoverIdReply reply;
    reply.discoverId = id;
    return writeToText(reply);
}

} // namespace

void KSoftBusService::discoverStart(const Request& request)
{
    DiscoverServiceRequest search;
    if (!readFromText(request.body, search) || search.name.size() > maxServiceNameLength) {
        answer(request, BodyUnreadable, discoverId(0));
        return;
    }
    if (!m_local.isOnline()) {
        answer(request, DiscoveryOff, discoverId(0));
        return;
    }
    const quint64 id = m_searches.start(
        request.session, search.name.isEmpty() ? discoveryServiceName : search.name);
    answer(request, Ok, discoverId(id));
    reportKnownDevices(request.session, id);
}

void KSoftBusService::discoverContinue(const Request& request)
{
    DiscoverIdReply known;
    if (!readFromText(request.body, known) || known.discoverId == 0) {
        answer(request, BodyUnreadable, discoverId(0));
        return;
    }
    if (!m_local.isOnline()) {
        answer(request, DiscoveryOff, discoverId(0));
        return;
    }
    // The continue call names no service: the panel's name is the one searches run under.
    m_searches.resume(request.session, known.discoverId, discoveryServiceName);
    answer(request, Ok, discoverId(known.discoverId));
    reportKnownDevices(request.session, known.discoverId);
}

void KSoftBusService::discoverSwitch(const Request& request)
{
    setDiscoveryEnabled(request.operation.ability == 2);
    answer(request, Ok, discoverId(0));
}

void KSoftBusService::reportKnownDevices(quint64 session, quint64 searchId)
{
    // After the answer, so that the page knows the search id before its first result.
    QTimer::singleShot(0, this, [this, session, searchId] {
        for (const KDeviceSearches::Search& search : m_searches.searchesOf(session)) {
            if (search.id != searchId)
                continue;
            for (const KDeviceTable::Entry* entry : m_devices.onlineEntries()) {
                if (isListed(entry->info.identify_info.device_id))
                    raise(session, Operation { 7, 4 }, Ok,
                        writeToText(KDeviceSearches::result(search, entry->info, 1)));
            }
        }
    });
}

void KSoftBusService::setDiscoveryEnabled(bool enabled)
{
    const bool changed = enabled != m_local.isOnline();
    m_local.setOnline(enabled);
    saveSettings();
    // Peers hear our new state on their links before the bye reaches them: a peer told we are
    // gone checks with us, and must find us offline.
    if (changed)
        m_links.setLocalDevice(JsonFields::toJsonValue(m_local.info()));
    m_links.setDiscoveryEnabled(enabled);
    KxLoggerLite::writeInfo(
        L"service.softbus", enabled ? L"discovery switched on" : L"discovery switched off");
    if (!enabled) {
        QStringList lost;
        m_waitingVerification.clear();
        m_waitingOrder.clear();
        m_retrying.clear();
        m_retryTimer.stop();
        m_lostWhileVerifying = m_verifying;
        m_devices.setAllOffline(&lost);
        for (const QString& id : lost)
            hideDevice(id);
    }
    if (changed) {
        // The module's online-change listener asks isDeviceOnline again on this notice.
        noticeDevice(m_local.identify(), enabled ? 1 : 0, { QStringLiteral("status") });
    }
    raiseAll(Operation { 7, 4 },
        writeToText(KDeviceSearches::switched(discoveryServiceName, m_local.info(), enabled)));
}

void KSoftBusService::onDeviceAnnounced(
    const QString& deviceId, const QHostAddress& address, quint16 peerPort, quint64 generation)
{
    if (!m_local.isOnline() || deviceId == m_local.deviceId())
        return;
    if (m_devices.isCurrent(deviceId, address, peerPort, generation)) {
        m_retrying.remove(deviceId);
        // Discovery may have forgotten it meanwhile and heard of it again as unverified.
        Q_EMIT deviceVerified(deviceId);
        return;
    }
    // Heard of again: a check running now is worth repeating if it fails.
    m_lostWhileVerifying.remove(deviceId);
    const Announcement announcement { address, peerPort, generation, isKnownAt(deviceId, address) };
    const auto retry = m_retrying.find(deviceId);
    if (retry != m_retrying.end()) {
        // The same announcement again waits for its turn; one from elsewhere (the device moved
        // or restarted) is tried there at once.
        if (isSameAnnouncement(retry->announcement, announcement)) {
            retry->offeredMs = queueNowMs();
            return;
        }
        m_retrying.erase(retry);
        armRetryTimer();
    }
    // Discovery tells of a device only when it is new or changed, so an announcement that
    // cannot be tried now waits for its turn; only the latest one of a device is kept.
    queueVerification(deviceId, announcement);
    startWaitingVerifications();
}

bool KSoftBusService::queueVerification(const QString& deviceId, const Announcement& announcement)
{
    if (!m_waitingVerification.contains(deviceId)) {
        // Devices known before wait apart from the others, so that a flood of made-up ones
        // never takes their place; they are as many as the table holds at most.
        int waiting = 0;
        int fromThere = 0;
        for (const Announcement& other : qAsConst(m_waitingVerification)) {
            if (other.known != announcement.known)
                continue;
            ++waiting;
            fromThere += other.address == announcement.address ? 1 : 0;
        }
        const bool full = announcement.known
            ? waiting >= m_config.maxDevices
            : waiting >= m_config.maxUnverified || fromThere >= m_config.maxUnverifiedPerAddress;
        if (full) {
            logLimited(QStringLiteral("verification queue full"),
                QStringLiteral("%1 devices wait to be verified (%2 from %3), %4 not tried; at most "
                               "%5 wait, %6 from one address")
                    .arg(waiting)
                    .arg(fromThere)
                    .arg(announcement.address.toString(), deviceId)
                    .arg(announcement.known ? m_config.maxDevices : m_config.maxUnverified)
                    .arg(m_config.maxUnverifiedPerAddress));
            return false;
        }
        m_waitingOrder.append(deviceId);
    }
    m_waitingVerification.insert(deviceId, announcement);
    return true;
}

void KSoftBusService::startWaitingVerifications()
{
    while (m_verifying.size() < maxConcurrentVerifications) {
        const int index = waitingIndexToStart();
        if (index < 0)
            break;
        const QString deviceId = m_waitingOrder.takeAt(index);
        const Announcement announcement = m_waitingVerification.take(deviceId);
        if (m_local.isOnline()
            && !m_devices.isCurrent(
                deviceId, announcement.address, announcement.peerPort, announcement.generation))
            startVerification(deviceId, announcement);
        else
            m_retrying.remove(deviceId);
    }
}

int KSoftBusService::waitingIndexToStart() const
{
    // The oldest known device first. Then, while unknown ones hold fewer than their share of
    // the checks, the oldest announcement of the address with the fewest verifications
    // running, a flood from one address waiting its turn behind the others.
    const QHash<QString, int> running = verificationsByAddress();
    const bool unknownMayStart = m_verifyingUnknown.size() < maxUnknownVerifications;
    int best = -1;
    int bestRunning = m_config.maxUnverifiedPerAddress;
    for (int i = 0; i < m_waitingOrder.size(); ++i) {
        const QString& deviceId = m_waitingOrder.at(i);
        const Announcement& waiting = m_waitingVerification[deviceId];
        // One announced where it is being asked now waits for that answer; one announced
        // elsewhere is asked there at once.
        if (m_verifying.contains(deviceId) && isSameEndpoint(m_verifyingFrom[deviceId], waiting))
            continue;
        if (waiting.known)
            return i;
        if (!unknownMayStart)
            continue;
        const int count = running.value(waiting.address.toString());
        if (count < bestRunning) {
            best = i;
            bestRunning = count;
        }
    }
    return best;
}

QHash<QString, int> KSoftBusService::verificationsByAddress() const
{
    QHash<QString, int> running;
    for (const QString& deviceId : m_verifying) {
        const auto from = m_verifyingFrom.constFind(deviceId);
        if (from != m_verifyingFrom.constEnd())
            ++running[from->address.toString()];
    }
    return running;
}

void KSoftBusService::startVerification(const QString& deviceId, const Announcement& announcement)
{
    if (m_verifyingFrom.size() >= 2 * maxConcurrentVerifications) {
        for (auto it = m_verifyingFrom.begin(); it != m_verifyingFrom.end();)
            it = m_verifying.contains(it.key()) ? std::next(it) : m_verifyingFrom.erase(it);
    }
    m_verifyingFrom.insert(deviceId, announcement);
    if (announcement.known)
        m_verifyingUnknown.remove(deviceId);
    else
        m_verifyingUnknown.insert(deviceId);
    const quint64 attempt = ++m_lastAttempt;
    m_verifyingAttempt.insert(deviceId, attempt);
    // Anyone can announce a device's id from another address. A device we verified stays
    // where it is while it still answers there; only one that no longer does is tried at the
    // new address (it moved).
    const KDeviceTable::Entry* entry = m_devices.find(deviceId);
    if (!entry || !entry->online
        || (entry->address == announcement.address && entry->peerPort == announcement.peerPort)) {
        tryAnnouncedAddress(deviceId, announcement);
        return;
    }
    m_verifying.insert(deviceId);
    QPointer<KSoftBusService> self(this);
    m_links.verify(deviceId, entry->address, entry->peerPort, m_config.lossCheckTimeoutMs,
        [self, deviceId, announcement, attempt](bool answered, const Json::Value& peerDevice) {
            if (!self || self->m_verifyingAttempt.value(deviceId) != attempt)
                return;
            DeviceInfo hello;
            if (answered && hello.read(peerDevice) && hello.status == statusOnline) {
                self->finishVerifying(deviceId);
                self->m_retrying.remove(deviceId);
                self->logLimited(QStringLiteral("device kept where it was verified"),
                    QStringLiteral("device %1 announced from %2 but still answers where it was "
                                   "verified; kept there")
                        .arg(deviceId, announcement.address.toString()));
                self->startWaitingVerifications();
                return;
            }
            self->tryAnnouncedAddress(deviceId, announcement);
        });
}

void KSoftBusService::tryAnnouncedAddress(const QString& deviceId, const Announcement& announcement)
{
    m_verifying.insert(deviceId);
    const quint64 attempt = m_verifyingAttempt.value(deviceId);
    QPointer<KSoftBusService> self(this);
    m_links.verify(deviceId, announcement.address, announcement.peerPort, m_config.verifyTimeoutMs,
        [self, deviceId, announcement, attempt](bool ok, const Json::Value& peerDevice) {
            if (!self || self->m_verifyingAttempt.value(deviceId) != attempt)
                return;
            const bool lost = self->finishVerifying(deviceId);
            if (!ok && !lost)
                self->retryLater(deviceId, announcement);
            self->verified(deviceId, announcement.address, announcement.peerPort,
                announcement.generation, ok, peerDevice);
        });
}

void KSoftBusService::verified(const QString& deviceId, const QHostAddress& address,
    quint16 peerPort, quint64 generation, bool ok, const Json::Value& peerDevice)
{
    finishVerifying(deviceId);
    if (ok)
        m_retrying.remove(deviceId);
    applyVerification(deviceId, address, peerPort, generation, ok, peerDevice);
    startWaitingVerifications();
}

bool KSoftBusService::finishVerifying(const QString& deviceId)
{
    m_verifying.remove(deviceId);
    m_verifyingUnknown.remove(deviceId);
    m_verifyingAttempt.remove(deviceId);
    return m_lostWhileVerifying.remove(deviceId);
}

bool KSoftBusService::isKnownAt(const QString& deviceId, const QHostAddress& address) const
{
    const KDeviceTable::Entry* entry = m_devices.find(deviceId);
    if (entry && entry->address == address)
        return true;
    // Messages are held only for a device that was verified, perhaps before this service
    // restarted.
    return !m_store.heldFor(deviceId).isEmpty();
}

bool KSoftBusService::isSameAnnouncement(const Announcement& a, const Announcement& b) const
{
    return isSameEndpoint(a, b) && a.generation == b.generation;
}

bool KSoftBusService::isSameEndpoint(const Announcement& a, const Announcement& b) const
{
    return a.address == b.address && a.peerPort == b.peerPort;
}

bool KSoftBusService::isWrongIdentity(
    const QString& deviceId, const QHostAddress& address, quint16 port) const
{
    // Where another device answered as itself, this one cannot: asking again is no use.
    for (const KDeviceTable::Entry* entry : m_devices.onlineEntries()) {
        if (entry->address == address && entry->peerPort == port
            && entry->info.identify_info.device_id != deviceId)
            return true;
    }
    return false;
}

void KSoftBusService::forgetAnnouncement(const QString& deviceId)
{
    if (m_verifying.contains(deviceId))
        m_lostWhileVerifying.insert(deviceId);
    if (m_retrying.remove(deviceId) > 0)
        armRetryTimer();
    if (m_waitingVerification.remove(deviceId) > 0)
        m_waitingOrder.removeAll(deviceId);
}

void KSoftBusService::retryLater(const QString& deviceId, const Announcement& announcement)
{
    // A newer announcement waiting is what gets tried next.
    if (!m_local.isOnline() || m_waitingVerification.contains(deviceId)
        || isWrongIdentity(deviceId, announcement.address, announcement.peerPort))
        return;
    auto retry = m_retrying.find(deviceId);
    if (retry != m_retrying.end() && !isSameAnnouncement(retry->announcement, announcement))
        return;
    if (retry == m_retrying.end()) {
        const auto unknown = std::count_if(m_retrying.cbegin(), m_retrying.cend(),
            [](const Retry& waiting) { return !waiting.announcement.known; });
        if (m_retrying.size() >= m_config.maxDevices
            || (!announcement.known && unknown >= m_config.maxUnverified)) {
            logLimited(QStringLiteral("verification not retried"),
                QStringLiteral("%1 devices wait to be verified again, %2 not tried again")
                    .arg(m_retrying.size())
                    .arg(deviceId));
            return;
        }
        retry = m_retrying.insert(deviceId, Retry { announcement, 0, -1, queueNowMs() });
    }
    ++retry->failures;
    const int doublings = std::min(retry->failures - 1, 16);
    const qint64 delay
        = std::min<qint64>(qint64(m_config.retryFirstMs) << doublings, qint64(m_config.retryMaxMs));
    // Computers that failed together (a restarted peer, a full one) ask again apart.
    const qint64 jitter
        = delay > 1 ? qint64(QRandomGenerator::global()->bounded(quint32(delay / 2))) : 0;
    retry->dueMs = queueNowMs() + delay * 3 / 4 + jitter;
    armRetryTimer();
}

void KSoftBusService::startDueRetries()
{
    const qint64 now = queueNowMs();
    QStringList due;
    for (auto it = m_retrying.cbegin(); it != m_retrying.cend(); ++it) {
        if (it->dueMs >= 0 && it->dueMs <= now)
            due.append(it.key());
    }
    for (const QString& deviceId : qAsConst(due)) {
        Retry& retry = m_retrying[deviceId];
        retry.dueMs = -1;
        retry.announcement.known = isKnownAt(deviceId, retry.announcement.address);
        if (!retry.announcement.known && now - retry.offeredMs > unknownRetryHeardMs) {
            m_retrying.remove(deviceId);
            continue;
        }
        if (!queueVerification(deviceId, retry.announcement))
            retryLater(deviceId, retry.announcement);
    }
    startWaitingVerifications();
    armRetryTimer();
}

void KSoftBusService::armRetryTimer()
{
    qint64 next = -1;
    for (const Retry& retry : qAsConst(m_retrying)) {
        if (retry.dueMs >= 0 && (next < 0 || retry.dueMs < next))
            next = retry.dueMs;
    }
    if (next < 0) {
        m_retryTimer.stop();
        return;
    }
    m_retryTimer.start(int(std::clamp<qint64>(next - queueNowMs(), 0, m_config.retryMaxMs)));
}

void KSoftBusService::logLimited(const QString& kind, const QString& text)
{
    int leftOutBefore = 0;
    const bool admitted = m_lines.admit(kind, queueNowMs(), &leftOutBefore);
    if (!m_lineFlush.isActive())
        m_lineFlush.start();
    if (!admitted)
        return;
    if (leftOutBefore > 0)
        logSoftBus(KLogRateLimiter::leftOutText(kind, leftOutBefore));
    logSoftBus(text);
}

void KSoftBusService::flushLogLines()
{
    const bool busy = m_lines.flush(queueNowMs(), [](const QString& kind, int leftOut) {
        logSoftBus(KLogRateLimiter::leftOutText(kind, leftOut));
    });
    if (!busy)
        m_lineFlush.stop();
}

qint64 KSoftBusService::queueNowMs()
{
    if (!m_queueClock.isValid()) {
        m_queueClock.start();
        m_retryTimer.setSingleShot(true);
        connect(&m_retryTimer, &QTimer::timeout, this, &KSoftBusService::startDueRetries);
        m_lineFlush.setInterval(lineFlushIntervalMs);
        connect(&m_lineFlush, &QTimer::timeout, this, &KSoftBusService::flushLogLines);
    }
    return m_queueClock.elapsed();
}
