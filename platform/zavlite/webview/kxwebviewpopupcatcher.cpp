#include "zavlite/webview/kxwebviewpopupcatcher.h"

KxWebViewPopupCatcher::KxWebViewPopupCatcher(
    QWebEngineProfile* profile, const QUrl& sourceUrl, QObject* parent)
    : QWebEnginePage(profile, parent)
    , m_sourceUrl(sourceUrl)
{ }

KxWebViewPopupCatcher::~KxWebViewPopupCatcher() = default;

bool KxWebViewPopupCatcher::acceptNavigationRequest(const QUrl& url, NavigationType, bool)
{
    if (!m_caught) {
        m_caught = true;
        emit caught(KxWebViewClickedContext { url, m_sourceUrl, KxWebViewClickedContext::Popup });
        deleteLater();
    }
    return false;
}
