/*
 * Times TLS handshakes between two OpenSSL ends driven by one thread. open builds a context for
 * each end and a loopback listener on a port the kernel picks; handshake then makes a new TCP
 * connection and steps both ends in turn until they are done, one fails or the deadline passes.
 * The contexts and the listener are shared by all handshakes and released by the destructor, while
 * sockets and SSL objects last for one handshake.
 */
#include "kopensslhandshake.h"

#include "cloudservice/identity/kserviceidentity.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int HandshakeTimeoutMs = 10000;

// A nonzero result lets verification go on. Only the error for a self-signed certificate at depth
// 0 is turned into acceptance; an expired certificate, for instance, still ends the handshake.
int forgiveSelfSigned(int ok, X509_STORE_CTX* store)
{
    return ok || X509_STORE_CTX_get_error(store) == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT;
}

SSL_CTX* makeContext(bool server, const QString& identity)
{
    const QByteArray cert = QDir(identity)
                                .filePath(QLatin1String(KServiceIdentity::certificateFileName))
                                .toLocal8Bit();
    const QByteArray key
        = QDir(identity).filePath(QLatin1String(KServiceIdentity::keyFileName)).toLocal8Bit();
    SSL_CTX* context = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
    if (!context || !SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION)
        || SSL_CTX_use_certificate_file(context, cert.constData(), SSL_FILETYPE_PEM) != 1
        || SSL_CTX_use_PrivateKey_file(context, key.constData(), SSL_FILETYPE_PEM) != 1) {
        // SSL_CTX_free accepts null, so a context that could not be created takes this path too.
        SSL_CTX_free(context);
        return nullptr;
    }
    // The second flag works on the server side only, where it makes the client's certificate
    // mandatory.
    SSL_CTX_set_verify(
        context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, forgiveSelfSigned);
    // As a fresh link of the services: no session to resume.
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(context, SSL_OP_NO_TICKET);
    return context;
}

void nonBlockingLowDelay(int fd)
{
    // The current flags are read first so that adding O_NONBLOCK keeps them.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

// One step of a handshake: 1 done, 0 wants more, -1 failed.
int step(SSL* ssl, bool server, bool* done)
{
    // One end can finish while the other still needs rounds, so a finished end is not stepped
    // again.
    if (*done)
        return 1;
    const int result = server ? SSL_accept(ssl) : SSL_connect(ssl);
    if (result == 1) {
        *done = true;
        return 1;
    }
    // On a non-blocking socket these two errors mean only that bytes are awaited or could not be
    // written yet; the same call is repeated later.
    const int error = SSL_get_error(ssl, result);
    return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE ? 0 : -1;
}

} // namespace

KOpenSslHandshake::~KOpenSslHandshake()
{
    SSL_CTX_free(m_client);
    SSL_CTX_free(m_server);
    if (m_listener >= 0)
        close(m_listener);
}

bool KOpenSslHandshake::open(
    const QString& clientIdentity, const QString& serverIdentity, QString* error)
{
    m_client = makeContext(false, clientIdentity);
    m_server = makeContext(true, serverIdentity);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    // The port in address is still 0, which makes bind choose a free one. getsockname then writes
    // the chosen port back into the same structure.
    if (!m_client || !m_server || m_listener < 0
        || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || listen(m_listener, 4) != 0
        || getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        *error = QStringLiteral("no OpenSSL contexts or no listening socket");
        return false;
    }
    m_port = ntohs(address.sin_port);
    return true;
}

bool KOpenSslHandshake::handshake(qint64* nanoseconds)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(m_port));
    QElapsedTimer timer;
    timer.start();
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    if (client < 0 || connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        return false;
    // A blocking connect completes from the listener's backlog, without accept having been called.
    // That is why one thread can do the one after the other.
    const int server = accept(m_listener, nullptr, nullptr);
    if (server < 0) {
        close(client);
        return false;
    }
    // Needed before the first step: a blocking SSL_connect would wait for a server that this same
    // thread has yet to run.
    nonBlockingLowDelay(client);
    nonBlockingLowDelay(server);
    SSL* clientSsl = SSL_new(m_client);
    SSL* serverSsl = SSL_new(m_server);
    SSL_set_fd(clientSsl, client);
    SSL_set_fd(serverSsl, server);
    bool clientDone = false;
    bool serverDone = false;
    bool failed = false;
    const QDeadlineTimer deadline(HandshakeTimeoutMs);
    // The client steps first because it sends the first message. The continue below skips the
    // poll, so a finished or failed handshake leaves the loop without a further wait.
    while (!(clientDone && serverDone) && !failed && !deadline.hasExpired()) {
        const int c = step(clientSsl, false, &clientDone);
        const int s = step(serverSsl, true, &serverDone);
        failed = c < 0 || s < 0;
        if (failed || (c == 1 && s == 1))
            continue;
        // Neither can move until the other's bytes are there.
        pollfd fds[2] = { { client, POLLIN, 0 }, { server, POLLIN, 0 } };
        // Limited to 100 ms so that the deadline is checked even when no bytes arrive.
        poll(fds, 2, 100);
    }
    *nanoseconds = timer.nsecsElapsed();
    SSL_free(clientSsl);
    SSL_free(serverSsl);
    close(client);
    close(server);
    return clientDone && serverDone && !failed;
}
