#include "zavlite/webview/kxwebviewbundle.h"

#include "zavlite/webview/kxwebviewurlschemehandler.h"

#include <QDir>
#include <QFileInfo>

namespace {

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

} // namespace

void KxWebViewBundle::setPage(const QUrl& pageUrl)
{
    m_folder = pageUrl.isLocalFile()
        ? QDir::cleanPath(QFileInfo(pageUrl.toLocalFile()).absolutePath())
        : QString();
}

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
    const QString prefix
        = m_folder.endsWith(QLatin1Char('/')) ? m_folder : m_folder + QLatin1Char('/');
    return path.startsWith(prefix);
}

bool KxWebViewBundle::allowsHost(const QUrl& url) const
{
    return isHttp(url.scheme()) && m_hosts.contains(url.host());
}

bool KxWebViewBundle::mayLoad(const QUrl& url, const QUrl& firstParty) const
{
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("file"))
        return holds(url);
    if (KxWebViewUrlSchemeHandler::isKitScheme(scheme))
        return holds(firstParty);
    return isPageMade(scheme) || allowsHost(url);
}
