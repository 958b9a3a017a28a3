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
// Counted per session, not per device; a session already holding 32 is refused before its new
// ability is looked at.
constexpr int maxAbilitiesPerSession = 32;
constexpr int maxActionLength = 128;
constexpr int maxConcurrentLossChecks = 32;

void logSoftBus(const QString& text)
{
    KxLoggerLite::writeInfo(L"service.softbus", text.toStdWString());
}

// Wall-clock time, used for the modified times sent to callers. The verification queue runs on
// queueNowMs() instead, which counts elapsed time and does not jump when the clock is set.
quint64 nowMs()
{
    return quint64(QDateTime::currentMSecsSinceEpoch());
}

// A code without a case here still gets a text, "failed".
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

// On failure the data is left default-built, so the caller still gets the same reply shape. Data
// cannot be deduced from a default argument, which is why the error paths name it, as in
// response<DeviceInfo>(NoSuchDevice).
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

// Answers with the bare OnlineReply, without the code and msg that response() wraps around the
// other replies here.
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
    // The return value decides whether the change is saved and announced. The caller gets Ok
    // either way, with the modified time as it stands afterwards.
    if (m_local.appendAbility(request.session, ability, nowMs()))
        localChanged({ QStringLiteral("ability_info") });
    answer(request, Ok, response(Ok, modified(m_local.lastModifiedTime())));
}

