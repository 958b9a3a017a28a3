// The device operations of the soft bus: this device, the devices found, and the notices of
// their changes.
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

// DeviceStatus.type of a device-change notice.
constexpr int statusOffline = 0;
constexpr int statusOnline = 1;
constexpr int statusChanged = 2;
constexpr int maxAbilitiesPerSession = 32;
constexpr int maxActionLength = 128;
constexpr int maxConcurrentVerifications = 32;
constexpr qint64 queueFullLogIntervalMs = 1000;

void logSoftBus(const QString& text)
{
    KxLoggerLite::writeInfo(L"service.softbus", text.toStdWString());
}

quint64 nowMs()
{
    return quint64(QDateTime::currentMSecsSinceEpoch());
}

QString textOf(int code)
{
    switch (code) {
    case KSoftBusService::Ok:
        return QStringLiteral("ok");
    case KSoftBusService::UnknownOperation:
        return QStringLiteral("unknown operation");
    case KSoftBusService::BodyUnreadable:
        return QStringLiteral("request body does not read");
    case KSoftBusService::FileTasksUnsupported:
        return QStringLiteral("file tasks are not supported");
    case KSoftBusService::NoSuchDevice:
        return QStringLiteral("no such device");
    case KSoftBusService::NotThisDevice:
        return QStringLiteral("not this device");
    case KSoftBusService::LimitReached:
        return QStringLiteral("limit reached");
    case KSoftBusService::DiscoveryOff:
        return QStringLiteral("discovery is off");
    case KSoftBusService::NotVouched:
        return QStringLiteral("not vouched");
    }
    return QStringLiteral("failed");
}

template<typename Data>
std::string response(int code, const Data& data = Data())
{
    DeviceResponse<Data> reply;
    reply.code = code;
    reply.msg = textOf(code);
    reply.data = data;
    return writeToText(reply);
}

LastModifiedTime modified(quint64 ms)
{
    LastModifiedTime time;
    time.last_modified_time = ms;
    return time;
}

} // namespace

void KSoftBusService::isDeviceOnline(const Request& request)
{
    OnlineReply reply;
    reply.online = m_local.isOnline();
    answer(request, Ok, writeToText(reply));
}

void KSoftBusService::appendDeviceAbility(const Request& request)
{
    Ability ability;
    if (!readFromText(request.body, ability) || ability.action.isEmpty()
        || ability.action.size() > maxActionLength) {
        answer(request, BodyUnreadable, response<LastModifiedTime>(BodyUnreadable));
        return;
    }
    if (m_local.abilityCount(request.session) >= maxAbilitiesPerSession) {
        logSoftBus(QStringLiteral("session %1 has %2 abilities already, refused")
                       .arg(request.session)
                       .arg(maxAbilitiesPerSession));
        answer(request, LimitReached, response<LastModifiedTime>(LimitReached));
        return;
    }
    if (m_local.appendAbility(request.session, ability, nowMs()))
        localChanged({ QStringLiteral("ability_info") });
    answer(request, Ok, response(Ok, modified(m_local.lastModifiedTime())));
}

void KSoftBusService::getDeviceInfoList(const Request& request)
{
    Json::Value body;
    int status = -1;
    if (!JsonFields::parseObject(request.body, body)) {
        answer(request, BodyUnreadable, response<DeviceInfoList>(BodyUnreadable));
        return;
    }
    JsonFields::asInt(body["status"], status);
    DeviceInfoList list;
    for (const DeviceInfo& device : m_devices.devices(status)) {
        if (isListed(device.identify_info.device_id))
            list.devices.append(device);
    }
    answer(request, Ok, response(Ok, list));
}

void KSoftBusService::getDeviceInfo(const Request& request)
{
    DeviceKey key;
    if (!readFromText(request.body, key)) {
        answer(request, BodyUnreadable, response<DeviceInfo>(BodyUnreadable));
        return;
    }
    if (key.device_id == m_local.deviceId()) {
        answer(request, Ok, response(Ok, m_local.info()));
        return;
    }
    const KDeviceTable::Entry* entry = m_devices.find(key.device_id);
    if (!entry || !isListed(key.device_id)) {
        answer(request, NoSuchDevice, response<DeviceInfo>(NoSuchDevice));
        return;
    }
    answer(request, Ok, response(Ok, entry->info));
}

