#pragma once

#include "cloudservice/identity/kserviceidentity.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>

class QSslSocket;

// A client that behaves as a test case tells it: plain TCP, TLS without a certificate, or TLS
// with an identity. Once connected (encrypted, for TLS) it writes its bytes, then only listens.
class RawPeerClient : public QObject
{
    Q_OBJECT

public:
    enum class Kind { PlainTcp, TlsWithoutCertificate, Tls };

    RawPeerClient(Kind kind, const KServiceIdentity& identity, QObject* parent = nullptr);

    void start(quint16 port, const QByteArray& bytes,
        const QHostAddress& from = QHostAddress(QHostAddress::LocalHost));
    void close();
    // The server closed the connection (or never took it).
    bool isClosed() const { return m_closed; }
    bool isConnected() const { return m_connected; }

private:
    QSslSocket* m_socket;
    Kind m_kind;
    QByteArray m_bytes;
    bool m_connected = false;
    bool m_closed = false;
};
