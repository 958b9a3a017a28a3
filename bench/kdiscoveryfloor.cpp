/*
 * Sends one multicast datagram between two UDP sockets and makes one mutual-TLS connection between
 * two QSslSockets, all within this process, so the bare transport can be timed. open() must
 * succeed first: it loads both identities, starts the TLS server and keeps the port that
 * datagram() sends to. Each measurement then waits in runUntil() while signal handlers change what
 * its condition reads: m_arrived for the datagram, the two sockets' state for the handshake.
 */
#include "kdiscoveryfloor.h"

#include "benchwait.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QSslSocket>

#include <memory>

namespace {

using BenchWait::runUntil;

const QHostAddress Group(QStringLiteral("239.255.77.77"));
const QString Interface = QStringLiteral("lo");
constexpr int DatagramTimeoutMs = 5000;
constexpr int HandshakeTimeoutMs = 10000;

// An announcement's size: a 64-character id, a port and a generation.
QByteArray announcement(quint64 sequence)
{
    // The sequence makes each payload differ, which is how readDatagrams() tells it from an
    // earlier one. Its decimal form adds a byte from 9 to 10.
    return QByteArrayLiteral("{\"v\":1,\"t\":\"announce\",\"id\":\"") + QByteArray(64, 'a')
        + QByteArrayLiteral("\",\"port\":43121,\"gen\":") + QByteArray::number(sequence) + '}';
}

} // namespace

void KDiscoveryFloor::TlsServer::incomingConnection(qintptr descriptor)
{
    // Takes the place of QTcpServer's plain QTcpSocket, for which the cast in handshake() would
    // give null.
    auto* socket = new QSslSocket(this);
    if (socket->setSocketDescriptor(descriptor))
        addPendingConnection(socket);
    else
        delete socket;
}

bool KDiscoveryFloor::open(
    quint16 port, const QString& identityA, const QString& identityB, QString* error)
{
    if (!m_a.loadOrCreate(identityA, error) || !m_b.loadOrCreate(identityB, error)
        || !m_openSsl.open(identityA, identityB, error))
        return false;
    if (!m_server.listen(QHostAddress::LocalHost, 0)) {
        *error = m_server.errorString();
        return false;
    }
    const QNetworkInterface loopback = QNetworkInterface::interfaceFromName(Interface);
    // As the services bind and join theirs.
    if (!m_receiver.bind(QHostAddress::AnyIPv4, port,
            QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)
        || !m_receiver.joinMulticastGroup(Group, loopback)) {
        *error = m_receiver.errorString();
        return false;
    }
    if (!m_sender.bind(QHostAddress(QHostAddress::AnyIPv4), 0)) {
        *error = m_sender.errorString();
        return false;
    }
    // Qt sets these options only on a bound socket, so both binds come first. A TTL of 1 keeps the
    // datagram from being routed further.
    for (QUdpSocket* socket : { &m_receiver, &m_sender }) {
        socket->setSocketOption(QAbstractSocket::MulticastLoopbackOption, 1);
        socket->setSocketOption(QAbstractSocket::MulticastTtlOption, 1);
        socket->setMulticastInterface(loopback);
    }
    m_port = port;
    QObject::connect(&m_receiver, &QIODevice::readyRead, [this] { readDatagrams(); });
    return true;
}

bool KDiscoveryFloor::datagram(quint64 sequence)
{
    m_expected = announcement(sequence);
    m_arrived = false;
    if (m_sender.writeDatagram(m_expected, Group, m_port) < 0)
        return false;
    return runUntil([this] { return m_arrived; }, DatagramTimeoutMs);
}

void KDiscoveryFloor::readDatagrams()
{
    // Drained to the end, since Qt signals readyRead again only after the pending datagram is
    // read. A late datagram of another sequence is read and dropped.
    while (m_receiver.hasPendingDatagrams()) {
        if (m_receiver.receiveDatagram().data() == m_expected)
            m_arrived = true;
    }
}

QSslConfiguration KDiscoveryFloor::configuration(const KServiceIdentity& identity)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(identity.certificate());
    configuration.setPrivateKey(identity.privateKey());
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // With no authority left, a certificate passes only through the errors that ignoreSelfSigned()
    // lets by.
    configuration.setCaCertificates({});
    return configuration;
}

void KDiscoveryFloor::ignoreSelfSigned(QSslSocket* socket)
{
    QObject::connect(socket, qOverload<const QList<QSslError>&>(&QSslSocket::sslErrors), [socket] {
        const QSslCertificate peer = socket->peerCertificate();
        socket->ignoreSslErrors({ QSslError(QSslError::SelfSignedCertificate, peer),
            QSslError(QSslError::CertificateUntrusted, peer) });
    });
}

bool KDiscoveryFloor::handshake(qint64* nanoseconds)
{
    QSslSocket client;
    client.setSslConfiguration(configuration(m_a));
    ignoreSelfSigned(&client);
    std::unique_ptr<QSslSocket> serverSide;
    // The handler holds references to this call's locals, so it is disconnected below before they
    // go.
    const QMetaObject::Connection accepted
        = QObject::connect(&m_server, &QTcpServer::newConnection, [&] {
              serverSide.reset(qobject_cast<QSslSocket*>(m_server.nextPendingConnection()));
              if (!serverSide)
                  return;
              serverSide->setSslConfiguration(configuration(m_b));
              ignoreSelfSigned(serverSide.get());
              serverSide->startServerEncryption();
          });
    QElapsedTimer timer;
    timer.start();
    client.connectToHostEncrypted(
        QStringLiteral("127.0.0.1"), m_server.serverPort(), m_b.deviceId());
    const bool done = runUntil(
        [&] {
            // The two ends finish at different moments, so both are awaited.
            return client.isEncrypted() && serverSide && serverSide->isEncrypted()
                && KServiceIdentity::deviceIdOf(client.peerCertificate()) == m_b.deviceId();
        },
        HandshakeTimeoutMs);
    *nanoseconds = timer.nsecsElapsed();
    QObject::disconnect(accepted);
    client.abort();
    if (serverSide)
        serverSide->abort();
    return done;
}
