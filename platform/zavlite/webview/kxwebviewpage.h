#pragma once

#include "zavlite/webview/kxwebviewclickedcontext.h"

#include <QWebEnginePage>

#include <functional>

class KxWebViewBundle;

// The container's page: keeps the main frame in the page bundle, applies the popup policy to
// clicked links and new windows, and writes the page's console messages to the host log.
class KxWebViewPage : public QWebEnginePage
{
    Q_OBJECT
public:
    // Opens a popup some other way than reporting it (the factory path); null refuses it.
    using PopupOpener = std::function<QWebEnginePage*()>;

    // `bundle` is not owned and must outlive the page.
    KxWebViewPage(QWebEngineProfile* profile, const KxWebViewBundle* bundle, const QString& logName,
        QObject* parent);
    ~KxWebViewPage() override;

    void setPopupPolicy(int flags) { m_flags = flags; }
    void setPopupOpener(PopupOpener opener) { m_popupOpener = std::move(opener); }

signals:
    // Queued, so that receivers may close the view.
    void linkIntercepted(const KxWebViewClickedContext& context);
    void popupIntercepted(const KxWebViewClickedContext& context);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    bool certificateError(const QWebEngineCertificateError& error) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
        int lineNumber, const QString& sourceID) override;

private:
    bool leavesDocument(const QUrl& url) const;
    bool leavesBundle(const QUrl& url, NavigationType type) const;
    void report(const QUrl& url);

    int m_flags = 0;
    PopupOpener m_popupOpener;
    const KxWebViewBundle* m_bundle;
    QString m_logName;
};
