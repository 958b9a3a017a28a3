// The raw floor's relay, one per computer: what a local cloud service does for a message, and
// nothing else, on POSIX sockets and OpenSSL. It takes one local client on a unix socket and one
// mutual-TLS link (TLS 1.2 or later, TCP_NODELAY, both sides presenting their self-signed
// EC P-256 certificate, exactly "self-signed" accepted, the server's device id checked by the
// client) to the relay of the other computer:
//   a message from the local client goes over the link; the link's ack of it goes back to the
//   client as the ack of its send;
//   a message from the link is acked over the link and handed to the local client.
//
//   bench_floorrelay --local <socket> --cert <pem> --key <pem> --listen
//       prints "ready port=<n>", takes the link's connection, then the local client
//   bench_floorrelay --local <socket> --cert <pem> --key <pem> --connect <port> --peer-id <id>
//       connects to 127.0.0.1:<port>, prints "ready", then takes the local client
// It ends when either connection ends.
#include "floorframe.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

struct Options
{
    std::string local;
    std::string cert;
    std::string key;
    std::string peerId;
    bool listen = false;
    int port = 0;
};

int fail(const char* what)
{
    std::fprintf(stderr, "bench_floorrelay: %s (%s)\n", what, std::strerror(errno));
    ERR_print_errors_fp(stderr);
    return 1;
}

bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--listen")
            options.listen = true;
        else if (arg == "--local" && hasValue)
            options.local = argv[++i];
        else if (arg == "--cert" && hasValue)
            options.cert = argv[++i];
        else if (arg == "--key" && hasValue)
            options.key = argv[++i];
        else if (arg == "--peer-id" && hasValue)
            options.peerId = argv[++i];
        else if (arg == "--connect" && hasValue)
            options.port = std::atoi(argv[++i]);
        else
            return false;
    }
    return !options.local.empty() && !options.cert.empty() && !options.key.empty()
        && (options.listen || (options.port > 0 && !options.peerId.empty()));
}

// A self-signed certificate stands for its key alone: that one error is forgiven, no other.
int verifyPeer(int ok, X509_STORE_CTX* store)
{
    const int error = X509_STORE_CTX_get_error(store);
    return ok || error == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT;
}

SSL_CTX* makeContext(const Options& options)
{
    SSL_CTX* context = SSL_CTX_new(options.listen ? TLS_server_method() : TLS_client_method());
    if (!context || !SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION)
        || SSL_CTX_use_certificate_file(context, options.cert.c_str(), SSL_FILETYPE_PEM) != 1
        || SSL_CTX_use_PrivateKey_file(context, options.key.c_str(), SSL_FILETYPE_PEM) != 1)
        return nullptr;
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, verifyPeer);
    return context;
}

// The lowercase hex SHA-256 of the peer certificate's SubjectPublicKeyInfo: its device id.
std::string peerDeviceId(SSL* ssl)
{
    X509* certificate = SSL_get1_peer_certificate(ssl);
    if (!certificate)
        return {};
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(X509_get0_pubkey(certificate), &der);
    X509_free(certificate);
    if (length <= 0)
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    EVP_Digest(der, size_t(length), digest, &digestLength, EVP_sha256(), nullptr);
    OPENSSL_free(der);
    std::string hex;
    static const char digits[] = "0123456789abcdef";
    for (unsigned int i = 0; i < digestLength; ++i) {
        hex.push_back(digits[digest[i] >> 4]);
        hex.push_back(digits[digest[i] & 15]);
    }
    return hex;
}

int acceptLocal(const std::string& path)
{
    const int server = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (server < 0 || path.size() >= sizeof(address.sun_path))
        return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    unlink(path.c_str());
    if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || ::listen(server, 1) != 0)
        return -1;
    return server;
}