void KSoftBusService::getDeviceInfoList(const Request& request)
{
    Json::Value body;
    // Stays -1 if asInt() leaves it untouched, so a request without a status still passes a
    // defined value to devices().
    int status = -1;
    if (!JsonFields::parseObject(request.body, body)) {
        answer(request, BodyUnreadable, response<DeviceInfoList>(BodyUnreadable));
        return;
    }
    JsonFields::asInt(body["status"], status);
    DeviceInfoList list;
    for (const DeviceInfo& device : m_devices.devices(status)) {
        // Devices the cloud must vouch for but does not are left out silently; a list that ends up
        // empty is still answered with Ok.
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
    // Answered from m_local before the table is searched, so this device needs no entry and no
    // vouching.
    if (key.device_id == m_local.deviceId()) {
        answer(request, Ok, response(Ok, m_local.info()));
        return;
    }
    const KDeviceTable::Entry* entry = m_devices.find(key.device_id);
    // A device in the table that may not be listed gets the same answer as one that is not there.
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
    // Trimming serves the blank test alone: "   " is refused, but " Desk " is kept with its
    // spaces, and they count towards the length.
    if (!readFromText(request.body, rename) || rename.name.trimmed().isEmpty()
        || rename.name.size() > KLocalDevice::maxNameLength) {
        answer(request, BodyUnreadable, response<LastModifiedTime>(BodyUnreadable));
        return;
    }
    if (rename.device.device_id != m_local.deviceId()) {
        answer(request, NotThisDevice, response<LastModifiedTime>(NotThisDevice));
        return;
    }
    // Sending the current name again is a success that saves and announces nothing and leaves the
    // modified time as it was.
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
    // Looks in the table without isListed(), so a device that is not shown to sessions can be
    // deleted too.
    const KDeviceTable::Entry* entry = m_devices.find(key.device_id);
    if (!entry) {
        answer(request, NoSuchDevice, response<LastModifiedTime>(NoSuchDevice));
        return;
    }
    // Must come before the removal: hideDevice() reads the entry for its offline notice. With the
    // entry gone it would return early, sessions would hear nothing and the id would stay in
    // m_shown.
    hideDevice(key.device_id);
    m_devices.remove(key.device_id);
    answer(request, Ok, response(Ok, modified(nowMs())));
}

// Follow-up to a change of this device's own data. The links get the new info before
// announceChange(), so that peers who react to the announcement do not meet the old one.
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

// Takes the outcome of a check into the table, then compares isListed() with m_shown, the ids
// sessions were told are online, to choose between an online, a changed, an offline or no notice.
// Reached through verified(), which has already closed the running check.
void KSoftBusService::applyVerification(const QString& deviceId, const QHostAddress& address,
    quint16 peerPort, quint64 generation, bool ok, const Json::Value& peerDevice)
{
    if (!ok) {
        // Anyone can announce devices that do not answer: a line now and then, with a count.
        const bool known = isKnownAt(deviceId, address);
        // The id goes in the text and not in the kind, so a flood of made-up ids shares one limit.
        logLimited(known ? QStringLiteral("known device not verified")
                         : QStringLiteral("unknown device not verified"),
            QStringLiteral("device %1 at %2 port %3 not verified%4")
                .arg(deviceId, address.toString())
                .arg(peerPort)
                .arg(m_retrying.contains(deviceId) ? QStringLiteral(", asked again later")
                                                   : QString()));
        return;
    }
    // Discovery may have been switched off while the check ran; a late answer must not bring the
    // device back online.
    if (!m_local.isOnline())
        return;
    DeviceInfo hello;
    hello.read(peerDevice);
    QStringList keys;
    const KDeviceTable::Change change
        = m_devices.verified(deviceId, address, peerPort, generation, hello, &keys);
    if (change == KDeviceTable::Change::Refused) {
        logLimited(QStringLiteral("device table full"),
            QStringLiteral("device table full (%1 devices), %2 not added")
                .arg(m_config.maxDevices)
                .arg(deviceId));
        return;
    }
    // A copy, taken after the refused case has returned; from here on the code relies on the
    // device having an entry.
    const DeviceInfo info = m_devices.find(deviceId)->info;
    const bool listed = isListed(deviceId);
    // Tests m_shown and not the kind of change: a device verified earlier but vouched for only
    // since then gets its online notice here, even if the table reports no change.
    if (listed && !m_shown.contains(deviceId)) {
        m_shown.insert(deviceId);
        logSoftBus(QStringLiteral("device %1 online at %2").arg(deviceId, address.toString()));
        noticeDevice(info.identify_info, statusOnline, { QStringLiteral("status") });
        reportToSearches(info, 1);
    } else if (listed && change == KDeviceTable::Change::Updated) {
        noticeDevice(info.identify_info, statusChanged, keys);
        reportToSearches(info, 1);
    } else if (!listed && m_shown.contains(deviceId)) {
        // It was shown before but may no longer be listed, so sessions are told it went offline
        // although it has just answered.
        hideDevice(deviceId);
    } else if (!listed && change != KDeviceTable::Change::None) {
        logLimited(QStringLiteral("device not vouched for"),
            QStringLiteral("device %1 at %2 not listed: the cloud does not vouch for it")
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
    // What was announced for it is no longer worth a check.
    forgetAnnouncement(deviceId);
    // Datagrams are not signed: anyone on the LAN can say bye in another device's name. A
    // device we verified goes offline only when it no longer answers at the address we
    // verified.
    const KDeviceTable::Entry* entry = m_devices.find(deviceId);
    // Nothing to do for a device that is unknown or already offline; a repeated report while a
    // check runs does not start a second one.
    if (!entry || !entry->online || m_confirmingLoss.contains(deviceId))
        return;
    if (m_confirmingLoss.size() >= maxConcurrentLossChecks) {
        // With 32 checks already running, the report is taken as it is and the device goes offline
        // without being asked.
        setDeviceOffline(deviceId);
        return;
    }
    m_confirmingLoss.insert(deviceId);
    // The answer can arrive after the service is destroyed; the guarded pointer is then null and
    // the callback does nothing.
    QPointer<KSoftBusService> self(this);
    // Its hello tells whether it is still on the bus: one that switched discovery off answers,
    // but as offline.
    m_links.verify(deviceId, entry->address, entry->peerPort, m_config.lossCheckTimeoutMs,
        [self, deviceId](bool answered, const Json::Value& peerDevice) {
            if (!self)
                return;
            // Cleared whatever the outcome, or later reports about this device would be ignored at
            // the test above.
            self->m_confirmingLoss.remove(deviceId);
            DeviceInfo hello;
            if (!answered || !hello.read(peerDevice) || hello.status != statusOnline) {
                self->setDeviceOffline(deviceId);
                return;
            }
            self->logLimited(QStringLiteral("device said to be gone kept"),
                QStringLiteral("device %1 was said to be gone but still answers; kept online")
                    .arg(deviceId));
        });
}

void KSoftBusService::setDeviceOffline(const QString& deviceId)
{
    // False ends it here, without a log line or notice.
    if (!m_devices.setOffline(deviceId))
        return;
    logSoftBus(QStringLiteral("device %1 offline").arg(deviceId));
    hideDevice(deviceId);
}

void KSoftBusService::hideDevice(const QString& deviceId)
{
    const KDeviceTable::Entry* entry = m_devices.find(deviceId);
    // Removing the id from m_shown doubles as the test: a device sessions were not told about gets
    // no offline notice, and a second call does nothing.
    if (!entry || !m_shown.remove(deviceId))
        return;
    // Changed on a copy, so the table's entry keeps its own status.
    DeviceInfo info = entry->info;
    info.status = 0;
    noticeDevice(info.identify_info, statusOffline, { QStringLiteral("status") });
    reportToSearches(info, 0);
}

// Asks for an entry, online or not. With requireVouched off, every device in the table counts as
// listed.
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
    // A device being checked is skipped because verified() would clear its attempt number, and the
    // running check's answer would then be dropped.
    if (!entry || !entry->online || entry->address != from || m_verifying.contains(peerDeviceId))
        return;
    // Passes the entry's own address, port and generation back, so the hello can renew the
    // device's info but not move it.
    verified(peerDeviceId, entry->address, entry->peerPort, entry->generation, true, peerDevice);
}

// Sends one result per search, so a session with two searches hears of the same device twice.
// State is 1 for a device that is there and 0 for one that is gone.
void KSoftBusService::reportToSearches(const DeviceInfo& device, int state)
{
    for (quint64 session : m_searches.sessions()) {
        for (const KDeviceSearches::Search& search : m_searches.searchesOf(session))
            raise(session, Operation { 7, 4 }, Ok,
                writeToText(KDeviceSearches::result(search, device, state)));
    }
}
