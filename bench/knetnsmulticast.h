#pragma once

#include <QHostAddress>
#include <QString>

// A UDP socket of this process on another computer of a LAN of network namespaces, set up as a
// service sets up its discovery socket: bound to 0.0.0.0:port with address reuse, in the group
// on that interface, sending out of it with TTL 1 and loopback on. A short-lived thread joins
// the namespace to make it; the socket stays there. Non-blocking; -1 on failure.
namespace KNetnsMulticast {

int groupSocket(
    const QString& netns, const QString& interfaceName, const QHostAddress& group, quint16 port);

} // namespace KNetnsMulticast