void KSoftBusService::getCurrentDeviceInfo(const Request& request)
{
    answer(request, Ok, response(Ok, m_local.info()));
}

void KSoftBusService::renameDevice(const Request& request)
{
    DeviceNameRequest rename;
    if (!readFromText(request.body, rename) || rename.name.trimmed().isEmpty()
        || rename.name.size() > KLocalDevice::maxNameLength) {
        answer(request, BodyUnreadable, response<LastModifiedTime>(BodyUnreadable));
        return;
    }
    if (rename.device.device_id != m_local.deviceId()) {
        answer(request, NotThisDevice, response<LastModifiedTime>(NotThisDevice));
        return;
    }
    if (rename.name != m_local.name()) {
        m_local.setName(rename.name, nowMs());
        localChanged({ QStringLiteral("identify_info") });
    }
    answer(request, Ok, response(Ok, modified(m_local.lastModifiedTime())));
}

void KSoftBusService::deleteDeviceInfo(const Request& request)
{
    DeviceKey key;
    if (!readFromText(request.body, key)) {
        answer(request, BodyUnreadable, response<LastModifiedTime>(BodyUnreadable));
        return;
    }
    if (key.device_id == m_local.deviceId()) {
        answer(request, NotThisDevice, response<LastModifiedTime>(NotThisDevice));
        return;
    }
    const KDeviceTable::Entry* entry = m_devices.find(key.device_id);
    if (!entry) {
        answer(request, NoSuchDevice, response<LastModifiedTime>(NoSuchDevice));
        return;
    }
    hideDevice(key.device_id);
    m_devices.remove(key.device_id);
    answer(request, Ok, response(Ok, modified(nowMs())));
}

void KSoftBusService::localChanged(const QStringList& keys)
{
    saveSettings();
    m_links.setLocalDevice(JsonFields::toJsonValue(m_local.info()));
    m_links.announceChange();
    noticeDevice(m_local.identify(), statusChanged, keys);
}

void KSoftBusService::noticeDevice(const DeviceIdentify& device, int type, const QStringList& keys)
{
    DeviceStatus status;
    status.identify_info = device;
    status.type = type;
    status.update_keys = keys;
    NoticeStatus notice;
    notice.devices = { status };
    raiseAll(Operation { 1, 3 }, writeToText(notice));
}

void KSoftBusService::onDeviceAnnounced(
    const QString& deviceId, const QHostAddress& address, quint16 peerPort, quint64 generation)
{
    if (!m_local.isOnline() || deviceId == m_local.deviceId())
        return;
    if (m_devices.isCurrent(deviceId, address, peerPort, generation)) {
        // Discovery may have forgotten it meanwhile and heard of it again as unverified.
        Q_EMIT deviceVerified(deviceId);
        return;
    }
    // Discovery tells of a device only when it is new or changed, so an announcement that
    // cannot be tried now waits for its turn; only the latest one of a device is kept.
    queueVerification(deviceId, { address, peerPort, generation });
    startWaitingVerifications();
}

void KSoftBusService::queueVerification(const QString& deviceId, const Announcement& announcement)
{
    if (!m_waitingVerification.contains(deviceId)) {
        const auto fromThere = std::count_if(m_waitingVerification.cbegin(),
            m_waitingVerification.cend(), [&announcement](const Announcement& waiting) {
                return waiting.address == announcement.address;
            });
        if (m_waitingVerification.size() >= m_config.maxUnverified
            || fromThere >= m_config.maxUnverifiedPerAddress) {
            const qint64 now = qint64(nowMs());
            if (now - m_queueFullLoggedMs >= queueFullLogIntervalMs) {
                m_queueFullLoggedMs = now;
                logSoftBus(QStringLiteral("%1 devices wait to be verified (%2 from %3), %4 not "
                                          "tried; at most %5 wait, %6 from one address")
                               .arg(m_waitingVerification.size())
                               .arg(fromThere)
                               .arg(announcement.address.toString(), deviceId)
                               .arg(m_config.maxUnverified)
                               .arg(m_config.maxUnverifiedPerAddress));
            }
            return;
        }
        m_waitingOrder.append(deviceId);
    }
    m_waitingVerification.insert(deviceId, announcement);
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
    }
}

