#include "cloudservice/cloud/kcloudtls.h"

#include <QFile>
#include <QNetworkRequest>
#include <QSslCertificate>

namespace {

// A CA bundle is a few kilobytes; anything far larger is not one.
constexpr qint64 maxCaFileBytes = 1 << 20;

} // namespace

bool KCloudTls::pinned(const QString& caPath, QSslConfiguration* out, QString* error)
{
    QFile file(caPath);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the cloud's CA file ") + caPath;
        return false;
    }
    const QList<QSslCertificate> authorities
        = QSslCertificate::fromData(file.read(maxCaFileBytes), QSsl::Pem);
    if (authorities.isEmpty()) {
        *error = QStringLiteral("no certificate in the cloud's CA file ") + caPath;
        return false;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Replacing the list also stops Qt from loading the system's roots on demand.
    configuration.setCaCertificates(authorities);
    *out = configuration;
    return true;
}

void KCloudTls::apply(const std::optional<QSslConfiguration>& tls, QNetworkRequest& request)
{
    if (tls)
        request.setSslConfiguration(*tls);
}

QNetworkRequest KCloudTls::request(
    const QUrl& url, int transferTimeoutMs, const std::optional<QSslConfiguration>& tls)
{
    QNetworkRequest http(url);
    http.setTransferTimeout(transferTimeoutMs);
    http.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    http.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    http.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    http.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    http.setRawHeader("Accept", "application/json");
    apply(tls, http);
    return http;
}
