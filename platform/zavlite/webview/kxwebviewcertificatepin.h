#pragma once

#include <QList>
#include <QSslCertificate>
#include <QUrl>

// Whether a server certificate the engine could not trust is the host's own server after all:
// the host names the CAs its server's certificates chain to, and no other CA counts for it.
class KxWebViewCertificatePin
{
public:
    // True only when `url` is https and of exactly `origin` (scheme, host, port; a URL without
    // a port has 443), `cas` is not empty, and `chain` (the server's certificate first, then
    // what it sent along) verifies, now, as a TLS server certificate for the URL's host (a
    // name, or an IP address against the certificate's IP addresses) up to one of `cas` as
    // its root, with nothing but `cas` trusted. Everything else is false.
    static bool accepts(const QUrl& origin, const QList<QSslCertificate>& cas, const QUrl& url,
        const QList<QSslCertificate>& chain);

    // The part of `url` a log line may name: "scheme://host:port". Paths and queries can hold
    // share ids.
    static QString logOrigin(const QUrl& url);

private:
    static bool sameOrigin(const QUrl& origin, const QUrl& url);
    static bool verifies(const QList<QSslCertificate>& cas, const QList<QSslCertificate>& chain,
        const QString& host);
};
