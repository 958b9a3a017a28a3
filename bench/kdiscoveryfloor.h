#pragma once

#include "cloudservice/identity/kserviceidentity.h"
#include "kopensslhandshake.h"

#include <QByteArray>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QUdpSocket>

class QSslSocket;

// The floor of finding one computer: one announcement-sized multicast datagram from one
// socket to another on lo (set up as the services set up theirs), and one mutual-TLS handshake
// on loopback between two QSslSockets presenting the two services' own certificates, as their
// link does it (TLS 1.2 or later, no authority trusted, exactly "self-signed" and "untrusted"
// of the peer's certificate ignored, the server named by its device id).
class KDiscoveryFloor
{
public:
    KDiscoveryFloor() = default;
    KDiscoveryFloor(const KDiscoveryFloor&) = delete;
    KDiscoveryFloor& operator=(const KDiscoveryFloor&) = delete;

    // identityA and identityB: the identity folders of the two services (loaded, not made).
    bool open(quint16 port, const QString& identityA, const QString& identityB, QString* error);
    bool datagram(quint64 sequence);
    // A fresh connection and handshake each time; *nanoseconds until both ends are encrypted
    // and the server's id checked (closing it afterwards is left out).
    bool handshake(qint64* nanoseconds);
    // The same on OpenSSL itself (KOpenSslHandshake), the library under QSslSocket.
    bool openSslHandshake(qint64* nanoseconds) { return m_openSsl.handshake(nanoseconds); }

private:
    // Takes the server side of each connection as a TLS socket, as the services' peer server
    // does.
    class TlsServer : public QTcpServer
    {
    protected:
        void incomingConnection(qintptr descriptor) override;
    };

    static QSslConfiguration configuration(const KServiceIdentity& identity);
    static void ignoreSelfSigned(QSslSocket* socket);
    void readDatagrams();

    QUdpSocket m_receiver;
    QUdpSocket m_sender;
    quint16 m_port = 0;
    QByteArray m_expected;
    bool m_arrived = false;
    KServiceIdentity m_a;
    KServiceIdentity m_b;
    TlsServer m_server;
    KOpenSslHandshake m_openSsl;
};
