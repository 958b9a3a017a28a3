#pragma once

#include <QByteArray>
#include <QSslSocket>
#include <QString>

#include <memory>

class KServiceIdentity;

// A service-like client on a service's peer port: mutual TLS with a certificate of its own,
// then whatever frames a test wants to send, well formed or not.
class KPeerClient
{
public:
    explicit KPeerClient(const KServiceIdentity& identity);
    ~KPeerClient();
    KPeerClient(const KPeerClient&) = delete;
    KPeerClient& operator=(const KPeerClient&) = delete;

    // TLS handshake done; false when the service refused it or the time is up.
    bool connectTo(const QString& address, quint16 port, int timeoutMs);
    // One frame: 4-byte big-endian length, then the bytes.
    void sendFrame(const QByteArray& payload);
    void sendRaw(const QByteArray& bytes);
    // The service closed the connection.
    bool waitForClosed(int timeoutMs);

    static QByteArray frame(const QByteArray& payload);

private:
    std::unique_ptr<QSslSocket> m_socket;
};
