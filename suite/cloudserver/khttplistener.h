#pragma once

#include "cloudserver/kconnectionstream.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The server's own accept loop and workers in front of the HTTP library's request step. The
// library reads a request's headers with a timeout per read only, so a client trickling a byte
// now and then holds a worker for ever; here each request's headers (and the TLS handshake
// before the first) must be in within one deadline, and one client address holds at most a few
// connections, so that the workers it can occupy leave room for everyone else.
class KHttpListener
{
public:
    struct Limits
    {
        // From the accept (or the first byte of a later request) to the end of its headers.
        std::chrono::milliseconds headerDeadline { 10000 };
        int connectionsPerAddress = 8;
        int workers = 32;
        // Open and waiting connections together; more are closed at once.
        int maxConnections = 256;
        std::chrono::milliseconds keepAlive { 5000 };
        int requestsPerConnection = 5;
        KConnectionStream::Timeouts timeouts = {};
    };
    using HeadersRead = std::function<void(httplib::Request&)>;
    // The library's request step: false or connectionClosed ends the connection.
    using Process = std::function<bool(httplib::Stream& stream, bool closeConnection,
        bool& connectionClosed, const HeadersRead& headersRead)>;

    // tls, when given, is borrowed and must outlive the listener.
    KHttpListener(Limits limits, Process process, SSL_CTX* tls);
    ~KHttpListener();
    KHttpListener(const KHttpListener&) = delete;
    KHttpListener& operator=(const KHttpListener&) = delete;

    // Binds (port 0: any free one) and starts accepting.
    bool listen(const std::string& address, int port, std::string* error);
    int port() const { return m_port; }
    int socket() const { return m_socket; }
    // Ends every connection and joins every thread; each wait it joins is bounded.
    void stop();

private:
    struct Accepted
    {
        int socket;
        std::string address;
        int port;
        KConnectionStream::Clock::time_point at;
    };

    bool bindSocket(const std::string& address, int port, std::string* error);
    void acceptLoop();
    void acceptOne();
    // False, with the socket closed, when the address or the server is at its bound.
    bool admit(const Accepted& connection);
    void workerLoop();
    void serve(const Accepted& connection);
    void serveRequests(KConnectionStream& stream);
    // Called with the mutex held.
    void logRefusal(const std::string& address, bool full);
    void release(const Accepted& connection);
    bool stopping();

    const Limits m_limits;
    const Process m_process;
    SSL_CTX* const m_tls;
    int m_socket = -1;
    int m_wake = -1;
    int m_port = 0;
    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::deque<Accepted> m_queue;
    std::map<std::string, int> m_perAddress;
    std::set<int> m_open;
    std::set<std::string> m_refusedAddresses;
    bool m_fullLogged = false;
    bool m_stopping = false;
    std::thread m_acceptor;
    std::vector<std::thread> m_workers;
};
