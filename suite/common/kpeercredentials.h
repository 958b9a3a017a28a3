#pragma once

#include <QString>
#include <QtGlobal>

#include <sys/types.h>

// Who is at the other end of a connected local socket, as the kernel saw it when the
// connection was made (SO_PEERCRED). A socket file's mode keeps strangers out only as long as
// its folder is sound; the peer's uid is what decides whether a connection is the user's own.
class KPeerCredentials
{
public:
    // The effective uid of the peer; false when the descriptor tells none (not a local socket,
    // closed).
    static bool uidOf(qintptr descriptor, uid_t* uid);
    // True only when the peer runs as this process's user. who names the peer otherwise
    // ("uid 65534 (nobody)", or why it is unknown).
    static bool isOwnUser(qintptr descriptor, QString* who);
    // "uid 1000 (alice)", the name left out when the system has none.
    static QString userText(uid_t uid);
};
