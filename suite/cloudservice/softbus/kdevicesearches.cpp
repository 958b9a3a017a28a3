/*
 * Keeps a bounded list of searches per session, oldest first, and builds the records that report
 * on them. New and resumed searches both enter through keep(), which enforces the bound. The two
 * record builders are static and read no stored state, so a caller pairs searchesOf() with
 * result() itself.
 */
#include "cloudservice/softbus/kdevicesearches.h"

using SoftBus::Protocol::DeviceInfo;
using SoftBus::Protocol::DiscoverServiceInfoResult;

KDeviceSearches::KDeviceSearches(int maxPerSession)
    : m_maxPerSession(maxPerSession)
{ }

quint64 KDeviceSearches::start(quint64 session, const QString& name)
{
    // Ids stay below 2^53, so that pages holding them as JSON numbers see them exactly.
    const quint64 id = m_nextId;
    // The id after 2^53 - 1 is 1, so start() does not hand out 0, the id that switched() puts in
    // records belonging to no search.
    m_nextId = m_nextId >= (quint64(1) << 53) - 1 ? 1 : m_nextId + 1;
    keep(session, Search { id, name });
    return id;
}

void KDeviceSearches::resume(quint64 session, quint64 id, const QString& name)
{
    QList<Search>& own = m_searches[session];
    for (int i = 0; i < own.size(); ++i) {
        if (own.at(i).id == id) {
            // Renaming in place keeps the search's position, and so its turn to be dropped.
            own[i].name = name;
            return;
        }
    }
    keep(session, Search { id, name });
}

void KDeviceSearches::keep(quint64 session, const Search& search)
{
    QList<Search>& own = m_searches[session];
    // Room is made before appending: with a limit of 2 and searches 5 and 6 held, adding 7 drops 5
    // and leaves 6, 7.
    while (own.size() >= m_maxPerSession)
        own.removeFirst();
    own.append(search);
}

void KDeviceSearches::endSession(quint64 session)
{
    m_searches.erase(session);
}

QList<KDeviceSearches::Search> KDeviceSearches::searchesOf(quint64 session) const
{
    // Looking up with find() keeps a query from creating an empty list for an unknown session.
    const auto it = m_searches.find(session);
    return it == m_searches.end() ? QList<Search>() : it->second;
}

QList<quint64> KDeviceSearches::sessions() const
{
    QList<quint64> list;
    for (const auto& [session, own] : m_searches) {
        if (!own.isEmpty())
            list.append(session);
    }
    return list;
}

DiscoverServiceInfoResult KDeviceSearches::result(
    const Search& search, const DeviceInfo& device, int state)
{
    DiscoverServiceInfoResult result;
    result.name = search.name;
    result.ip = device.net_info.ip;
    result.port = device.net_info.port;
    result.device = device;
    result.state = state;
    result.id = search.id;
    result.operation = 0;
    return result;
}

DiscoverServiceInfoResult KDeviceSearches::switched(
    const QString& name, const DeviceInfo& self, bool on)
{
    DiscoverServiceInfoResult result;
    result.name = name;
    result.ip = self.net_info.ip;
    result.port = self.net_info.port;
    result.device = self;
    result.state = on ? 1 : 0;
    result.id = 0;
    result.operation = on ? 2 : 3;
    return result;
}
