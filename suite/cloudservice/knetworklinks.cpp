/*
 * Carries the soft bus's requests to the peer network and to LAN discovery. Most calls are passed
 * straight on, with callbacks moved along; switching discovery is the one that touches both and
 * has an order of its own.
 */
#include "cloudservice/knetworklinks.h"

#include "cloudservice/discovery/klandiscovery.h"
#include "cloudservice/peers/kpeernetwork.h"

KNetworkLinks::KNetworkLinks(KPeerNetwork& peers, KLanDiscovery& discovery)
    : m_peers(peers)
    , m_discovery(discovery)
{ }

void KNetworkLinks::setLocalDevice(const Json::Value& deviceInfo)
{
    m_peers.setLocalDevice(deviceInfo);
}

void KNetworkLinks::verify(const QString& deviceId, const QHostAddress& address, quint16 port,
    int timeoutMs, std::function<void(bool ok, const Json::Value& peerDevice)> done)
{
    m_peers.verify(deviceId, address, port, timeoutMs, std::move(done));
}

void KNetworkLinks::ping(const QString& deviceId, const QHostAddress& address, quint16 port,
    int timeoutMs, std::function<void(bool answered)> done)
{
    m_peers.ping(deviceId, address, port, timeoutMs, std::move(done));
}

void KNetworkLinks::sendMessage(const QString& deviceId, const QHostAddress& address, quint16 port,
    const Json::Value& msg, bool held, int timeoutMs, std::function<void(int ack)> done)
{
    m_peers.sendMessage(deviceId, address, port, msg, held, timeoutMs, std::move(done));
}

// The peer network is told even when discovery is already in the wanted state, since its silence
// is a setting of its own that may not match yet.
void KNetworkLinks::setDiscoveryEnabled(bool enabled)
{
    // Switched off, we are silent: strangers' connections are refused too.
    m_peers.setSilent(!enabled);
    if (enabled == m_discovery.isEnabled())
        return;
    m_discovery.setEnabled(enabled);
    // A query right after switching on asks for the devices already there, so the soft bus need
    // not wait for their next announcement.
    if (enabled)
        m_discovery.query();
}

bool KNetworkLinks::isVouched(const QString& deviceId) const
{
    return m_peers.isVouched(deviceId);
}

void KNetworkLinks::announceChange()
{
    m_discovery.bumpGeneration();
}
