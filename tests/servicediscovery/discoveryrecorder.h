/*
 * Collects the signals of a discovery object from the moment of construction, so it has to be
 * created before the signals a test wants to see. Each list keeps its own order, but not whether a
 * loss came before an announcement.
 */
#pragma once

#include "cloudservice/discovery/klandiscovery.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

// Everything one discovery object signalled, in order.
class DiscoveryRecorder
{
public:
    struct Announcement
    {
        QString deviceId;
        QHostAddress address;
        quint16 peerPort = 0;
        quint64 generation = 0;
    };

    explicit DiscoveryRecorder(KLanDiscovery& discovery);

    QList<Announcement> announced() const { return m_announced; }
    QStringList lost() const { return m_lost; }
    QList<Announcement> announcementsOf(const QString& deviceId) const;
    QStringList announcedIds() const;
    int lostCount(const QString& deviceId) const { return m_lost.count(deviceId); }

private:
    QList<Announcement> m_announced;
    QStringList m_lost;
};
