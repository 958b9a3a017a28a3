#pragma once

#include "softbus/protocol/transferrecords.h"

#include <QList>
#include <QString>

#include <map>

// The device searches of the sessions. A search has an id (from 1, per service) and the
// service name it was started under; its results are DiscoverServiceInfoResult records with
// operation 0, state 1 for a device found and 0 for one lost.
class KDeviceSearches
{
public:
    struct Search
    {
        quint64 id = 0;
        QString name;
    };

    explicit KDeviceSearches(int maxPerSession);

    // A new search; the session's oldest goes when it already has the most it may keep.
    quint64 start(quint64 session, const QString& name);
    // Continues the session's search with that id, or takes the id up again when the session
    // does not know it (its search was started before this service restarted).
    void resume(quint64 session, quint64 id, const QString& name);
    void endSession(quint64 session);
    QList<Search> searchesOf(quint64 session) const;
    QList<quint64> sessions() const;

    static SoftBus::Protocol::DiscoverServiceInfoResult result(
        const Search& search, const SoftBus::Protocol::DeviceInfo& device, int state);
    // Discovery switched on (operation 2) or off (operation 3): no search, this device.
    static SoftBus::Protocol::DiscoverServiceInfoResult switched(
        const QString& name, const SoftBus::Protocol::DeviceInfo& self, bool on);

private:
    void keep(quint64 session, const Search& search);

    int m_maxPerSession;
    quint64 m_nextId = 1;
    std::map<quint64, QList<Search>> m_searches;
};