int KSoftBusService::waitingIndexToStart() const
{
    // The oldest announcement of the address with the fewest verifications running, a flood
    // from one address waiting its turn behind the others; one whose earlier announcement is
    // still being tried follows it.
    const QHash<QString, int> running = verificationsByAddress();
    int best = -1;
    int bestRunning = m_config.maxUnverifiedPerAddress;
    for (int i = 0; i < m_waitingOrder.size(); ++i) {
        const QString& deviceId = m_waitingOrder.at(i);
        if (m_verifying.contains(deviceId))
            continue;
        const int count = running.value(m_waitingVerification.value(deviceId).address.toString());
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
            ++running[from->toString()];
    }
    return running;
}

void KSoftBusService::startVerification(const QString& deviceId, const Announcement& announcement)
{
    if (m_verifyingFrom.size() >= 2 * maxConcurrentVerifications) {
        for (auto it = m_verifyingFrom.begin(); it != m_verifyingFrom.end();)
            it = m_verifying.contains(it.key()) ? std::next(it) : m_verifyingFrom.erase(it);
    }
    m_verifyingFrom.insert(deviceId, announcement.address);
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
        [self, deviceId, announcement](bool answered, const Json::Value& peerDevice) {
            if (!self)
                return;
            self->m_verifying.remove(deviceId);
            DeviceInfo hello;
            if (answered && hello.read(peerDevice) && hello.status == statusOnline) {
                logSoftBus(QStringLiteral("device %1 announced from %2 but still answers where it "
                                          "was verified; kept there")
                               .arg(deviceId, announcement.address.toString()));
                self->startWaitingVerifications();
                return;
            }
            self->tryAnnouncedAddress(deviceId, announcement);
        });
}

void KSoftBusService::tryAnnouncedAddress(const QString& deviceId, const Announcement& announcement)
{
    const QHostAddress address = announcement.address;
    const quint16 peerPort = announcement.peerPort;
    const quint64 generation = announcement.generation;
    m_verifying.insert(deviceId);
    QPointer<KSoftBusService> self(this);
    m_links.verify(deviceId, address, peerPort, m_config.verifyTimeoutMs,
        [self, deviceId, address, peerPort, generation](bool ok, const Json::Value& peerDevice) {
            if (self)
                self->verified(deviceId, address, peerPort, generation, ok, peerDevice);
        });
}

void KSoftBusService::verified(const QString& deviceId, const QHostAddress& address,
    quint16 peerPort, quint64 generation, bool ok, const Json::Value& peerDevice)
{
    m_verifying.remove(deviceId);
    applyVerification(deviceId, address, peerPort, generation, ok, peerDevice);
    startWaitingVerifications();
}

void KSoftBusService::applyVerification(const QString& deviceId, const QHostAddress& address,
    quint16 peerPort, quint64 generation, bool ok, const Json::Value& peerDevice)
{
    if (!ok) {
        logSoftBus(QStringLiteral("device %1 at %2 port %3 not verified")
                       .arg(deviceId, address.toString())
                       .arg(peerPort));
        return;
    }
    if (!m_local.isOnline())
        return;
    DeviceInfo hello;
    hello.read(peerDevice);
    QStringList keys;
    const KDeviceTable::Change change
        = m_devices.verified(deviceId, address, peerPort, generation, hello, &keys);
    if (change == KDeviceTable::Change::Refused) {
        logSoftBus(QStringLiteral("device table full (%1 devices), %2 not added")
                       .arg(m_config.maxDevices)
                       .arg(deviceId));
        return;
    }
    const DeviceInfo info = m_devices.find(deviceId)->info;
    const bool listed = isListed(deviceId);
    if (listed && !m_shown.contains(deviceId)) {
        m_shown.insert(deviceId);
        logSoftBus(QStringLiteral("device %1 online at %2").arg(deviceId, address.toString()));
        noticeDevice(info.identify_info, statusOnline, { QStringLiteral("status") });
        reportToSearches(info, 1);
    } else if (listed && change == KDeviceTable::Change::Updated) {
        noticeDevice(info.identify_info, statusChanged, keys);
        reportToSearches(info, 1);
    } else if (!listed && m_shown.contains(deviceId)) {
        hideDevice(deviceId);
    } else if (!listed && change != KDeviceTable::Change::None) {
        logSoftBus(QStringLiteral("device %1 at %2 not listed: the cloud does not vouch for it")
                       .arg(deviceId, address.toString()));
    }
    // Only a device that may be listed keeps a place in discovery's table, and messages held
    // for a device go to it only while it is the one they were meant for.
    if (listed) {
        Q_EMIT deviceVerified(deviceId);
        flushOutbox(deviceId);
    }
}

