/*
 * Accepts TCP connections on one thread and passes them through a queue to a set of worker
 * threads, each of which serves one connection at a time. One mutex guards the queue, the set of
 * open sockets, the counts per address and the stopping flag. A socket enters the set and the
 * counts together in admit() and leaves both in release(). stop() sets the flag, wakes the threads
 * and joins them before it closes the listening socket, and nothing clears the flag afterwards.
 */
#include "cloudserver/khttplistener.h"

#include "cloudserver/kcloudlog.h"

#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>

namespace {

using Lock = std::unique_lock<std::mutex>;
constexpr int kBacklog = 128;
constexpr int kAcceptPollMs = 1000;
// When the process is out of file descriptors the listening socket stays readable; waiting a
// little keeps the loop from spinning until a connection ends.
constexpr int kOutOfFilesPauseMs = 100;

// Both numeric flags are set, so no name lookup can delay the caller. host and port are written
// only on success.
bool numericAddress(const sockaddr* address, socklen_t length, std::string* host, int* port)
{
    char hostText[NI_MAXHOST] = {};
    char serviceText[NI_MAXSERV] = {};
    if (::getnameinfo(address, length, hostText, sizeof hostText, serviceText, sizeof serviceText,
            NI_NUMERICHOST | NI_NUMERICSERV)
        != 0)
        return false;
    *host = hostText;
    *port = std::atoi(serviceText);
    return true;
}

} // namespace

KHttpListener::KHttpListener(Limits limits, Process process, SSL_CTX* tls)
    : m_limits(limits)
    , m_process(std::move(process))
    , m_tls(tls)
{ }

KHttpListener::~KHttpListener()
{
    stop();
}

bool KHttpListener::listen(const std::string& address, int port, std::string* error)
{
    if (!bindSocket(address, port, error))
        return false;
    // OpenSSL writes to the socket with write(), which raises SIGPIPE when a client has gone;
    // the HTTP library's server ignores it too.
    std::signal(SIGPIPE, SIG_IGN);
    // Made before the threads start because acceptLoop() polls it from its first round. Nothing
    // reads it back to zero, so after the write in stop() it stays readable and ends both the main
    // poll and the out-of-files pause.
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) {
        *error = "cannot make the listener's wake-up event";
        ::close(m_socket);
        m_socket = -1;
        return false;
    }
    for (int i = 0; i < m_limits.workers; ++i)
        m_workers.emplace_back([this] { workerLoop(); });
    m_acceptor = std::thread([this] { acceptLoop(); });
    return true;
}

bool KHttpListener::bindSocket(const std::string& address, int port, std::string* error)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(address.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
        *error = "cannot resolve the address " + address;
        return false;
    }
    // An address can resolve to several entries, for instance one for IPv6 and one for IPv4. The
    // condition on m_socket ends the loop at the first entry that both binds and listens.
    for (addrinfo* entry = found; entry && m_socket < 0; entry = entry->ai_next) {
        const int socket = ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, 0);
        if (socket < 0)
            continue;
        const int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(socket, entry->ai_addr, entry->ai_addrlen) == 0
            && ::listen(socket, kBacklog) == 0)
            m_socket = socket;
        else
            ::close(socket);
    }
    ::freeaddrinfo(found);
    // The port is read back from the socket because port 0 leaves the choice to the system; m_port
    // then holds the real number.
    sockaddr_storage bound {};
    socklen_t length = sizeof bound;
    std::string host;
    if (m_socket < 0 || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&bound), &length) != 0
        || !numericAddress(reinterpret_cast<sockaddr*>(&bound), length, &host, &m_port)) {
        if (m_socket >= 0)
            ::close(m_socket);
        m_socket = -1;
        *error = "cannot listen on " + address + " port " + std::to_string(port);
        return false;
    }
    return true;
}

void KHttpListener::stop()
{
    {
        const Lock lock(m_mutex);
        // Set in the same locked block that shuts the sockets down: an admit() that runs later
        // sees the flag and refuses, so no connection slips in without a shutdown. Queued
        // connections are in m_open too.
        m_stopping = true;
        // Every waiting read and write of the open connections returns at once.
        for (int socket : m_open)
            ::shutdown(socket, SHUT_RDWR);
    }
    if (m_wake >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_wake, &one, sizeof one);
    }
    // The acceptor ends first, so nothing joins the queue while the workers empty it. Both
    // descriptors are closed only after the joins, since the acceptor polls them until it ends.
    if (m_acceptor.joinable())
        m_acceptor.join();
    m_queued.notify_all();
    for (auto& worker : m_workers)
        worker.join();
    m_workers.clear();
    if (m_socket >= 0)
        ::close(m_socket);
    if (m_wake >= 0)
        ::close(m_wake);
    m_socket = -1;
    m_wake = -1;
}

bool KHttpListener::stopping()
{
    const Lock lock(m_mutex);
    return m_stopping;
}

