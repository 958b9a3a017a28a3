/*
 * Keeps one size-limited record per device id, together with the address, port and generation it
 * was last verified at. A verified device is added or refreshed as online; going offline only
 * marks its record, which stays until it is removed or a new device needs the room. The online
 * flag and the record's status change together, so both views agree. Lookups hand out pointers
 * into the table, which must not be used after their entry is erased.
 */
#include "cloudservice/softbus/kdevicetable.h"

#include "softbus/protocol/jsonfields.h"

using SoftBus::Protocol::DeviceInfo;

namespace {

// Compares top-level keys only, so a new device name is reported as identify_info. A key found
// only in the earlier record is not reported.
QStringList changedKeys(const DeviceInfo& before, const DeviceInfo& after)
{
    using SoftBus::Protocol::JsonFields::toJsonValue;
    const Json::Value a = toJsonValue(before);
    const Json::Value b = toJsonValue(after);
    QStringList keys;
    for (const std::string& key : b.getMemberNames()) {
        if (a[key] != b[key])
            keys << QString::fromStdString(key);
    }
    return keys;
}

// What one device record may hold, whatever its hello said: names as long as a rename allows,
// a small ext, and a bounded list of abilities, so that a thousand peers cost little memory.
constexpr int maxTextLength = 128;
constexpr int maxExtLength = 2048;
constexpr int maxAbilities = 64;

void cap(QString& text)
{
    if (text.size() > maxTextLength)
        text.truncate(maxTextLength);
}

DeviceInfo capped(DeviceInfo info)
{
    cap(info.identify_info.app_id);
    cap(info.identify_info.user_id);
    cap(info.identify_info.device_name);
    cap(info.client_info.version);
    cap(info.client_info.channel);
    cap(info.client_info.type);
    cap(info.additional_info.roaming_device_id);
    cap(info.os_info.type);
    cap(info.os_info.level);
    cap(info.os_info.brand);
    // Dropped whole, not cut: JSON text cut short would no longer parse.
    if (info.ext.size() > maxExtLength)
        info.ext.clear();
    QList<SoftBus::Protocol::Ability> abilities;
    for (const SoftBus::Protocol::Ability& ability : qAsConst(info.ability_info)) {
        if (abilities.size() >= maxAbilities)
            break;
        // An overlong action is left out, since a shortened one would name something else. Skipped
        // abilities do not count towards the 64.
        if (!ability.action.isEmpty() && ability.action.size() <= maxTextLength)
            abilities.append(ability);
    }
    info.ability_info = abilities;
    return info;
}

} // namespace

KDeviceTable::KDeviceTable(int maxDevices)
    : m_maxDevices(maxDevices)
{ }

KDeviceTable::Change KDeviceTable::verified(const QString& deviceId, const QHostAddress& address,
    quint16 peerPort, quint64 generation, const DeviceInfo& hello, QStringList* updatedKeys)
{
    // Capped before the comparison below, so a peer repeating a 200-character name matches its
    // stored 128 characters and causes no update.
    DeviceInfo info = capped(hello);
    // What the peer says of its own address is not trusted: we reached it here.
    info.identify_info.device_id = deviceId;
    info.net_info.type = QStringLiteral("lan");
    info.net_info.ip = address.toString();
    info.net_info.port = peerPort;
    info.net_info.ports = { peerPort };
    info.status = 1;
    auto it = m_entries.find(deviceId);
    if (it == m_entries.end()) {
        // Only a new device can be refused; a known one is refreshed even when the table is full.
        // Nothing is evicted while there is room.
        if (size() >= m_maxDevices && !evictOffline())
            return Change::Refused;
        m_entries.emplace(deviceId, Entry { info, address, peerPort, generation, true });
        return Change::Added;
    }
    Entry& entry = it->second;
    const bool wasOnline = entry.online;
    // Taken before the entry is overwritten. The generation is not part of the record, so a new
    // one alone gives Change::None, yet it is stored.
    const QStringList keys = changedKeys(entry.info, info);
    entry = Entry { info, address, peerPort, generation, true };
    if (updatedKeys)
        *updatedKeys = keys;
    // A returning device differs at least in status, 0 before and 1 now, so this must come before
    // the check for Updated.
    if (!wasOnline)
        return Change::Online;
    return keys.isEmpty() ? Change::None : Change::Updated;
}

// Erases the first offline entry the iteration meets, not the one offline longest; false means
// every device is online.
bool KDeviceTable::evictOffline()
{
    // A device long gone makes room for one that is here now.
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (!it->second.online) {
            m_entries.erase(it);
            return true;
        }
    }
    return false;
}

// True only when an online device goes offline, so a repeated call reports nothing new.
bool KDeviceTable::setOffline(const QString& deviceId)
{
    auto it = m_entries.find(deviceId);
    if (it == m_entries.end() || !it->second.online)
        return false;
    it->second.online = false;
    it->second.info.status = 0;
    return true;
}

bool KDeviceTable::remove(const QString& deviceId)
{
    return m_entries.erase(deviceId) > 0;
}

void KDeviceTable::setAllOffline(QStringList* wentOffline)
{
    for (auto& [id, entry] : m_entries) {
        // Must be read before the flag is cleared: only devices that were online are listed.
        if (entry.online && wentOffline)
            wentOffline->append(id);
        entry.online = false;
        entry.info.status = 0;
    }
}

const KDeviceTable::Entry* KDeviceTable::find(const QString& deviceId) const
{
    const auto it = m_entries.find(deviceId);
    return it == m_entries.end() ? nullptr : &it->second;
}

// Guards against late answers: one from generation 3 is not current once the entry holds 4, even
// at the same address and port.
bool KDeviceTable::isCurrent(
    const QString& deviceId, const QHostAddress& address, quint16 port, quint64 generation) const
{
    const Entry* entry = find(deviceId);
    return entry && entry->online && entry->address == address && entry->peerPort == port
        && entry->generation == generation;
}

// Status 1 selects online devices and 0 offline ones; any other value lists both.
QList<DeviceInfo> KDeviceTable::devices(int status) const
{
    QList<DeviceInfo> list;
    for (const auto& [id, entry] : m_entries) {
        Q_UNUSED(id)
        if ((status == 1 && !entry.online) || (status == 0 && entry.online))
            continue;
        list.append(entry.info);
    }
    return list;
}

QList<const KDeviceTable::Entry*> KDeviceTable::onlineEntries() const
{
    QList<const Entry*> list;
    for (const auto& [id, entry] : m_entries) {
        Q_UNUSED(id)
        if (entry.online)
            list.append(&entry);
    }
    return list;
}
