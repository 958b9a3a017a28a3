#pragma once

#include <httplib.h>

#include <chrono>
#include <string>

// One accepted connection, plain or TLS, as the HTTP library's stream. The socket is
// non-blocking and every wait is a poll bounded by the read or write timeout and, while a
// deadline is set, by that deadline too: a client that sends its headers slowly runs out of
// time however steadily it trickles them in, and nothing here blocks past its bound.
class KConnectionStream : public httplib::Stream
{
public:
    using Clock = std::chrono::steady_clock;

    struct Timeouts
    {
        std::chrono::milliseconds read { 30000 };
        std::chrono::milliseconds write { 30000 };
    };

    // Takes the socket (closed on destruction) and, with tls, makes an SSL object for it.
    KConnectionStream(int socket, const std::string& remoteAddress, int remotePort,
        Timeouts timeouts, SSL_CTX* tls);
    ~KConnectionStream() override;
    KConnectionStream(const KConnectionStream&) = delete;
    KConnectionStream& operator=(const KConnectionStream&) = delete;

    void setDeadline(Clock::time_point deadline);
    void clearDeadline() { m_hasDeadline = false; }
    // The TLS handshake, within the deadline; true at once for a plain connection.
    bool handshake();
    // Waits up to idle for the next request's first byte (or one buffered already).
    bool waitForRequest(std::chrono::milliseconds idle);
    // Best-effort TLS close notify, then no more reads or writes.
    void finish();

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return m_socket; }

private:
    // Polls for events up to the given bound and the deadline; false when none came in time.
    bool await(short events, std::chrono::milliseconds bound) const;
    bool hasBuffered() const;
    ssize_t fill();
    ssize_t receive(char* ptr, size_t size);

    int m_socket;
    std::string m_remoteAddress;
    int m_remotePort;
    Timeouts m_timeouts;
    SSL* m_ssl = nullptr;
    // A TLS connection whose SSL object could not be made never falls back to plain.
    bool m_tlsFailed = false;
    bool m_hasDeadline = false;
    Clock::time_point m_deadline;
    char m_buffer[4096];
    size_t m_bufferStart = 0;
    size_t m_bufferEnd = 0;
};
