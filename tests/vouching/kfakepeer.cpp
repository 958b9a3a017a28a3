/*
 * Plays one peer over TLS, both as a server and as a client, with a single set of frame handling
 * for the two roles. Accepted connections and those opened by sendAsClient get a Link in m_links,
 * and read() turns their bytes into frames, keeps the hellos, answers pings and messages and
 * stores the ack. Both roles send m_hello as it is at that moment, so setHello has to come before
 * the handshake it is meant for. Listening has to start before the first announcement, or the
 * datagram carries port 0.
 */
#include "vouching/kfakepeer.h"

#include "cloudservice/peers/kpeerframereader.h"
#include "cloudservice/peers/kpeerserver.h"
#include "softbus/protocol/devicerecords.h"
#include "softbus/protocol/jsonfields.h"
#include "support/waituntil.h"

#include <QNetworkInterface>
#include <QSslConfiguration>
#include <QSslSocket>

// Held by unique_ptr because the readyRead handlers capture a raw Link pointer, which has to stay
// good when m_links grows. The socket belongs to the KFakePeer as a QObject child, not to the
// Link.
struct KFakePeer::Link
{
    QSslSocket* socket = nullptr;
    KPeerFrameReader reader { 1 << 20 };
    // On an accepted connection this means our hello went out; on one we opened, that the
    // service's hello came in.
    bool helloAnswered = false;
    std::optional<int> ack;
};

KFakePeer::KFakePeer(const QString& identityDir)
    : m_server(new KPeerServer(this))
{
    QString error;
    m_identity.loadOrCreate(identityDir, &error);
    setHello(claimedDevice(deviceId(), QStringLiteral("bob"), QStringLiteral("Bob's desktop")));
    connect(m_server, &QTcpServer::newConnection, this, &KFakePeer::onConnection);
    m_announcements.setInterval(500);
    connect(&m_announcements, &QTimer::timeout, this, [this] {
        // Built anew on each tick, so it carries the port held at that moment.
        const QByteArray datagram
            = QStringLiteral(R"({"v":1,"t":"announce","id":"%1","port":%2,"gen":1})")
                  .arg(deviceId())
                  .arg(port())
                  .toUtf8();
        m_datagrams.writeDatagram(
            datagram, QHostAddress(QStringLiteral("239.255.77.77")), m_multicastPort);
    });
}

KFakePeer::~KFakePeer()
{
    // The sockets are children, deleted by the QObject base only after m_links is gone. Cutting
    // their signals first keeps a late readyRead from reaching a freed Link.
    for (const auto& link : m_links) {
        link->socket->disconnect(this);
        link->socket->abort();
    }
}

