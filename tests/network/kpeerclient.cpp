/*
 * Acts as a test client that speaks length-prefixed frames over TLS. The constructor prepares the
 * certificate and TLS settings, connectTo() does the handshake, and the send methods are for use
 * once it has succeeded. sendFrame() adds the length itself, while sendRaw() sends the bytes
 * untouched, so a test can break the framing on purpose.
 */
#include "kpeerclient.h"

#include "cloudservice/identity/kserviceidentity.h"
#include "support/waituntil.h"

#include <QSslConfiguration>
#include <QtEndian>

KPeerClient::KPeerClient(const KServiceIdentity& identity)
    : m_socket(std::make_unique<QSslSocket>())
{
    QSslConfiguration configuration = m_socket->sslConfiguration();
    configuration.setLocalCertificate(identity.certificate());
    configuration.setPrivateKey(identity.privateKey());
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    // Services present self-signed certificates: identities, not chains of trust.
    configuration.setPeerVerifyMode(QSslSocket::QueryPeer);
    m_socket->setSslConfiguration(configuration);
    // The socket is also the context object, so the connection ends with it and the captured raw
    // pointer cannot dangle.
    QObject::connect(m_socket.get(), qOverload<const QList<QSslError>&>(&QSslSocket::sslErrors),
        m_socket.get(), [socket = m_socket.get()] { socket->ignoreSslErrors(); });
}

KPeerClient::~KPeerClient()
{
    m_socket->abort();
}

bool KPeerClient::connectTo(const QString& address, quint16 port, int timeoutMs)
{
    m_socket->connectToHostEncrypted(address, port);
    // Both outcomes end the wait, so a refused handshake does not cost the whole timeout.
    return waitUntil(
               [this] {
                   return m_socket->isEncrypted()
                       || m_socket->state() == QAbstractSocket::UnconnectedState;
               },
               timeoutMs)
        && m_socket->isEncrypted();
}

void KPeerClient::sendFrame(const QByteArray& payload)
{
    sendRaw(frame(payload));
}

void KPeerClient::sendRaw(const QByteArray& bytes)
{
    m_socket->write(bytes);
    m_socket->flush();
}

bool KPeerClient::waitForClosed(int timeoutMs)
{
    return waitUntil(
        [this] {
            // Reading keeps the socket noticing the peer's close.
            m_socket->readAll();
            return m_socket->state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs);
}

QByteArray KPeerClient::frame(const QByteArray& payload)
{
    QByteArray bytes(4, Qt::Uninitialized);
    // For a payload of `abc` this writes 00 00 00 03, filling all four uninitialised bytes.
    qToBigEndian(static_cast<quint32>(payload.size()), bytes.data());
    return bytes + payload;
}
