#pragma once

#include "softbus/protocol/devicerecords.h"

#include <QHash>
#include <QString>

#include <map>

// This computer as the soft bus shows it: its identity, name, abilities and the DeviceInfo
// built from them. Abilities belong to the sessions that appended them and go with them.
class KLocalDevice
{
public:
    static constexpr int maxNameLength = 128;

    KLocalDevice(const QString& deviceId, const QString& name, quint16 peerPort, const QString& ip);

    QString deviceId() const { return m_deviceId; }
    QString name() const { return m_name; }
    void setName(const QString& name, quint64 nowMs);
    QString userId() const { return m_userId; }
    void setUserId(const QString& userId, quint64 nowMs);
    bool isOnline() const { return m_online; }
    void setOnline(bool online) { m_online = online; }
    void setTimes(quint64 registerTime, quint64 lastModifiedTime);
    quint64 registerTime() const { return m_registerTime; }
    quint64 lastModifiedTime() const { return m_lastModifiedTime; }

    // False when the union of abilities did not change.
    bool appendAbility(quint64 session, const SoftBus::Protocol::Ability& ability, quint64 nowMs);
    bool removeSession(quint64 session, quint64 nowMs);
    int abilityCount(quint64 session) const;

    SoftBus::Protocol::DeviceIdentify identify() const;
    SoftBus::Protocol::DeviceInfo info() const;

private:
    QList<SoftBus::Protocol::Ability> abilities() const;
    // Sets the modification time when the union differs from before; says whether it does.
    bool touch(const QList<SoftBus::Protocol::Ability>& before, quint64 nowMs);

    QString m_deviceId;
    QString m_name;
    QString m_userId;
    quint16 m_peerPort;
    QString m_ip;
    bool m_online = false;
    quint64 m_registerTime = 0;
    quint64 m_lastModifiedTime = 0;
    // Per session, by action, in the order appended; the last version of an action wins.
    std::map<quint64, QList<SoftBus::Protocol::Ability>> m_abilities;
};
