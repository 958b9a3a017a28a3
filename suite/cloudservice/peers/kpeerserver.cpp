#include "cloudservice/peers/kpeerserver.h"

#include "cloudservice/peers/peerlog.h"

#include <QSslSocket>

#include <unistd.h>

void KPeerServer::incomingConnection(qintptr descriptor)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        logPeers(QStringLiteral("dropped an inbound connection: ") + socket->errorString());
        delete socket;
        // The socket did not take the descriptor over, so it is still ours to close.
        ::close(int(descriptor));
        return;
    }
    addPendingConnection(socket);
}
