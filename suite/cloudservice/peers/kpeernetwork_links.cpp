// Which links the network keeps: one outgoing link per device and address, links nothing uses
// closed after a while, and the least recently used one given up when a new one needs its room.
#include "cloudservice/peers/kpeerlink.h"
#include "cloudservice/peers/kpeernetwork.h"
#include "cloudservice/peers/peerlog.h"

#include <QMetaObject>

#include <algorithm>
#include <vector>

namespace {

QString endpoint(const QHostAddress& address, quint16 port)
{
    return address.toString() + QLatin1Char(':') + QString::number(port);
}

QString describe(const KPeerLink* link)
{
    return endpoint(link->peerAddress(), link->peerPort());
}

// The one nothing happened on for longest, of those the filter lets go.
template<typename Links, typename Filter>
KPeerLink* leastRecentlyUsed(const Links& links, Filter mayGo)
{
    KPeerLink* oldest = nullptr;
    for (KPeerLink* link : links) {
        if (link->isClosed() || !mayGo(link))
            continue;
        if (!oldest || link->msSinceActivity() > oldest->msSinceActivity())
            oldest = link;
    }
    return oldest;
}

} // namespace

KPeerLink* KPeerNetwork::findOutbound(
    const QString& deviceId, const QHostAddress& address, quint16 port) const
{
    const QHostAddress plain = KPeerLink::plainAddress(address);
    for (auto it = m_outbound.constFind(deviceId); it != m_outbound.cend() && it.key() == deviceId;
         ++it) {
        if (it.value()->peerAddress() == plain && it.value()->peerPort() == port)
            return it.value();
    }
    return nullptr;
}

KPeerLink* KPeerNetwork::outboundLink(
    const QString& deviceId, const QHostAddress& address, quint16 port)
{
    if (deviceId.isEmpty() || address.isNull() || port == 0) {
        logPeers(QStringLiteral("refused to connect to ") + endpoint(address, port)
            + QStringLiteral(": no device id, address or port"));
        return nullptr;
    }
    // Each address of a device has a link of its own: what is asked of the one a device left
    // (a restarted service's old port) never ends what is asked of the one it is at now.
    if (KPeerLink* link = findOutbound(deviceId, address, port))
        return link;
    QString refusal;
    if (!makeOutboundRoom(deviceId, &refusal)) {
        logPeers(QStringLiteral("refused to connect to device ") + deviceId + QStringLiteral(" at ")
            + endpoint(address, port) + QStringLiteral(": ") + refusal);
        return nullptr;
    }
    auto* link = connectLink(new KPeerLink(deviceId, address, port, linkSettings(), this));
    m_outbound.insert(deviceId, link);
    // Started from the event loop: a refusal that comes at once must not reach into the request
    // that is being made.
    QMetaObject::invokeMethod(link, &KPeerLink::start, Qt::QueuedConnection);
    return link;
}

bool KPeerNetwork::makeOutboundRoom(const QString& deviceId, QString* refusal)
{
    const QSet<const KPeerLink*> busy = busyLinks();
    const auto unused = [&busy](const KPeerLink* link) {
        return !busy.contains(link);
    };
    if (m_outbound.count(deviceId) >= m_limits.maxOutboundPerDevice) {
        KPeerLink* oldest = leastRecentlyUsed(m_outbound.values(deviceId), unused);
        if (!oldest) {
            *refusal = QStringLiteral("requests wait on each of its %1 other connections")
                           .arg(m_limits.maxOutboundPerDevice);
            return false;
        }
        oldest->close(QStringLiteral("closed the connection to device ") + deviceId
            + QStringLiteral(" at ") + describe(oldest)
            + QStringLiteral(": another address of it needs the room"));
    }
    if (m_outbound.size() >= m_limits.maxOutbound) {
        KPeerLink* oldest = leastRecentlyUsed(m_outbound, unused);
        if (!oldest) {
            *refusal = QStringLiteral("already %1 outgoing connections, each with requests waiting")
                           .arg(m_limits.maxOutbound);
            return false;
        }
        oldest->close(QStringLiteral("closed the least recently used connection, to device ")
            + oldest->expectedDeviceId() + QStringLiteral(" at ") + describe(oldest)
            + QStringLiteral(" (idle %1 ms), for a new one").arg(oldest->msSinceActivity()));
    }
    return true;
}

KPeerLink* KPeerNetwork::inboundToGiveUp() const
{
    // Only a device we verified ourselves gives its slot up: it proved it will connect again
    // when it needs to, and a stranger's link goes soon anyway (a shorter idle time).
    return leastRecentlyUsed(m_inbound, [this](const KPeerLink* link) {
        return link->isReady() && m_known.contains(link->peerDeviceId())
            && link->msSinceActivity() >= m_limits.evictableAfterMs;
    });
}

void KPeerNetwork::giveUpInbound(KPeerLink* link)
{
    // Closing emits closed(), which takes the link out of m_inbound at once.
    link->close(QStringLiteral("closed the least recently used inbound connection, from ")
        + describe(link) + QStringLiteral(" of device ") + link->peerDeviceId()
        + QStringLiteral(" (idle %1 ms), to admit a new one").arg(link->msSinceActivity()));
}

void KPeerNetwork::onLinkIdle(KPeerLink* link)
{
    // A request still waiting has its own time; the link stays for its answer.
    if (hasPending(link))
        link->keepOpen();
    else
        link->closeIdle();
}

bool KPeerNetwork::hasPending(const KPeerLink* link) const
{
    return std::any_of(m_pending.begin(), m_pending.end(),
        [link](const auto& entry) { return entry.second.link == link; });
}

QSet<const KPeerLink*> KPeerNetwork::busyLinks() const
{
    QSet<const KPeerLink*> busy;
    for (const auto& entry : m_pending) {
        if (entry.second.link)
            busy.insert(entry.second.link.data());
    }
    return busy;
}

void KPeerNetwork::closeOtherAddresses(KPeerLink* link)
{
    // The device proved itself here: it lives at this address now. A link elsewhere that
    // requests still wait on is left to answer them, and then idles out.
    const QString deviceId = link->expectedDeviceId();
    const QSet<const KPeerLink*> busy = busyLinks();
    std::vector<KPeerLink*> elsewhere;
    for (KPeerLink* other : m_outbound.values(deviceId)) {
        if (other != link && !busy.contains(other))
            elsewhere.push_back(other);
    }
    for (KPeerLink* other : elsewhere) {
        other->close(QStringLiteral("closed the connection to device ") + deviceId
            + QStringLiteral(" at ") + describe(other) + QStringLiteral(": it answers at ")
            + describe(link) + QStringLiteral(" now"));
    }
}

KPeerLink* KPeerNetwork::connectLink(KPeerLink* link)
{
    connect(link, &KPeerLink::handshakeDone, this, [this, link] { sendDueHello(link, false); });
    connect(link, &KPeerLink::ready, this, [this, link] { onLinkReady(link); });
    connect(link, &KPeerLink::identified, this, [this, link] { onIdentified(link); });
    connect(link, &KPeerLink::helloReceived, this, [this, link] { onHello(link); });
    connect(link, &KPeerLink::frameReceived, this,
        [this, link](const KPeerFrame& frame) { onFrame(link, frame); });
    connect(link, &KPeerLink::idle, this, [this, link] { onLinkIdle(link); });
    connect(link, &KPeerLink::closed, this, [this, link] { onLinkClosed(link); });
    return link;
}
