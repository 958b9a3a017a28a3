#include "zavlite/webview/kxwebviewpage.h"

#include "zavlite/kxloggerlite.h"
#include "zavlite/webview/kxwebviewbundle.h"
#include "zavlite/webview/kxwebviewcertificatepin.h"
#include "zavlite/webview/kxwebviewcontainer.h"
#include "zavlite/webview/kxwebviewpopupcatcher.h"

#include <QWebEngineCertificateError>

namespace {

// Windows still waiting for their first navigation (blank ones wait for ever); beyond this
// many the oldest is closed, so that a page opening windows in a loop piles nothing up.
const int kMaxWaitingPopups = 8;

} // namespace

KxWebViewPage::KxWebViewPage(QWebEngineProfile* profile, const KxWebViewBundle* bundle,
    const QString& logName, QObject* parent)
    : QWebEnginePage(profile, parent)
    , m_bundle(bundle)
    , m_logName(logName)
{ }

KxWebViewPage::~KxWebViewPage() = default;

bool KxWebViewPage::leavesDocument(const QUrl& url) const
{
    return url.adjusted(QUrl::RemoveFragment) != this->url().adjusted(QUrl::RemoveFragment);
}

bool KxWebViewPage::leavesBundle(const QUrl& url, NavigationType type) const
{
    // Loads the host starts itself (createBrowser, or the host's own use of the view) and
    // reloading what is shown are the host's choice; the page decides nothing else.
    if (type == NavigationTypeTyped)
        return false;
    if (type == NavigationTypeReload && url == this->url())
        return false;
    return !m_bundle->holds(url);
}

void KxWebViewPage::report(const QUrl& url)
{
    emit linkIntercepted(
        KxWebViewClickedContext { url, this->url(), KxWebViewClickedContext::LinkClicked });
}

bool KxWebViewPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    if (!isMainFrame)
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    // Script, forms, redirects and refreshes as much as links: a document from elsewhere
    // never replaces the bundle's.
    if (leavesBundle(url, type)) {
        report(url);
        return false;
    }
    if (type == NavigationTypeLinkClicked && (m_flags & KxWebViewContainer::LinkClickedToSignal)
        && leavesDocument(url)) {
        report(url);
        return false;
    }
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

QWebEnginePage* KxWebViewPage::createWindow(WebWindowType)
{
    if (m_flags & KxWebViewContainer::PopupToSignal) {
        const auto waiting
            = findChildren<KxWebViewPopupCatcher*>(QString(), Qt::FindDirectChildrenOnly);
        if (waiting.size() >= kMaxWaitingPopups)
            delete waiting.constFirst();
        auto* catcher = new KxWebViewPopupCatcher(profile(), url(), m_logName, this);
        connect(catcher, &KxWebViewPopupCatcher::caught, this, &KxWebViewPage::popupIntercepted);
        return catcher;
    }
    return m_popupOpener ? m_popupOpener() : nullptr;
}

bool KxWebViewPage::certificateError(const QWebEngineCertificateError& error)
{
    // A private CA is the one thing the engine cannot know about; any other fault of the
    // certificate stays a refusal whatever it chains to.
    const bool accepted = error.isOverridable()
        && error.error() == QWebEngineCertificateError::CertificateAuthorityInvalid
        && KxWebViewBundle::acceptsCertificate(error.url(), error.certificateChain());
    const QString what = m_logName + QStringLiteral(" certificate of ")
        + KxWebViewCertificatePin::logOrigin(error.url());
    if (accepted) {
        const QString text = what + QStringLiteral(" accepted: it chains to the host session's CA");
        KxLoggerLite::writeInfo(L"zavlite.webview", text.toStdWString());
    } else {
        const QString text = what + QStringLiteral(" refused: ") + error.errorDescription();
        KxLoggerLite::writeWarning(L"zavlite.webview", text.toStdWString());
    }
    return accepted;
}

void KxWebViewPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level,
    const QString& message, int lineNumber, const QString& sourceID)
{
    const QString text = m_logName + QStringLiteral(" page: ") + message + QStringLiteral(" (")
        + sourceID + QLatin1Char(':') + QString::number(lineNumber) + QLatin1Char(')');
    if (level == ErrorMessageLevel)
        KxLoggerLite::writeError(L"zavlite.webview", text.toStdWString());
    else
        KxLoggerLite::writeInfo(L"zavlite.webview", text.toStdWString());
}
