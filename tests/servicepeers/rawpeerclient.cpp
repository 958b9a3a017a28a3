/*
 * Opens one connection, writes the stored bytes as soon as the chosen kind of channel is ready,
 * and from then on just records whether it was connected and closed. It is driven by socket
 * signals, so it needs a running event loop.
 */
#include "rawpeerclient.h"

#include <QSslSocket>

RawPeerClient::RawPeerClient(Kind kind, const KServiceIdentity& identity, QObject* parent)
    : QObject(parent)
    , m_socket(new QSslSocket(this))
    , m_kind(kind)
{
    if (kind == Kind::Tls) {
        m_socket->setLocalCertificate(identity.certificate());
        m_socket->setPrivateKey(identity.privateKey());
    }
    // This client trusts whatever answers: it is the server's checks that are under test.
    m_socket->setPeerVerifyMode(QSslSocket::QueryPeer);
    connect(m_socket, &QAbstractSocket::connected, this, [this] {
        m_connected = true;
        if (m_kind == Kind::PlainTcp)
            m_socket->write(m_bytes);
        else
            m_socket->startClientEncryption();
    });
    connect(m_socket, &QSslSocket::encrypted, this, [this] { m_socket->write(m_bytes); });
    connect(m_socket, &QAbstractSocket::disconnected, this, [this] { m_closed = true; });
    // A refused connection never emits disconnected, so it is caught here. Errors that leave the
    // socket in another state do not count as closed.
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this] {
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            m_closed = true;
    });
}

void RawPeerClient::start(quint16 port, const QByteArray& bytes, const QHostAddress& from)
{
    m_bytes = bytes;
    // Binding first fixes the source address the server sees; port 0 lets the system choose one.
    m_socket->bind(from, 0);
    m_socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
}

void RawPeerClient::close()
{
    m_socket->abort();
}
