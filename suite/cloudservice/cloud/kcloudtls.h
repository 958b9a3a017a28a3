#pragma once

#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QString>

#include <optional>

// The TLS settings of every request to the cloud. With a CA file the cloud's certificate must
// chain to that CA and to nothing else: no authority of the system is trusted for the cloud.
class KCloudTls
{
public:
    // Reads the PEM file (one or more certificates); false with error when none reads.
    static bool pinned(const QString& caPath, QSslConfiguration* out, QString* error);
    // Applied to each request when set.
    static void apply(const std::optional<QSslConfiguration>& tls, QNetworkRequest& request);
    // A request to the cloud as the service makes every one: JSON answers, the transfer timeout,
    // no redirect (it would carry the token elsewhere), no cookies (they would mix one user's
    // session into another's calls), nothing from a cache, and the TLS settings when set.
    static QNetworkRequest request(
        const QUrl& url, int transferTimeoutMs, const std::optional<QSslConfiguration>& tls);
};
