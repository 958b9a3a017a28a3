/*
 * Holds this device's identity, its times and the abilities each session contributed, and
 * assembles protocol records from them on request. The visible ability list is never stored: it is
 * merged from all sessions whenever needed. Changes to abilities take that merged list before and
 * after, and move the modification time only if the two differ.
 */
#include "cloudservice/softbus/klocaldevice.h"

#include <QSysInfo>

#include <algorithm>

using SoftBus::Protocol::Ability;
using SoftBus::Protocol::DeviceIdentify;
using SoftBus::Protocol::DeviceInfo;

KLocalDevice::KLocalDevice(
    const QString& deviceId, const QString& name, quint16 peerPort, const QString& ip)
    : m_deviceId(deviceId)
    , m_name(name.left(maxNameLength))
    , m_peerPort(peerPort)
    , m_ip(ip)
{ }

void KLocalDevice::setName(const QString& name, quint64 nowMs)
{
    // The name is cut to maxNameLength UTF-16 units, as in the constructor, and the time moves
    // even if the name is the same.
    m_name = name.left(maxNameLength);
    m_lastModifiedTime = nowMs;
}

void KLocalDevice::setUserId(const QString& userId, quint64 nowMs)
{
    m_userId = userId;
    m_lastModifiedTime = nowMs;
}

void KLocalDevice::setTimes(quint64 registerTime, quint64 lastModifiedTime)
{
    m_registerTime = registerTime;
    m_lastModifiedTime = lastModifiedTime;
}

bool KLocalDevice::appendAbility(quint64 session, const Ability& ability, quint64 nowMs)
{
    // The merged list must be taken before the session's own list is edited, or touch() would have
    // nothing to compare with.
    const QList<Ability> before = abilities();
    QList<Ability>& own = m_abilities[session];
    for (int i = 0; i < own.size(); ++i) {
        if (own.at(i).action == ability.action) {
            // A repeated action is removed and appended again, so it moves to the end of the
            // session's list and stays unique within it.
            own.removeAt(i);
            break;
        }
    }
    own.append(ability);
    return touch(before, nowMs);
}

bool KLocalDevice::removeSession(quint64 session, quint64 nowMs)
{
    const QList<Ability> before = abilities();
    if (m_abilities.erase(session) == 0)
        return false;
    // The session is gone by now even if this returns false: when sessions 1 and 2 both offer only
    // action A at version 1, removing 2 leaves the merged list as it was.
    return touch(before, nowMs);
}

bool KLocalDevice::touch(const QList<Ability>& before, quint64 nowMs)
{
    const QList<Ability> after = abilities();
    // The sizes are compared first because this form of std::equal would read past the end of a
    // shorter second list. Entries are compared by position, so a new order counts as a change;
    // only action and version are looked at.
    const bool changed = before.size() != after.size()
        || !std::equal(
            before.begin(), before.end(), after.begin(), [](const Ability& a, const Ability& b) {
                return a.action == b.action && a.version == b.version;
            });
    if (changed)
        m_lastModifiedTime = nowMs;
    return changed;
}

int KLocalDevice::abilityCount(quint64 session) const
{
    const auto it = m_abilities.find(session);
    // Counts the session's own abilities, including those a later session's version hides in the
    // merged list.
    return it == m_abilities.end() ? 0 : it->second.size();
}

QList<Ability> KLocalDevice::abilities() const
{
    // Sessions in the order they were opened, each session's abilities in its own order; a
    // later session's version of an action replaces an earlier one in place.
    QList<Ability> all;
    // The map walks sessions by ascending number. If session 1 has A version 1 and B version 1,
    // and session 2 has A version 2, the result is A version 2, then B version 1.
    for (const auto& [session, own] : m_abilities) {
        Q_UNUSED(session)
        for (const Ability& ability : own) {
            auto it = std::find_if(all.begin(), all.end(),
                [&](const Ability& known) { return known.action == ability.action; });
            if (it == all.end())
                all.append(ability);
            else
                *it = ability;
        }
    }
    return all;
}

DeviceIdentify KLocalDevice::identify() const
{
    DeviceIdentify identify;
    identify.app_id = QStringLiteral("zavoffice");
    identify.user_id = m_userId;
    identify.device_id = m_deviceId;
    identify.device_name = m_name;
    return identify;
}

DeviceInfo KLocalDevice::info() const
{
    // Each call builds a fresh snapshot, so a record returned earlier does not follow later
    // changes to the name, abilities or online state.
    DeviceInfo info;
    info.identify_info = identify();
    info.ability_info = abilities();
    info.client_info.version = QStringLiteral("1.0");
    info.client_info.channel = QStringLiteral("linux");
    info.client_info.type = QStringLiteral("pc");
    info.os_info.type = QStringLiteral("linux");
    info.os_info.level = QSysInfo::kernelVersion();
    info.os_info.brand = QSysInfo::prettyProductName();
    info.net_info.type = QStringLiteral("lan");
    info.net_info.ip = m_ip;
    info.net_info.port = m_peerPort;
    info.net_info.ports = { m_peerPort };
    info.status = m_online ? 1 : 0;
    info.register_time = m_registerTime;
    info.last_modified_time = m_lastModifiedTime;
    return info;
}
