/*
 * Plays another local user on a Unix socket by forking children and passing what they saw back to
 * the test through a pipe. Listener::start forks a child that binds, drops its rights and serves
 * connections, writing one fixed-size Report per event. The parent's end of that pipe does not
 * block and is emptied into the counters whenever one is asked for, and once more in stop.
 * connectAs forks a client for a single connection and reads back one ClientResult after the child
 * has ended.
 */
#include "foreignuser.h"

#include "support/waituntil.h"

#include <QFile>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ForeignUser {
namespace {

// Generous: CI has two cores and runs everything under AddressSanitizer too.
constexpr int kStartMs = 20000;
// How long a child waits for the other end before it gives up; a bound, not a measure.
constexpr int kChildPollMs = 10000;
constexpr int kListenerIdleMs = 60000;
constexpr int kMaxConnections = 1000;

// One report of the listening child: a kind ('R' ready, 'A' accepted, 'B' bytes received,
// 'E' ended, 'X' failed with errno) and a number.
struct Report
{
    char kind;
    qint64 value;
};

// Only calls that are safe in the child of a threaded process, up to _exit.
void report(int fd, char kind, qint64 value)
{
    // A record is far smaller than PIPE_BUF, so the pipe takes it whole and a reader asking for
    // sizeof(Report) never gets half of one.
    const Report r { kind, value };
    [[maybe_unused]] const ssize_t written = ::write(fd, &r, sizeof(r));
}

// Sends the errno of the call that just failed, so nothing may run between that call and this one.
[[noreturn]] void fail(int fd)
{
    report(fd, 'X', errno);
    ::_exit(3);
}

bool dropTo(uid_t uid)
{
    // The uid goes last: once root is given up, the kernel refuses to change the groups. Setting
    // the saved ids too leaves no way back to root.
    return ::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0
        && ::setresuid(uid, uid, uid) == 0;
}

sockaddr_un addressOf(const QByteArray& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The struct is zeroed and its last byte left alone, so the path stays terminated.
    std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
    return address;
}

bool readable(int fd, int timeoutMs)
{
    pollfd p { fd, POLLIN, 0 };
    // A hangup also counts as readable, and the read that follows then returns 0. A timeout and a
    // poll error both give false.
    return ::poll(&p, 1, timeoutMs) > 0;
}

// Reads until the other end closes or the bound runs out, reporting every read at once: the
// test may end the child while a connection is still open.
void drain(int fd, int reports)
{
    char buffer[4096];
    // The bound holds for each wait, not for the whole connection.
    while (readable(fd, kChildPollMs)) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n <= 0)
            return;
        report(reports, 'B', n);
    }
}

[[noreturn]] void runListener(
    int reports, const QByteArray& path, Listener::Owner owner, const QByteArray& greeting)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // A Stranger drops before bind, so the socket file is its own as well. The other two owners
    // need root until the file is bound and set up.
    if (fd < 0 || (owner == Listener::Owner::Stranger && !dropTo(kUid)))
        fail(reports);
    const sockaddr_un address = addressOf(path);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        fail(reports);
    if (owner == Listener::Owner::StrangerFile && ::chown(path.constData(), kUid, kUid) != 0)
        fail(reports);
    // The drop comes before listen, because the kernel takes the peer's credentials from the
    // moment of listen.
    if (owner != Listener::Owner::Stranger
        && (::chmod(path.constData(), 0600) != 0 || !dropTo(kUid)))
        fail(reports);
    if (::listen(fd, 8) != 0)
        fail(reports);
    // Sent after listen, so a client may connect as soon as start has returned.
    report(reports, 'R', 0);
    // Connections are served one after another; a second one waits in the backlog until the first
    // has ended.
    for (int i = 0; i < kMaxConnections && readable(fd, kListenerIdleMs); ++i) {
        const int connection = ::accept(fd, nullptr, nullptr);
        if (connection < 0)
            continue;
        report(reports, 'A', 0);
        ::send(connection, greeting.constData(), size_t(greeting.size()), MSG_NOSIGNAL);
        drain(connection, reports);
        ::close(connection);
        report(reports, 'E', 0);
    }
    ::_exit(0);
}

