#pragma once

#include <QString>

// Makes a local socket's path free for a new listener. A socket file of this user that nobody
// answers on is what an earlier run left, and goes. Anything else keeps the path taken and is
// never removed: a live listener (error names the user it runs as), a socket of another user
// (error names its owner), anything that is no socket.
class KStaleSocket
{
public:
    enum class Outcome { Free, Removed, Taken };

    // error says why the path is taken.
    static Outcome clear(const QString& path, QString* error);
};
