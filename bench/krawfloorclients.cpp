/*
 * Drives both local clients with blocking writes and a poll over the two sockets, all in the
 * calling thread. roundTrip and flood send from A and then call pump, which lets readEnd take the
 * frames and either echo, count or note the arrival. Nothing is read between pumps, so progress
 * depends on calling it repeatedly.
 */
#include "krawfloorclients.h"

#include "benchcontent.h"
#include "benchwait.h"
#include "floorframe.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int StepTimeoutMs = 30000;

int connectLocal(const QString& path)
{
    const QByteArray name = path.toLocal8Bit();
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // A name as long as sun_path is refused too, because the copy below includes the terminating
    // zero.
    if (size_t(name.size()) >= sizeof(address.sun_path))
        return -1;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()) + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A write may take only part of the bytes, so it goes on from where the last one stopped; an
// interruption by a signal is simply retried.
bool writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

KRawFloorClients::~KRawFloorClients()
{
    // Also runs after a failed open, where either descriptor may still be -1.
    for (End* end : { &m_a, &m_b }) {
        if (end->fd >= 0)
            close(end->fd);
    }
}

bool KRawFloorClients::open(const QString& socketA, const QString& socketB, QString* error)
{
    m_a.fd = connectLocal(socketA);
    m_b.fd = connectLocal(socketB);
    if (m_a.fd < 0 || m_b.fd < 0) {
        *error = QStringLiteral("could not connect to the relays' local sockets");
        return false;
    }
    // The comma expression sets the error and yields false, and is reached only when the round
    // trip failed.
    return roundTrip(QByteArray(256, 'w'))
        || (*error = QStringLiteral("no first round trip"), false);
}

bool KRawFloorClients::send(End& end, char type, const std::string& content)
{
    return writeAll(end.fd, FloorFrame::frame(type, ++m_id, content));
}

bool KRawFloorClients::roundTrip(const QByteArray& content)
{
    m_mode = Mode::Echo;
    m_expected = content.toStdString();
    m_arrived = false;
    if (!send(m_a, FloorFrame::Message, m_expected))
        return false;
    // One pump may bring only part of the echo or a frame of another type, so it is repeated until
    // the content matches. The timeout applies to each pump, not to the round trip.
    while (!m_arrived) {
        if (!pump(StepTimeoutMs))
            return false;
    }
    return true;
}

bool KRawFloorClients::flood(int count, int window, int bytes)
{
    static quint64 sequence = 0;
    m_mode = Mode::Count;
    const int64_t first = m_counted;
    int64_t sent = 0;
    while (m_counted - first < count) {
        // Keeps at most window messages uncounted: with count 10 and window 4, four go out at
        // first, and after two are counted two more follow.
        for (; sent < count && sent - (m_counted - first) < window; ++sent) {
            if (!send(m_a, FloorFrame::Message,
                    BenchContent::content(bytes, ++sequence).toStdString()))
                return false;
        }
        if (!pump(StepTimeoutMs))
            return false;
    }
    return true;
}

bool KRawFloorClients::pump(int timeoutMs)
{
    pollfd fds[2] = { { m_a.fd, POLLIN, 0 }, { m_b.fd, POLLIN, 0 } };
    int ready = 0;
    do {
        // A signal restarts the poll with the full timeout, unless a stop was requested; then the
        // negative result makes pump fail.
        ready = poll(fds, 2, timeoutMs);
    } while (ready < 0 && errno == EINTR && !BenchWait::stopRequested());
    if (ready <= 0)
        return false;
    // A hang-up is read as well: bytes still waiting are taken, and a closed connection shows as a
    // read of 0, which fails. If A fails, B is not read.
    return (!(fds[0].revents & (POLLIN | POLLHUP)) || readEnd(m_a, true))
        && (!(fds[1].revents & (POLLIN | POLLHUP)) || readEnd(m_b, false));
}

bool KRawFloorClients::readEnd(End& end, bool atA)
{
    // One read per call is enough, since poll reports the socket again while bytes remain.
    char chunk[65536];
    const ssize_t n = read(end.fd, chunk, sizeof(chunk));
    if (n <= 0)
        return false;
    end.buffer.append(chunk, size_t(n));
    FloorFrame::Frame frame;
    int taken = 0;
    while ((taken = FloorFrame::takeFrame(end.buffer, &end.start, frame)) == 1) {
        // Acks of sends only say the other computer took them.
        if (frame.type != FloorFrame::Message)
            continue;
        if (atA) {
            m_arrived = m_arrived || frame.content == m_expected;
        } else if (m_mode == Mode::Count) {
            ++m_counted;
        } else if (!send(m_b, FloorFrame::Message, frame.content)) {
            return false;
        }
    }
    FloorFrame::compact(end.buffer, &end.start);
    // 0 means the rest is an incomplete frame, which stays in the buffer for the next read; a
    // negative value fails the pump.
    return taken == 0;
}