bool childEnded(pid_t pid)
{
    int status = 0;
    // A true result has also reaped the child, so its pid must not be waited for or killed
    // afterwards.
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

} // namespace

Listener::~Listener()
{
    stop();
}

bool Listener::start(const QString& socketPath, Owner owner, const QByteArray& greeting)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        m_error = QStringLiteral("no pipe");
        return false;
    }
    // Encoded before the fork, since the child of a threaded process should not allocate.
    const QByteArray path = QFile::encodeName(socketPath);
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(fds[0]);
        runListener(fds[1], path, owner, greeting);
    }
    ::close(fds[1]);
    // Kept even when the fork failed, so that stop closes it.
    m_reports = fds[0];
    ::fcntl(m_reports, F_SETFL, O_NONBLOCK);
    if (m_pid < 0) {
        m_error = QStringLiteral("no fork");
        return false;
    }
    bool ready = false;
    const bool answered = waitUntil(
        [&] {
            Report r {};
            if (::read(m_reports, &r, sizeof(r)) == ssize_t(sizeof(r))) {
                // The first record is either 'R' or 'X'. Both end the wait, and an 'X' carries the
                // child's errno for the message.
                ready = r.kind == 'R';
                if (!ready)
                    m_error = QStringLiteral("the listener failed: ")
                        + QString::fromLocal8Bit(std::strerror(int(r.value)));
                return true;
            }
            return false;
        },
        kStartMs);
    if (!answered)
        m_error = QStringLiteral("the listener did not start");
    return answered && ready;
}

void Listener::readReports()
{
    Report r {};
    // Ends when the pipe is empty for now, or at its end once the child is gone.
    while (m_reports >= 0 && ::read(m_reports, &r, sizeof(r)) == ssize_t(sizeof(r))) {
        if (r.kind == 'A')
            ++m_accepted;
        if (r.kind == 'B')
            m_bytes += r.value;
        if (r.kind == 'E')
            ++m_ended;
    }
}

int Listener::endedConnections()
{
    readReports();
    return m_ended;
}

int Listener::acceptedConnections()
{
    readReports();
    return m_accepted;
}

qint64 Listener::receivedBytes()
{
    readReports();
    return m_bytes;
}

void Listener::stop()
{
    // Also guards against kill(-1), which would signal every process the test may reach.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    // What it reported before it ended stays counted.
    readReports();
    if (m_reports >= 0)
        ::close(m_reports);
    m_reports = -1;
}

ClientResult connectAs(uid_t uid, const QString& socketPath, const QByteArray& send, int waitMs)
{
    ClientResult result;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return result;
    const QByteArray path = QFile::encodeName(socketPath);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ClientResult seen;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = addressOf(path);
        // A test that asks for its own uid keeps its rights and connects as it is.
        if (fd >= 0 && (uid == ::geteuid() || dropTo(uid))
            && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
            seen.connected = true;
            ::send(fd, send.constData(), size_t(send.size()), MSG_NOSIGNAL);
            char buffer[4096];
            if (readable(fd, kChildPollMs)) {
                const ssize_t n = ::read(fd, buffer, sizeof(buffer));
                // If neither bytes nor a close come in time, this stays false and receivedBytes
                // stays 0.
                seen.closedByListener = n <= 0;
                seen.receivedBytes = n > 0 ? n : 0;
            }
        }
        // Set even when the connect failed, so a false value in the parent means that the child
        // never reported.
        seen.finished = true;
        [[maybe_unused]] const ssize_t written = ::write(fds[1], &seen, sizeof(seen));
        ::_exit(0);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return result;
    }
    // On success the child is already reaped and its record lies in the pipe. Otherwise it is
    // killed and waited for here, and the result keeps its defaults.
    if (!waitUntil([&] { return childEnded(pid); }, waitMs)) {
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
    } else if (::read(fds[0], &result, sizeof(result)) != ssize_t(sizeof(result))) {
        result = ClientResult();
    }
    ::close(fds[0]);
    return result;
}

} // namespace ForeignUser