bool KFakePeer::listen()
{
    // Port 0 lets the system pick a free port, which port() then reports.
    return !m_identity.isNull() && m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 KFakePeer::port() const
{
    return m_server->serverPort();
}

void KFakePeer::setHello(const Json::Value& device, const Json::Value& statement)
{
    m_hello = KPeerFrame::hello(device, statement);
}

void KFakePeer::announce(quint16 multicastPort)
{
    m_multicastPort = multicastPort;
    // Binding comes first because Qt sets the multicast interface only on a bound socket. The
    // timer's first datagram follows one interval later, not at once.
    m_datagrams.bind(QHostAddress(QHostAddress::LocalHost), 0);
    m_datagrams.setMulticastInterface(QNetworkInterface::interfaceFromName(QStringLiteral("lo")));
    m_announcements.start();
}

Json::Value KFakePeer::claimedDevice(
    const QString& deviceId, const QString& userId, const QString& deviceName)
{
    SoftBus::Protocol::DeviceInfo device;
    device.identify_info = { QStringLiteral("zavoffice"), userId, deviceId, deviceName };
    device.client_info = { QStringLiteral("1.0"), QStringLiteral("linux"), QStringLiteral("pc") };
    // The peer writes this vouched text itself, and it names bob whatever userId was passed.
    device.ext = QStringLiteral(R"({"vouched":true,"account":"bob","accountName":"Bob"})");
    device.status = 1;
    return SoftBus::Protocol::JsonFields::toJsonValue(device);
}

void KFakePeer::configure(QSslSocket* socket) const
{
    QSslConfiguration configuration = socket->sslConfiguration();
    configuration.setLocalCertificate(m_identity.certificate());
    configuration.setPrivateKey(m_identity.privateKey());
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    // QueryPeer asks the other side for its certificate without demanding a valid one, also when
    // we are the server.
    configuration.setPeerVerifyMode(QSslSocket::QueryPeer);
    socket->setSslConfiguration(configuration);
    connect(socket, qOverload<const QList<QSslError>&>(&QSslSocket::sslErrors), socket,
        [socket] { socket->ignoreSslErrors(); });
}

void KFakePeer::onConnection()
{
    while (QTcpSocket* next = m_server->nextPendingConnection()) {
        // The cast is unchecked and relies on KPeerServer queuing QSslSocket objects.
        auto* socket = static_cast<QSslSocket*>(next);
        socket->setParent(this);
        ++m_served;
        m_links.push_back(std::make_unique<Link>());
        Link* link = m_links.back().get();
        link->socket = socket;
        configure(socket);
        connect(socket, &QIODevice::readyRead, this, [this, link] { read(*link); });
        // Comes last, so that the certificate and the readyRead handler are in place before the
        // handshake starts.
        socket->startServerEncryption();
    }
}

void KFakePeer::read(Link& link)
{
    link.reader.append(link.socket->readAll());
    Json::Value object;
    // One readAll may bring several frames or part of one, so frames are taken until the reader
    // has no more to give. The reader lives in the Link to carry the remainder over to the next
    // call.
    while (link.reader.take(&object) == KPeerFrameReader::Status::Frame) {
        KPeerFrame frame;
        if (!frame.read(object, nullptr))
            continue;
        switch (frame.type) {
        case KPeerFrame::Type::Hello:
            // Repeated hellos are recorded too, though a server link answers the first alone.
            m_hellos.append(frame);
            // A server answers the client's first hello; a client has said its own already.
            if (!link.helloAnswered && link.socket->mode() == QSslSocket::SslServerMode)
                link.socket->write(m_hello.encode());
            link.helloAnswered = true;
            break;
        case KPeerFrame::Type::Ping:
            link.socket->write(KPeerFrame::pong(frame.id).encode());
            break;
        case KPeerFrame::Type::Msg:
            link.socket->write(KPeerFrame::ack(frame.id, 0).encode());
            break;
        case KPeerFrame::Type::Ack:
            // The id is not compared: sendAsClient sends one message per link, so an ack there is
            // taken as the answer to it.
            link.ack = frame.code;
            break;
        case KPeerFrame::Type::Pong:
            break;
        }
    }
}

// The two waits get timeoutMs each, so a run may take about twice that. A refusal and a timeout
// look alike in the result.
KFakePeer::ClientRun KFakePeer::sendAsClient(quint16 port, const Json::Value& msg, int timeoutMs)
{
    m_links.push_back(std::make_unique<Link>());
    Link* link = m_links.back().get();
    link->socket = new QSslSocket(this);
    configure(link->socket);
    connect(link->socket, &QIODevice::readyRead, this, [this, link] { read(*link); });
    connect(link->socket, &QSslSocket::encrypted, this,
        [this, link] { link->socket->write(m_hello.encode()); });
    link->socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    // Ends a wait early once the service has closed the connection.
    const auto gone = [link] {
        return link->socket->state() == QAbstractSocket::UnconnectedState;
    };
    waitUntil([&] { return link->helloAnswered || gone(); }, timeoutMs);
    ClientRun run;
    run.helloAnswered = link->helloAnswered;
    if (!run.helloAnswered)
        return run;
    link->socket->write(KPeerFrame::message(7, msg, false).encode());
    waitUntil([&] { return link->ack.has_value() || gone(); }, timeoutMs);
    run.ack = link->ack;
    return run;
}
