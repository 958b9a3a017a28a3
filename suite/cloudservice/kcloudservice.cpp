/*
 * Brings up the parts of the service in the order they depend on each other, connects them, and
 * takes them down again. The identity comes first, then the peer network that presents it,
 * discovery that is told the peer port, the soft bus over both, and the cloud calls. Announcements
 * flow from discovery to the soft bus, peer messages and hellos reach it through handlers, and the
 * registrar passes the cloud's key and this device's statement to the peer network. The parts
 * refer to one another by reference or raw pointer, so the order in start() and stop() matters.
 */
#include "cloudservice/kcloudservice.h"

#include "cloudservice/channel/kchannelserver.h"
#include "cloudservice/cloud/kcloudforwarder.h"
#include "cloudservice/cloud/kcloudtls.h"
#include "cloudservice/cloud/kdeviceregistrar.h"
#include "cloudservice/discovery/klandiscovery.h"
#include "cloudservice/identity/kserviceidentity.h"
#include "cloudservice/knetworklinks.h"
#include "cloudservice/peers/kpeernetwork.h"
#include "cloudservice/softbus/ksoftbusservice.h"
#include "zavlite/kxloggerlite.h"

#include <QDir>
#include <QFile>
#include <QNetworkInterface>
#include <QUrl>

#include <algorithm>

namespace {

void logService(const QString& text)
{
    KxLoggerLite::writeInfo(L"service.channel", text.toStdWString());
}

// Empty when nothing matches. Callers pass false for an interface named in the options, so that
// naming the loopback interface works, and true when they search all interfaces.
QString firstIPv4(const QList<QNetworkAddressEntry>& entries, bool skipLoopback)
{
    for (const QNetworkAddressEntry& entry : entries) {
        const QHostAddress address = entry.ip();
        if (address.protocol() == QAbstractSocket::IPv4Protocol
            && !(skipLoopback && address.isLoopback()))
            return address.toString();
    }
    return QString();
}

} // namespace

