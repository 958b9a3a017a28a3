#pragma once

#include "cloudservice/identity/kserviceidentity.h"
#include "cloudservice/peers/kpeerframe.h"

#include <QList>
#include <QObject>
#include <QTimer>
#include <QUdpSocket>

#include <json/value.h>

#include <memory>
#include <optional>
#include <vector>

class KPeerServer;
class QSslSocket;

// A computer on the LAN that pretends: a key of its own, announced on the service's discovery
// group from 127.0.0.1, and on its TLS port it answers the service with whatever hello the test
// gives it. As a client it connects to a service and sends one msg. It keeps every hello the
// service sent it, on either side.
class KFakePeer : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KFakePeer)
public:
    struct ClientRun
    {
        bool helloAnswered = false;
        // The service's ack, when one came before the connection was closed.
        std::optional<int> ack;
    };

    explicit KFakePeer(const QString& identityDir);
    ~KFakePeer() override;

    bool listen();
    QString deviceId() const { return m_identity.deviceId(); }
    quint16 port() const;
    // Our hello: DeviceInfo and statement (null: none).
    void setHello(const Json::Value& device, const Json::Value& statement = Json::Value());
    // Announces us every 500 ms on the group's port, until destroyed.
    void announce(quint16 multicastPort);
    // Connects to a service, says hello, and once it answered sends msg; waits for the ack.
    ClientRun sendAsClient(quint16 port, const Json::Value& msg, int timeoutMs);
    // Everything the service said hello with, in order.
    QList<KPeerFrame> hellosHeard() const { return m_hellos; }
    int connectionsServed() const { return m_served; }

    // A DeviceInfo that claims whatever it likes.
    static Json::Value claimedDevice(
        const QString& deviceId, const QString& userId, const QString& deviceName);

private:
    struct Link;
    void onConnection();
    void configure(QSslSocket* socket) const;
    // Reads frames off the link; false when the link is broken.
    void read(Link& link);

    KServiceIdentity m_identity;
    KPeerServer* m_server;
    QUdpSocket m_datagrams;
    QTimer m_announcements;
    quint16 m_multicastPort = 0;
    KPeerFrame m_hello;
    QList<KPeerFrame> m_hellos;
    std::vector<std::unique_ptr<Link>> m_links;
    int m_served = 0;
};