void lowDelay(int fd)
{
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

// The link's socket, connected (client) or accepted (server), before TLS.
int openLink(const Options& options)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    if (!options.listen) {
        address.sin_port = htons(uint16_t(options.port));
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            return -1;
        lowDelay(fd);
        return fd;
    }
    socklen_t length = sizeof(address);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || ::listen(fd, 1) != 0
        || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    std::printf("ready port=%d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    const int link = accept(fd, nullptr, nullptr);
    close(fd);
    if (link >= 0)
        lowDelay(link);
    return link;
}

// Both connections, non-blocking once set up: every write waits in poll until it is taken.
class Relay
{
public:
    Relay(int local, int link, SSL* ssl)
        : m_local(local)
        , m_link(link)
        , m_ssl(ssl)
    {
        fcntl(m_local, F_SETFL, fcntl(m_local, F_GETFL) | O_NONBLOCK);
        fcntl(m_link, F_SETFL, fcntl(m_link, F_GETFL) | O_NONBLOCK);
    }

    // Until either side ends or breaks the stream.
    int run()
    {
        for (;;) {
            pollfd fds[2] = { { m_local, POLLIN, 0 }, { m_link, POLLIN, 0 } };
            if (SSL_pending(m_ssl) == 0 && poll(fds, 2, -1) < 0 && errno != EINTR)
                return fail("poll");
            if (!readLocal() || !readLink())
                return 0;
        }
    }

private:
    bool readLocal()
    {
        char chunk[65536];
        for (;;) {
            const ssize_t n = read(m_local, chunk, sizeof(chunk));
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return false;
            if (n < 0)
                break;
            m_fromLocal.append(chunk, size_t(n));
        }
        FloorFrame::Frame frame;
        std::string out;
        int taken = 0;
        while ((taken = FloorFrame::takeFrame(m_fromLocal, &m_localStart, frame)) == 1) {
            if (frame.type == FloorFrame::Message)
                FloorFrame::appendFrame(
                    out, frame.type, frame.id, frame.content.data(), frame.content.size());
        }
        FloorFrame::compact(m_fromLocal, &m_localStart);
        return taken == 0 && writeLink(out);
    }

    bool readLink()
    {
        char chunk[65536];
        for (;;) {
            const int n = SSL_read(m_ssl, chunk, sizeof(chunk));
            if (n > 0) {
                m_fromLink.append(chunk, size_t(n));
                continue;
            }
            const int error = SSL_get_error(m_ssl, n);
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
                break;
            return false;
        }
        FloorFrame::Frame frame;
        std::string toLink;
        std::string toLocal;
        int taken = 0;
        while ((taken = FloorFrame::takeFrame(m_fromLink, &m_linkStart, frame)) == 1) {
            if (frame.type == FloorFrame::Message)
                FloorFrame::appendFrame(toLink, FloorFrame::Ack, frame.id, nullptr, 0);
            FloorFrame::appendFrame(
                toLocal, frame.type, frame.id, frame.content.data(), frame.content.size());
        }
        FloorFrame::compact(m_fromLink, &m_linkStart);
        return taken == 0 && writeLink(toLink) && writeLocal(toLocal);
    }

    bool writeLocal(const std::string& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(m_local, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += size_t(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            pollfd fd = { m_local, POLLOUT, 0 };
            poll(&fd, 1, -1);
        }
        return true;
    }

    bool writeLink(const std::string& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const int n = SSL_write(m_ssl, bytes.data() + done, int(bytes.size() - done));
            if (n > 0) {
                done += size_t(n);
                continue;
            }
            const int error = SSL_get_error(m_ssl, n);
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
                return false;
            pollfd fd = { m_link, short(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0 };
            poll(&fd, 1, -1);
        }
        return true;
    }

    int m_local;
    int m_link;
    SSL* m_ssl;
    std::string m_fromLocal;
    std::string m_fromLink;
    size_t m_localStart = 0;
    size_t m_linkStart = 0;
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: see the head of bench/floorrelay.cpp\n");
        return 2;
    }
    const int localServer = acceptLocal(options.local);
    if (localServer < 0)
        return fail("no local socket");
    SSL_CTX* context = makeContext(options);
    if (!context)
        return fail("no TLS context");
    const int link = openLink(options);
    if (link < 0)
        return fail("no link");
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, link);
    if ((options.listen ? SSL_accept(ssl) : SSL_connect(ssl)) != 1)
        return fail("no TLS session");
    if (!options.listen) {
        if (peerDeviceId(ssl) != options.peerId)
            return fail("the server is not the device meant");
        std::printf("ready\n");
        std::fflush(stdout);
    }
    const int local = accept(localServer, nullptr, nullptr);
    if (local < 0)
        return fail("no local client");
    const int result = Relay(local, link, ssl).run();
    SSL_shutdown(ssl);
    SSL_free(ssl);
    SSL_CTX_free(context);
    close(local);
    close(link);
    unlink(options.local.c_str());
    return result;
}
