/*
 * Stores the announcements and losses a discovery object signals, and filters them by device for
 * the tests.
 */
#include "discoveryrecorder.h"

// The connections end with the discovery object, not with the recorder, and the lambdas capture
// this. The recorder must therefore stay alive and in place for as long as discovery can signal.
DiscoveryRecorder::DiscoveryRecorder(KLanDiscovery& discovery)
{
    QObject::connect(&discovery, &KLanDiscovery::deviceAnnounced, &discovery,
        [this](const QString& deviceId, const QHostAddress& address, quint16 peerPort,
            quint64 generation) {
            m_announced.append({ deviceId, address, peerPort, generation });
        });
    QObject::connect(&discovery, &KLanDiscovery::deviceLost, &discovery,
        [this](const QString& deviceId) { m_lost.append(deviceId); });
}

QList<DiscoveryRecorder::Announcement> DiscoveryRecorder::announcementsOf(
    const QString& deviceId) const
{
    QList<Announcement> found;
    for (const Announcement& announcement : m_announced) {
        if (announcement.deviceId == deviceId)
            found.append(announcement);
    }
    return found;
}

// Repeats are kept: a device announced twice is listed twice.
QStringList DiscoveryRecorder::announcedIds() const
{
    QStringList ids;
    for (const Announcement& announcement : m_announced)
        ids.append(announcement.deviceId);
    return ids;
}
