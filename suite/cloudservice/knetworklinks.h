/*
 * Implements the soft bus's link interface on top of the peer network and LAN discovery, so the
 * soft bus itself depends on neither.
 */
#pragma once

#include "cloudservice/softbus/ksoftbuslinks.h"

class KLanDiscovery;
class KPeerNetwork;

// The soft bus's links over the real network: verified TLS peers and LAN discovery.
class KNetworkLinks : public KSoftBusLinks
{
public:
    // Both are borrowed, not owned, and must outlive this object; KCloudService::stop() therefore
    // destroys the links before the peers and discovery.
    KNetworkLinks(KPeerNetwork& peers, KLanDiscovery& discovery);

    void setLocalDevice(const Json::Value& deviceInfo) override;
    void verify(const QString& deviceId, const QHostAddress& address, quint16 port, int timeoutMs,
        std::function<void(bool ok, const Json::Value& peerDevice)> done) override;
    void ping(const QString& deviceId, const QHostAddress& address, quint16 port, int timeoutMs,
        std::function<void(bool answered)> done) override;
    void sendMessage(const QString& deviceId, const QHostAddress& address, quint16 port,
        const Json::Value& msg, bool held, int timeoutMs,
        std::function<void(int ack)> done) override;
    void setDiscoveryEnabled(bool enabled) override;
    bool isVouched(const QString& deviceId) const override;
    void announceChange() override;

private:
    KPeerNetwork& m_peers;
    KLanDiscovery& m_discovery;
};
