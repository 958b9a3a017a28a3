/*
 * Reports the first navigation of a new window once, with the opener's URL as its source, and
 * refuses that one and later ones alike.
 */
#include "zavlite/webview/kxwebviewpopupcatcher.h"

#include "zavlite/webview/kxwebviewrequestinterceptor.h"

KxWebViewPopupCatcher::KxWebViewPopupCatcher(
    QWebEngineProfile* profile, const QUrl& sourceUrl, const QString& logName, QObject* parent)
    : QWebEnginePage(profile, parent)
    , m_sourceUrl(sourceUrl)
{
    setUrlRequestInterceptor(new KxWebViewRequestInterceptor(nullptr, logName, this));
}

KxWebViewPopupCatcher::~KxWebViewPopupCatcher() = default;

bool KxWebViewPopupCatcher::acceptNavigationRequest(const QUrl& url, NavigationType, bool)
{
    if (!m_caught) {
        m_caught = true;
        emit caught(KxWebViewClickedContext { url, m_sourceUrl, KxWebViewClickedContext::Popup });
        // Deferred because the engine is still inside this page's call.
        deleteLater();
    }
    return false;
}