KCloudService::KCloudService(KServiceOptions options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{ }

// Also takes down what a start() that failed halfway has left; after an earlier stop() it has
// nothing to do.
KCloudService::~KCloudService()
{
    stop();
}

// Each step uses what earlier ones made, so they cannot be reordered freely. A failure returns at
// once and leaves the parts already started in place until stop() or the destructor.
bool KCloudService::start(QString* error)
{
    if (!QDir().mkpath(m_options.dataDir)) {
        *error = QStringLiteral("cannot make the data folder ") + m_options.dataDir;
        return false;
    }
    QFile::setPermissions(
        m_options.dataDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!startIdentity(error) || !startPeers(error) || !startDiscovery(error))
        return false;
    if (!startSoftBus(error))
        return false;
    if (!startCloudCalls(error))
        return false;
    // The channel opens last: a host that connects finds everything in place.
    if (!m_channel->listen(m_options.socketPath, error))
        return false;
    logService(readyLine());
    return true;
}

bool KCloudService::startIdentity(QString* error)
{
    m_identity = std::make_unique<KServiceIdentity>();
    return m_identity->loadOrCreate(
        QDir(m_options.dataDir).filePath(QStringLiteral("identity")), error);
}

bool KCloudService::startPeers(QString* error)
{
    // With 16 messages a second, a device may send 64 in a burst, and 16 << 16 allows it 1 MiB a
    // second with bursts of 4 MiB. With maxMessageBytes at 65536, a frame may hold at least 65536
    // * 6 + 65536 = 458752 bytes.
    KPeerNetwork::Limits limits;
    limits.maxInbound = m_options.maxPeerConnections;
    limits.maxInboundPerAddress = m_options.maxPeerConnectionsPerAddress;
    limits.maxHandshakesPerSecondPerAddress = m_options.maxPeerHandshakesPerSecond;
    limits.maxMessagesPerSecondPerDevice = m_options.maxPeerMessagesPerSecond;
    limits.maxMessageBurstPerDevice = m_options.maxPeerMessagesPerSecond * 4;
    // Bytes as for that many messages of 64 KiB.
    limits.maxMessageBytesPerSecondPerDevice = qint64(m_options.maxPeerMessagesPerSecond) << 16;
    // This needs 64 bits: at the highest rate the option accepts, 10000, it is 655360000 * 4 =
    // 2621440000, more than an int holds.
    limits.maxMessageBytesBurstPerDevice = limits.maxMessageBytesPerSecondPerDevice * 4;
    // A message's content travels JSON-escaped inside its frame, up to six bytes a byte.
    limits.maxFrameBytes = std::max(limits.maxFrameBytes, m_options.maxMessageBytes * 6 + 65536);
    m_peers = std::make_unique<KPeerNetwork>(*m_identity, limits);
    // Having a cloud URL is the whole test, and startSoftBus sets requireVouched by the same one;
    // change them together.
    m_peers->setCloudMode(!m_options.cloudUrl.isEmpty());
    return m_peers->listen(peerListenAddress(), m_options.peerPort, error);
}

bool KCloudService::startDiscovery(QString* error)
{
    KLanDiscovery::Options options;
    options.group = m_options.multicastGroup;
    options.port = m_options.multicastPort;
    options.interfaceName = m_options.interfaceName;
    options.maxDatagramsPerSecond = m_options.maxAnnouncementsPerSecond;
    options.maxDevices = m_options.maxDevices;
    options.maxCandidates = m_options.maxUnverifiedDevices;
    options.maxCandidatesPerAddress = m_options.maxUnverifiedDevicesPerAddress;
    m_discovery = std::make_unique<KLanDiscovery>();
    if (!m_discovery->start(options, error))
        return false;
    // The port is asked of the peer network because the option may be 0, any free port; the real
    // number is known only once startPeers has made it listen.
    m_discovery->setLocal(m_identity->deviceId(), m_peers->port());
    return true;
}

bool KCloudService::startSoftBus(QString* error)
{
    // Only constructed here, because the soft bus and the cloud parts take a reference to it;
    // start() opens it at the very end.
    m_channel = std::make_unique<KChannelServer>();
    m_links = std::make_unique<KNetworkLinks>(*m_peers, *m_discovery);
    KSoftBusService::Config config;
    config.dataDir = m_options.dataDir;
    config.deviceId = m_identity->deviceId();
    config.deviceName = m_options.deviceName;
    config.discovery = m_options.discovery;
    config.peerPort = m_peers->port();
    config.ip = localAddress();
    config.maxMessageBytes = m_options.maxMessageBytes;
    config.maxDevices = m_options.maxDevices;
    config.maxQueuedPerPeer = m_options.maxQueuedPerPeer;
    config.requireVouched = !m_options.cloudUrl.isEmpty();
    config.allowUnvouched = m_options.allowUnvouched;
    config.maxUnverified = m_options.maxUnverifiedDevices;
    config.maxUnverifiedPerAddress = m_options.maxUnverifiedDevicesPerAddress;
    m_softBus = std::make_unique<KSoftBusService>(*m_channel, *m_links, config);
    // A constructor cannot return a failure, so the soft bus keeps its error text to be asked for
    // here, before anything is connected to it.
    if (!m_softBus->startError().isEmpty()) {
        if (error)
            *error = m_softBus->startError();
        return false;
    }

    // The signal connections below end by themselves when either object is destroyed. They form a
    // loop: discovery reports a device, the soft bus verifies it, and confirm tells discovery of
    // the result.
    KSoftBusService* softBus = m_softBus.get();
    connect(m_discovery.get(), &KLanDiscovery::deviceAnnounced, softBus,
        &KSoftBusService::onDeviceAnnounced);
    connect(m_discovery.get(), &KLanDiscovery::deviceLost, softBus, &KSoftBusService::onDeviceLost);
    connect(softBus, &KSoftBusService::deviceVerified, m_discovery.get(), &KLanDiscovery::confirm);
    m_peers->setMessageHandler([softBus](const QString& peer, const QHostAddress& from,
                                   const Json::Value& device, const Json::Value& msg, bool held) {
        return softBus->onPeerMessage(peer, from, device, msg, held);
    });
    m_peers->setHelloHandler(
        [softBus](const QString& peer, const QHostAddress& from, const Json::Value& device) {
            softBus->onPeerHello(peer, from, device);
        });
    // The sign-in waits until the handlers are in place and still comes before the channel opens.
    if (!m_options.userId.isEmpty())
        m_softBus->signIn(m_options.userId, m_options.userName);
    return true;
}

bool KCloudService::startCloudCalls(QString* error)
{
    // The option was checked when parsed; the token comes with the host's sign-ins.
    const QUrl base
        = m_options.cloudUrl.isEmpty() ? QUrl() : QUrl(m_options.cloudUrl, QUrl::StrictMode);
    // Stays unset when no CA is given, so the forwarder is then left with its own TLS
    // configuration and the registrar is told there is none.
    std::optional<QSslConfiguration> tls;
    if (!m_options.cloudCa.isEmpty()) {
        QSslConfiguration pinned;
        if (!KCloudTls::pinned(m_options.cloudCa, &pinned, error))
            return false;
        tls = pinned;
    }
    m_cloud = std::make_unique<KCloudForwarder>(*m_channel, base);
    if (tls)
        m_cloud->setTlsConfiguration(*tls);
    m_registrar = std::make_unique<KDeviceRegistrar>(
        *m_channel, base, tls, m_identity->publicKeyDer(), m_identity->deviceId());
    KDeviceRegistrar* registrar = m_registrar.get();
    KPeerNetwork* peers = m_peers.get();
    // Connected before the registrar starts, so that nothing it signals from then on is missed.
    // The lambdas fetch the current value from the registrar when they run.
    connect(registrar, &KDeviceRegistrar::cloudKeyChanged, peers,
        [registrar, peers] { peers->setCloudKey(registrar->cloudKey()); });
    connect(registrar, &KDeviceRegistrar::statementChanged, peers,
        [registrar, peers] { peers->setLocalStatement(registrar->statement()); });
    m_registrar->start();
    return true;
}

// An address given as an option wins over the interface. If the named interface has no IPv4
// address, the option's value is used after all.
QHostAddress KCloudService::peerListenAddress() const
{
    // Peers are met on the discovery interface: with one named, the peer port listens there
    // alone rather than on every address of the computer.
    if (!m_options.peerAddressGiven && !m_options.interfaceName.isEmpty()) {
        const QString ip = firstIPv4(
            QNetworkInterface::interfaceFromName(m_options.interfaceName).addressEntries(), false);
        if (!ip.isEmpty())
            return QHostAddress(ip);
    }
    return m_options.peerAddress;
}

// The address the soft bus is given for this device: the named interface's first IPv4, else the
// first one on the computer that is not loopback, else 127.0.0.1.
QString KCloudService::localAddress() const
{
    if (!m_options.interfaceName.isEmpty()) {
        const QString ip = firstIPv4(
            QNetworkInterface::interfaceFromName(m_options.interfaceName).addressEntries(), false);
        if (!ip.isEmpty())
            return ip;
    }
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const QString ip = firstIPv4(interface.addressEntries(), true);
        if (!ip.isEmpty())
            return ip;
    }
    return QStringLiteral("127.0.0.1");
}

// May be called before start() or after stop(): it then shows an empty device id and port 0.
QString KCloudService::readyLine() const
{
    return QStringLiteral("ready socket=%1 device=%2 peer-port=%3")
        .arg(m_options.socketPath, m_identity ? m_identity->deviceId() : QString())
        .arg(m_peers ? m_peers->port() : 0);
}

// Can be called repeatedly; once the parts are gone it returns without logging.
void KCloudService::stop()
{
    if (!m_softBus && !m_channel && !m_discovery && !m_peers && !m_cloud && !m_registrar)
        return;
    logService(QStringLiteral("stopping"));
    // Sessions end while everything they reach is still there.
    if (m_channel)
        m_channel->close();
    // The registrar and the forwarder both refer to the channel, so they go well before it.
    m_registrar.reset();
    m_cloud.reset();
    // The soft bus refers to the channel and the links, and the links to the peers and discovery,
    // so each goes before what it refers to.
    m_softBus.reset();
    m_links.reset();
    m_peers.reset();
    m_channel.reset();
    // Says "bye" while still switched on.
    m_discovery.reset();
    m_identity.reset();
}
