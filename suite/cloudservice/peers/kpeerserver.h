#pragma once

#include <QTcpServer>

// A TCP server whose pending connections are QSslSockets, not yet encrypted: the network decides
// whether to take each one before any TLS work is spent on it.
class KPeerServer : public QTcpServer
{
    Q_OBJECT
    Q_DISABLE_COPY(KPeerServer)

public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr descriptor) override;
};