void KSoftBusService::onDeviceLost(const QString& deviceId)
{
    // Datagrams are not signed: anyone on the LAN can say bye in another device's name. A
    // device we verified goes offline only when it no longer answers at the address we
    // verified.
    const KDeviceTable::Entry* entry = m_devices.find(deviceId);
    if (!entry || !entry->online || m_confirmingLoss.contains(deviceId))
        return;
    if (m_confirmingLoss.size() >= maxConcurrentVerifications) {
        setDeviceOffline(deviceId);
        return;
    }
    m_confirmingLoss.insert(deviceId);
    QPointer<KSoftBusService> self(this);
    // Its hello tells whether it is still on the bus: one that switched discovery off answers,
    // but as offline.
    m_links.verify(deviceId, entry->address, entry->peerPort, m_config.lossCheckTimeoutMs,
        [self, deviceId](bool answered, const Json::Value& peerDevice) {
            if (!self)
                return;
            self->m_confirmingLoss.remove(deviceId);
            DeviceInfo hello;
            if (!answered || !hello.read(peerDevice) || hello.status != statusOnline) {
                self->setDeviceOffline(deviceId);
                return;
            }
            logSoftBus(
                QStringLiteral("device %1 was said to be gone but still answers; kept online")
                    .arg(deviceId));
        });
}

void KSoftBusService::setDeviceOffline(const QString& deviceId)
{
    if (!m_devices.setOffline(deviceId))
        return;
    logSoftBus(QStringLiteral("device %1 offline").arg(deviceId));
    hideDevice(deviceId);
}

void KSoftBusService::hideDevice(const QString& deviceId)
{
    const KDeviceTable::Entry* entry = m_devices.find(deviceId);
    if (!entry || !m_shown.remove(deviceId))
        return;
    DeviceInfo info = entry->info;
    info.status = 0;
    noticeDevice(info.identify_info, statusOffline, { QStringLiteral("status") });
    reportToSearches(info, 0);
}

bool KSoftBusService::isListed(const QString& deviceId) const
{
    return m_devices.find(deviceId) && (!m_config.requireVouched || m_links.isVouched(deviceId));
}

void KSoftBusService::onPeerHello(
    const QString& peerDeviceId, const QHostAddress& from, const Json::Value& peerDevice)
{
    // Only a device we reached ourselves is listed; an inbound hello refreshes what we know of
    // one (its name may have changed) but adds none: its claimed port was never tried.
    const KDeviceTable::Entry* entry = m_devices.find(peerDeviceId);
    if (!entry || !entry->online || entry->address != from || m_verifying.contains(peerDeviceId))
        return;
    verified(peerDeviceId, entry->address, entry->peerPort, entry->generation, true, peerDevice);
}

void KSoftBusService::reportToSearches(const DeviceInfo& device, int state)
{
    for (quint64 session : m_searches.sessions()) {
        for (const KDeviceSearches::Search& search : m_searches.searchesOf(session))
            raise(session, Operation { 7, 4 }, Ok,
                writeToText(KDeviceSearches::result(search, device, state)));
    }
}
