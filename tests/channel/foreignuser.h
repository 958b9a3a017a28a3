#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// Another local user, played by a forked child that drops to that uid: a listener squatting on
// a socket path, or a client connecting to one. The tests run as root, which is what lets the
// child become anyone; the files it should own are chowned before it drops.
namespace ForeignUser {

// nobody
constexpr uid_t kUid = 65534;

// A listener of another user. Each connection it accepts is answered with `greeting` at once
// (a service's first frame, so that a host which trusts it would answer with its sign-in) and
// read until the other end closes it; what it received is reported to the test.
class Listener
{
public:
    enum class Owner {
        // The child drops to kUid first, and binds and listens as that user.
        Stranger,
        // Bound by root (the socket file is root's, 0600), listened on as kUid: the kernel
        // names the listener's user as the one at listen().
        RootFileStrangerListens,
        // Bound by root, the socket file chowned to kUid, listened on as kUid.
        StrangerFile,
    };

    Listener() = default;
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // False (see error) when the child could not start listening.
    bool start(const QString& socketPath, Owner owner, const QByteArray& greeting);
    // Connections accepted, connections that have ended, and the bytes they brought, as
    // reported so far.
    int acceptedConnections();
    int endedConnections();
    qint64 receivedBytes();
    QString error() const { return m_error; }
    // Ends the child (SIGKILL, then waited for).
    void stop();

private:
    void readReports();

    pid_t m_pid = -1;
    int m_reports = -1;
    int m_accepted = 0;
    int m_ended = 0;
    qint64 m_bytes = 0;
    QString m_error;
};

// What a client of another user saw of a listener.
struct ClientResult
{
    bool finished = false;
    bool connected = false;
    // Bytes of the listener's first answer; 0 when it closed the connection without one.
    qint64 receivedBytes = 0;
    bool closedByListener = false;
};

// Connects to socketPath as `uid` from a forked child, sends `send`, waits until the listener
// answers something or closes the connection (10 s at most), and reports. The test's event loop
// runs meanwhile, so that a listener of the test's own is served.
ClientResult connectAs(uid_t uid, const QString& socketPath, const QByteArray& send, int waitMs);

} // namespace ForeignUser
