#include "zavlite/webview/kxwebviewbundle.h"

#include "zavlite/webview/kxwebviewcertificatepin.h"
#include "zavlite/webview/kxwebviewurlschemehandler.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Accepts a bare host or a full URL. Without the added scheme, "example.com:8080" would not parse
// as a host and port; with it, the result is "example.com".
QString urlHost(const QString& text)
{
    const QString trimmed = text.trimmed();
    const QUrl url(
        trimmed.contains(QLatin1String("://")) ? trimmed : QStringLiteral("http://") + trimmed);
    return url.host();
}

bool isHttp(const QString& scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Content the page makes itself, which reads nothing from anywhere.
bool isPageMade(const QString& scheme)
{
    return scheme == QLatin1String("data") || scheme == QLatin1String("blob")
        || scheme == QLatin1String("about");
}

// The host's session: one for the process, read on the user-interface thread only.
struct HostSession
{
    QUrl origin;
    QByteArray authorization;
    QList<QSslCertificate> pinnedCas;
};

HostSession& hostSession()
{
    static HostSession session;
    return session;
}

int portOf(const QUrl& url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

bool isSessionOrigin(const QUrl& url)
{
    const QUrl& origin = hostSession().origin;
    return !origin.host().isEmpty() && url.scheme() == origin.scheme()
        && url.host() == origin.host() && portOf(url) == portOf(origin);
}

} // namespace

void KxWebViewBundle::setHostSession(
    const QUrl& origin, const QByteArray& bearerToken, const QList<QSslCertificate>& pinnedCas)
{
    HostSession& session = hostSession();
    const bool usable = isHttp(origin.scheme()) && !origin.host().isEmpty();
    session.origin = usable ? origin.adjusted(QUrl::RemovePath | QUrl::RemoveQuery
                         | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                            : QUrl();
    session.authorization = usable && !bearerToken.isEmpty()
        ? QByteArrayLiteral("Bearer ") + bearerToken
        : QByteArray();
    session.pinnedCas = usable ? pinnedCas : QList<QSslCertificate>();
}

bool KxWebViewBundle::acceptsCertificate(const QUrl& url, const QList<QSslCertificate>& chain)
{
    const HostSession& session = hostSession();
    return KxWebViewCertificatePin::accepts(session.origin, session.pinnedCas, url, chain);
}

QString KxWebViewBundle::hostSessionOrigin()
{
    QUrl origin = hostSession().origin;
    if (origin.host().isEmpty())
        return {};
    origin.setPort(portOf(origin));
    return origin.toString(QUrl::FullyEncoded);
}

// A page that is not a local file leaves the folder empty, and holds() then refuses every URL.
void KxWebViewBundle::setPage(const QUrl& pageUrl)
{
    m_folder = pageUrl.isLocalFile()
        ? QDir::cleanPath(QFileInfo(pageUrl.toLocalFile()).absolutePath())
        : QString();
}

// Adds to the hosts already present; entries that yield no host are skipped.
void KxWebViewBundle::addAllowedHosts(const QSet<QString>& hosts)
{
    for (const QString& host : hosts) {
        const QString normalised = urlHost(host);
        if (!normalised.isEmpty())
            m_hosts.insert(normalised);
    }
}

bool KxWebViewBundle::holds(const QUrl& url) const
{
    if (m_folder.isEmpty() || !url.isLocalFile())
        return false;
    // The engine hands on file URLs with their dot segments resolved; resolving again here
    // keeps the check sound for URLs from anywhere else.
    const QString path = QDir::cleanPath(url.toLocalFile());
    // The closing slash keeps sibling folders out: for /app/page, the path /app/page2/a.js does
    // not match. A root folder already ends in one.
    const QString prefix
        = m_folder.endsWith(QLatin1Char('/')) ? m_folder : m_folder + QLatin1Char('/');
    return path.startsWith(prefix);
}

QSet<QString> KxWebViewBundle::allowedHosts() const
{
    QSet<QString> hosts = m_hosts;
    const QString sessionHost = hostSession().origin.host();
    if (!sessionHost.isEmpty())
        hosts.insert(sessionHost);
    return hosts;
}

// Compares the whole host name and ignores the port, so allowing example.com does not allow
// sub.example.com.
bool KxWebViewBundle::allowsHost(const QUrl& url) const
{
    if (!isHttp(url.scheme()))
        return false;
    const QString host = url.host();
    return m_hosts.contains(host) || (!host.isEmpty() && host == hostSession().origin.host());
}

QByteArray KxWebViewBundle::authorizationFor(
    const QUrl& url, const QUrl& initiator, const QUrl& firstParty) const
{
    const HostSession& session = hostSession();
    // Stricter than allowsHost: scheme and port must match the session's origin too, so an allowed
    // host alone does not receive the authorization.
    if (session.authorization.isEmpty() || !isSessionOrigin(url))
        return {};
    // Only the bundle's own documents (local files, under a top document of the bundle): a
    // frame of another host that the page embeds sends without it.
    const bool fromBundle = initiator.scheme() == QLatin1String("file") && holds(firstParty);
    return fromBundle ? session.authorization : QByteArray();
}

bool KxWebViewBundle::mayLoad(const QUrl& url, const QUrl& firstParty) const
{
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("file"))
        return holds(url);
    // A URL of the kit's scheme is not a path in the folder, so the top document is checked
    // instead.
    if (KxWebViewUrlSchemeHandler::isKitScheme(scheme))
        return holds(firstParty);
    return isPageMade(scheme) || allowsHost(url);
}
