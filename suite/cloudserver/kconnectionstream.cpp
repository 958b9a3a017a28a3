#include "cloudserver/kconnectionstream.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

using Milliseconds = std::chrono::milliseconds;

// Waits on one socket; a wait interrupted by a signal counts as one that saw nothing, which the
// callers treat as the end of the connection rather than a reason to wait again without bound.
bool pollOnce(int socket, short events, Milliseconds timeout)
{
    pollfd entry { socket, events, 0 };
    const auto ms = static_cast<int>(std::min<Milliseconds::rep>(timeout.count(), 1 << 30));
    return ::poll(&entry, 1, ms) > 0;
}

} // namespace

KConnectionStream::KConnectionStream(
    int socket, const std::string& remoteAddress, int remotePort, Timeouts timeouts, SSL_CTX* tls)
    : m_socket(socket)
    , m_remoteAddress(remoteAddress)
    , m_remotePort(remotePort)
    , m_timeouts(timeouts)
{
    if (tls) {
        m_ssl = SSL_new(tls);
        m_tlsFailed = !m_ssl || SSL_set_fd(m_ssl, socket) != 1;
    }
}

KConnectionStream::~KConnectionStream()
{
    if (m_ssl)
        SSL_free(m_ssl);
    ::close(m_socket);
}

void KConnectionStream::setDeadline(Clock::time_point deadline)
{
    m_hasDeadline = true;
    m_deadline = deadline;
}

bool KConnectionStream::await(short events, Milliseconds bound) const
{
    Milliseconds timeout = bound;
    if (m_hasDeadline) {
        const auto left = std::chrono::duration_cast<Milliseconds>(m_deadline - Clock::now());
        timeout = std::min(timeout, left);
    }
    return timeout.count() > 0 && pollOnce(m_socket, events, timeout);
}

bool KConnectionStream::handshake()
{
    if (m_tlsFailed)
        return false;
    if (!m_ssl)
        return true;
    for (;;) {
        ERR_clear_error();
        const int done = SSL_accept(m_ssl);
        if (done == 1)
            return true;
        const int error = SSL_get_error(m_ssl, done);
        if (error == SSL_ERROR_WANT_READ && await(POLLIN, m_timeouts.read))
            continue;
        if (error == SSL_ERROR_WANT_WRITE && await(POLLOUT, m_timeouts.write))
            continue;
        return false;
    }
}

bool KConnectionStream::hasBuffered() const
{
    return m_bufferStart < m_bufferEnd || (m_ssl && SSL_pending(m_ssl) > 0);
}

bool KConnectionStream::waitForRequest(Milliseconds idle)
{
    return hasBuffered() || await(POLLIN, idle);
}

void KConnectionStream::finish()
{
    if (m_ssl) {
        // Not waited for: the answer has gone out, and a client that does not read the close
        // notify must not hold the worker.
        ERR_clear_error();
        SSL_shutdown(m_ssl);
    }
    ::shutdown(m_socket, SHUT_RDWR);
}

ssize_t KConnectionStream::receive(char* ptr, size_t size)
{
    for (;;) {
        if (m_ssl) {
            ERR_clear_error();
            const int got = SSL_read(m_ssl, ptr, static_cast<int>(std::min<size_t>(size, 1 << 30)));
            if (got > 0)
                return got;
            const int error = SSL_get_error(m_ssl, got);
            if (error == SSL_ERROR_ZERO_RETURN)
                return 0;
            if (error == SSL_ERROR_WANT_READ && await(POLLIN, m_timeouts.read))
                continue;
            if (error == SSL_ERROR_WANT_WRITE && await(POLLOUT, m_timeouts.write))
                continue;
            return -1;
        }
        const ssize_t got = ::recv(m_socket, ptr, size, 0);
        if (got >= 0)
            return got;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && await(POLLIN, m_timeouts.read))
            continue;
        return -1;
    }
}

ssize_t KConnectionStream::fill()
{
    const ssize_t got = receive(m_buffer, sizeof m_buffer);
    m_bufferStart = 0;
    m_bufferEnd = got > 0 ? static_cast<size_t>(got) : 0;
    return got;
}

bool KConnectionStream::is_readable() const
{
    return hasBuffered() || await(POLLIN, m_timeouts.read);
}

bool KConnectionStream::is_writable() const
{
    return await(POLLOUT, m_timeouts.write);
}

ssize_t KConnectionStream::read(char* ptr, size_t size)
{
    if (size == 0)
        return 0;
    if (m_bufferStart == m_bufferEnd) {
        if (size >= sizeof m_buffer)
            return receive(ptr, size);
        const ssize_t got = fill();
        if (got <= 0)
            return got;
    }
    const size_t count = std::min(size, m_bufferEnd - m_bufferStart);
    std::memcpy(ptr, m_buffer + m_bufferStart, count);
    m_bufferStart += count;
    return static_cast<ssize_t>(count);
}

ssize_t KConnectionStream::write(const char* ptr, size_t size)
{
    for (;;) {
        if (m_ssl) {
            ERR_clear_error();
            const int sent
                = SSL_write(m_ssl, ptr, static_cast<int>(std::min<size_t>(size, 1 << 30)));
            if (sent > 0)
                return sent;
            const int error = SSL_get_error(m_ssl, sent);
            if (error == SSL_ERROR_WANT_WRITE && await(POLLOUT, m_timeouts.write))
                continue;
            if (error == SSL_ERROR_WANT_READ && await(POLLIN, m_timeouts.read))
                continue;
            return -1;
        }
        const ssize_t sent = ::send(m_socket, ptr, size, MSG_NOSIGNAL);
        if (sent >= 0)
            return sent;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && await(POLLOUT, m_timeouts.write))
            continue;
        return -1;
    }
}

void KConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const
{
    ip = m_remoteAddress;
    port = m_remotePort;
}

void KConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const
{
    sockaddr_storage address {};
    socklen_t length = sizeof address;
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    if (::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0
        || ::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, service,
               sizeof service, NI_NUMERICHOST | NI_NUMERICSERV)
            != 0)
        return;
    ip = host;
    port = std::atoi(service);
}
