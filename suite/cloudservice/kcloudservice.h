#pragma once

#include "cloudservice/kserviceoptions.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <memory>

class KChannelServer;
class KCloudForwarder;
class KDeviceRegistrar;
class KLanDiscovery;
class KNetworkLinks;
class KPeerNetwork;
class KServiceIdentity;
class KSoftBusService;

// The local cloud service: owns the host's channel, this computer's identity, the peer network,
// the LAN discovery, the soft bus and the forwarding of cloud calls, and wires them together.
class KCloudService : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KCloudService)
public:
    explicit KCloudService(KServiceOptions options, QObject* parent = nullptr);
    ~KCloudService() override;

    // Everything up and the channel listening; false with error when a part cannot start.
    bool start(QString* error);
    // "ready socket=<path> device=<device id> peer-port=<port>"
    QString readyLine() const;
    // Says "bye" on the LAN and closes the channel; what is held on disk stays there.
    void stop();

private:
    bool startIdentity(QString* error);
    bool startPeers(QString* error);
    bool startDiscovery(QString* error);
    bool startSoftBus(QString* error);
    bool startCloudCalls(QString* error);
    QString localAddress() const;
    QHostAddress peerListenAddress() const;

    KServiceOptions m_options;
    std::unique_ptr<KServiceIdentity> m_identity;
    std::unique_ptr<KChannelServer> m_channel;
    std::unique_ptr<KPeerNetwork> m_peers;
    std::unique_ptr<KLanDiscovery> m_discovery;
    std::unique_ptr<KNetworkLinks> m_links;
    std::unique_ptr<KSoftBusService> m_softBus;
    std::unique_ptr<KCloudForwarder> m_cloud;
    std::unique_ptr<KDeviceRegistrar> m_registrar;
};
