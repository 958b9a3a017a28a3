#pragma once

#include <QString>

// Makes a local socket's path free for a new listener. A socket file nobody answers on is what
// an earlier run left, and goes; a live listener, or anything that is no socket, is not ours to
// remove and keeps the path taken.
class KStaleSocket
{
public:
    enum class Outcome { Free, Removed, Taken };

    // error says why the path is taken.
    static Outcome clear(const QString& path, QString* error);
};