void KHttpListener::acceptLoop()
{
    while (!stopping()) {
        pollfd entries[2] = { { m_socket, POLLIN, 0 }, { m_wake, POLLIN, 0 } };
        if (::poll(entries, 2, kAcceptPollMs) <= 0 || (entries[1].revents & POLLIN))
            continue;
        if (entries[0].revents & POLLIN)
            acceptOne();
    }
}

void KHttpListener::acceptOne()
{
    sockaddr_storage peer {};
    socklen_t length = sizeof peer;
    const int socket = ::accept4(
        m_socket, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (socket < 0) {
        if (errno == EMFILE || errno == ENFILE) {
            pollfd wake { m_wake, POLLIN, 0 };
            ::poll(&wake, 1, kOutOfFilesPauseMs);
        }
        return;
    }
    Accepted connection { socket, {}, 0, KConnectionStream::Clock::now() };
    if (!numericAddress(
            reinterpret_cast<sockaddr*>(&peer), length, &connection.address, &connection.port)) {
        ::close(socket);
        return;
    }
    // admit() leaves a refused socket open, so it is closed here; an admitted one belongs to the
    // worker that takes it from the queue.
    if (!admit(connection))
        ::close(socket);
}

bool KHttpListener::admit(const Accepted& connection)
{
    {
        const Lock lock(m_mutex);
        // operator[] adds a zero count for a new address, which is why a refusal erases the entry
        // again when it is zero; otherwise refused addresses would pile up in the map. With a
        // bound of 8, the ninth connection finds held at 8 and is turned away.
        int& held = m_perAddress[connection.address];
        const bool full = static_cast<int>(m_open.size()) >= m_limits.maxConnections;
        if (m_stopping || full || held >= m_limits.connectionsPerAddress) {
            logRefusal(connection.address, full);
            if (held == 0)
                m_perAddress.erase(connection.address);
            return false;
        }
        ++held;
        m_open.insert(connection.socket);
        m_queue.push_back(connection);
    }
    m_queued.notify_one();
    return true;
}

// Once while the server is full, and once per address while it stays at its bound, so that a
// flood of refusals is a line or two; the set holds only addresses that hold connections.
void KHttpListener::logRefusal(const std::string& address, bool full)
{
    if (m_stopping)
        return;
    if (full && !m_fullLogged)
        KCloudLog::warning("refusing connections: the server holds all it can");
    else if (!full && m_refusedAddresses.insert(address).second)
        KCloudLog::warning("refusing more connections from " + address);
    m_fullLogged = m_fullLogged || full;
}

void KHttpListener::release(const Accepted& connection)
{
    const Lock lock(m_mutex);
    m_open.erase(connection.socket);
    m_fullLogged = false;
    const auto held = m_perAddress.find(connection.address);
    if (held != m_perAddress.end() && --held->second <= 0) {
        m_perAddress.erase(held);
        m_refusedAddresses.erase(connection.address);
    }
}

void KHttpListener::workerLoop()
{
    for (;;) {
        Lock lock(m_mutex);
        while (!m_stopping && m_queue.empty())
            m_queued.wait_for(lock, std::chrono::seconds(1));
        // The queue can be empty here only when stopping. Connections still queued at a stop go
        // through serve() as well, which skips their handshake but finishes the stream and
        // releases them.
        if (m_queue.empty())
            return;
        const Accepted connection = m_queue.front();
        m_queue.pop_front();
        // serve() takes this mutex itself, in stopping() and release(), so it must be free by
        // then.
        lock.unlock();
        serve(connection);
    }
}

void KHttpListener::serve(const Accepted& connection)
{
    KConnectionStream stream(
        connection.socket, connection.address, connection.port, m_limits.timeouts, m_tls);
    // Counted from the accept, so time in the queue uses up the deadline too: with 10 s allowed
    // and 4 s queued, 6 s are left for the handshake and the first headers.
    stream.setDeadline(connection.at + m_limits.headerDeadline);
    if (!stopping() && stream.handshake())
        serveRequests(stream);
    stream.finish();
    // Out of the open set before the stream closes the socket, so that stop() never shuts down
    // a number the system has handed to a newer connection.
    release(connection);
}

void KHttpListener::serveRequests(KConnectionStream& stream)
{
    // With a limit of 5, left runs from 5 down to 1. The first request keeps the deadline set in
    // serve(), the second to fifth get a fresh one once waitForRequest() returns true, and the
    // fifth is processed with closeConnection true.
    for (int left = m_limits.requestsPerConnection; left > 0 && !stopping(); --left) {
        const bool first = left == m_limits.requestsPerConnection;
        if (!stream.waitForRequest(m_limits.keepAlive))
            return;
        if (!first)
            stream.setDeadline(KConnectionStream::Clock::now() + m_limits.headerDeadline);
        bool closed = false;
        const bool answered = m_process(
            stream, left == 1, closed, [&stream](httplib::Request&) { stream.clearDeadline(); });
        if (!answered || closed)
            return;
    }
}
