#pragma once

#include <QString>

// Where the suite's local sockets live, and when such a place is the user's own. Whoever can
// put a file in a socket's folder can put a listener there first and read what clients send
// it, the sign-in's token among it; so a socket is used only when its folder is:
// - a folder itself, never a symbolic link to one,
// - the user's (its owner is this process's effective uid),
// - closed to everyone else: the suite's own folder of the default path (see
//   defaultChannelSocket) at most 0700; a folder the user named writable by nobody else (no
//   write for group or others; /tmp itself fails this).
// A client also wants the socket to be the user's, with no access for group or others.
// Every refusal names the path and the owner or mode that was found.
class KSocketFolder
{
public:
    // $XDG_RUNTIME_DIR/crossaccounttransfer/cloud.sock, else
    // /tmp/crossaccounttransfer-<uid>/cloud.sock.
    static QString defaultChannelSocket();

    // For a listener, before it binds: makes the missing folders of the path, each 0700 and
    // looked at (without following a link) after it is made, then checks the socket's folder.
    static bool prepare(const QString& socketPath, QString* error);
    // The rules above for the folder the socket is in.
    static bool checkFolder(const QString& socketPath, QString* error);
    // For a client, before it connects: the folder passes, and the socket is there and the
    // user's alone.
    static bool checkBeforeConnect(const QString& socketPath, QString* error);
    // The socket file alone: a socket, the user's, no access for group or others.
    static bool checkSocket(const QString& socketPath, QString* error);
};
