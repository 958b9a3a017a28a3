#pragma once

#include "zavlite/webview/kxwebviewclickedcontext.h"

#include <QWebEnginePage>

// Stands in for a new window the page asked for: the engine only names the window's URL in
// the first navigation of the page it is handed, so this takes that navigation, reports its
// URL, refuses it and goes away. It loads nothing at all: its own interceptor refuses every
// request, since the opener's script can reach into a window it opened (a blank one opens
// without any navigation). A blank window never navigates: the page that made it bounds how
// many wait.
class KxWebViewPopupCatcher : public QWebEnginePage
{
    Q_OBJECT
public:
    KxWebViewPopupCatcher(
        QWebEngineProfile* profile, const QUrl& sourceUrl, const QString& logName, QObject* parent);
    ~KxWebViewPopupCatcher() override;

signals:
    void caught(const KxWebViewClickedContext& context);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    QUrl m_sourceUrl;
    bool m_caught = false;
};
