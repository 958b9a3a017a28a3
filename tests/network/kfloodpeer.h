#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QSslSocket>
#include <QString>

#include <json/value.h>

#include <memory>

class KServiceIdentity;

// A peer that does what a service on the LAN could, only more of it: mutual TLS with its own
// certificate, from the local address a test picks (on a computer of the test's LAN when a
// network namespace is named), then frames as fast as the socket takes them, and the frames the
// service answers with, read back.
class KFloodPeer
{
public:
    explicit KFloodPeer(
        const KServiceIdentity& identity, const QHostAddress& source = {}, QString netns = {});
    ~KFloodPeer();
    KFloodPeer(const KFloodPeer&) = delete;
    KFloodPeer& operator=(const KFloodPeer&) = delete;

    // Begins connecting to host:port; see isEncrypted() and isClosed(). From a namespace the
    // TCP connection is made before this returns, the TLS handshake after.
    void start(const QHostAddress& host, quint16 port);
    // start(), then waits for the handshake; false when the service refused or closed it.
    bool connectTo(const QHostAddress& host, quint16 port, int timeoutMs);
    // Sends our hello (its padding makes it as large as a test wants) and waits for the
    // service's; false when the service closed the connection instead.
    bool sayHello(int timeoutMs, int paddingBytes = 0);
    // One frame; false when the socket is gone.
    bool send(const QByteArray& payload);
    // Reads what arrived, and returns the frames read so far since the last call.
    QList<Json::Value> takeFrames();

    bool isEncrypted() const;
    bool isClosed() const;
    bool waitForClosed(int timeoutMs);
    qint64 bytesToWrite() const;
    QString deviceId() const { return m_deviceId; }

    // A hello frame for that device, optionally padded by a long device name.
    static QByteArray hello(const QString& deviceId, int paddingBytes = 0);
    // A msg frame carrying content to the user.
    static QByteArray message(
        quint64 id, const QString& fromDeviceId, const QString& toUser, const QString& content);

private:
    void read();

    std::unique_ptr<QSslSocket> m_socket;
    QHostAddress m_source;
    QString m_netns;
    QString m_deviceId;
    QByteArray m_buffer;
    QList<Json::Value> m_frames;
};
