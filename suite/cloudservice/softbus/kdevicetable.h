#pragma once

#include "softbus/protocol/devicerecords.h"

#include <QHostAddress>
#include <QList>
#include <QString>

#include <map>

// The devices this service has found: announced on the LAN and then verified over TLS. Each
// keeps the DeviceInfo of its hello, with net_info set from the address we reached and the
// peer port; it is online while discovery keeps seeing it. Bounded.
class KDeviceTable
{
public:
    struct Entry
    {
        SoftBus::Protocol::DeviceInfo info;
        QHostAddress address;
        quint16 peerPort = 0;
        quint64 generation = 0;
        bool online = false;
    };
    enum class Change { None, Added, Online, Updated, Refused };

    explicit KDeviceTable(int maxDevices);

    // A verified hello. Added: a device we did not know; Online: known and offline before;
    // Updated: its info changed; Refused: the table is full of online
    // devices (an offline one makes room).
    Change verified(const QString& deviceId, const QHostAddress& address, quint16 peerPort,
        quint64 generation, const SoftBus::Protocol::DeviceInfo& hello,
        QStringList* updatedKeys = nullptr);
    // False when it was not online.
    bool setOffline(const QString& deviceId);
    bool remove(const QString& deviceId);
    void setAllOffline(QStringList* wentOffline);

    const Entry* find(const QString& deviceId) const;
    // Announced as it is known: same address, port and generation and online.
    bool isCurrent(const QString& deviceId, const QHostAddress& address, quint16 port,
        quint64 generation) const;
    // status 1: the online ones; 0: the offline ones; anything else: all.
    QList<SoftBus::Protocol::DeviceInfo> devices(int status) const;
    QList<const Entry*> onlineEntries() const;
    int size() const { return int(m_entries.size()); }

private:
    bool evictOffline();

    int m_maxDevices;
    std::map<QString, Entry> m_entries;
};
