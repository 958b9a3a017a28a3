#pragma once

#include <QString>

typedef struct ssl_ctx_st SSL_CTX;

// One mutual-TLS handshake on loopback with OpenSSL itself, both ends in this thread on
// non-blocking sockets: the raw library under the services' QSslSocket, with the same
// certificates and rules (TLS 1.2 or later, both certificates, exactly "self-signed" forgiven).
class KOpenSslHandshake
{
public:
    KOpenSslHandshake() = default;
    ~KOpenSslHandshake();
    KOpenSslHandshake(const KOpenSslHandshake&) = delete;
    KOpenSslHandshake& operator=(const KOpenSslHandshake&) = delete;

    // The identity folders (key.pem, cert.pem) of the client and the server.
    bool open(const QString& clientIdentity, const QString& serverIdentity, QString* error);
    // A fresh TCP connection and handshake; *nanoseconds from connect until both ends are done.
    bool handshake(qint64* nanoseconds);

private:
    SSL_CTX* m_client = nullptr;
    SSL_CTX* m_server = nullptr;
    int m_listener = -1;
    int m_port = 0;
};
