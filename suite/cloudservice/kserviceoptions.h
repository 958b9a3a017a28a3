#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <optional>

// The command line of the local cloud service, with its defaults.
struct KServiceOptions
{
    QString socketPath = defaultSocketPath();
    QString dataDir = defaultDataDir();
    QString userId;
    QString userName;
    QString deviceName;
    // Unset: the switch saved last time (off on first start).
    std::optional<bool> discovery;
    QHostAddress multicastGroup { QStringLiteral("239.255.77.77") };
    quint16 multicastPort = 37020;
    QString interfaceName;
    QHostAddress peerAddress { QHostAddress::AnyIPv4 };
    // Without --peer-address the peer port listens on the --interface's address, if one is named.
    bool peerAddressGiven = false;
    quint16 peerPort = 0;
    QString logFile;
    // The cloud server the host's cloud calls go to, http(s)://host:port; empty: none.
    QString cloudUrl;
    // The only authority the cloud's certificate may chain to (PEM); empty: the system's.
    QString cloudCa;
    // Without a cloud: take messages of devices nobody vouches for (a LAN trusted as it is).
    bool allowUnvouched = false;
    int maxMessageBytes = 64 * 1024;
    int maxDevices = 256;
    int maxQueuedPerPeer = 64;
    int maxAnnouncementsPerSecond = 100;
    // Every other computer of a LAN of 250 may check this one at once.
    int maxPeerConnections = 384;
    // Several services on one computer (or behind one address) share it.
    int maxPeerConnectionsPerAddress = 8;
    // TLS handshakes a second from one address; messages a second from one device.
    int maxPeerHandshakesPerSecond = 10;
    int maxPeerMessagesPerSecond = 16;
    // Announced devices not yet verified, in all and from one address.
    int maxUnverifiedDevices = 64;
    int maxUnverifiedDevicesPerAddress = 4;
    bool help = false;

    // arguments[0] is the program. False with error on an unknown option or a bad value.
    static bool parse(const QStringList& arguments, KServiceOptions* options, QString* error);
    static QString usage();
    // $XDG_RUNTIME_DIR/crossaccounttransfer/cloud.sock, else /tmp/crossaccounttransfer-<uid>/...
    static QString defaultSocketPath();
    // $XDG_DATA_HOME/crossaccounttransfer/service, else ~/.local/share/crossaccounttransfer/...
    static QString defaultDataDir();
};
