#pragma once

#include <QHostAddress>
#include <QString>

// Sockets of this process that live on another computer of a test's LAN: a short-lived thread
// joins that network namespace and makes the socket there, and the socket stays in it whatever
// thread uses it afterwards, so the test process itself never moves. An empty namespace name
// makes the socket where the process is.
class KNetnsSocket
{
public:
    // A TCP socket from source (any address when null) connected to host:port; -1 when the
    // connection was refused or did not come within timeoutMs. The caller owns the descriptor.
    static int connectedTcp(const QString& netns, const QHostAddress& source,
        const QHostAddress& host, quint16 port, int timeoutMs);
    // A UDP socket bound to source that sends multicast out of that interface; -1 on failure.
    static int boundUdp(
        const QString& netns, const QHostAddress& source, const QString& multicastInterface);
};
