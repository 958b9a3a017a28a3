#pragma once

#include <QSet>
#include <QWebEngineUrlRequestInterceptor>

class KxWebViewBundle;

// The kit profile's own check, run before any page's: a request passes only when the bundle of
// some live container allows it. It covers what no page interceptor sees yet, such as the first
// requests of a window a page opened with window.open(''), which script can make before the
// engine hands that window to the kit. Runs on the user-interface thread.
class KxWebViewProfileInterceptor : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    // Bundles are not owned; a container adds its own while it lives.
    void addBundle(const KxWebViewBundle* bundle) { m_bundles.insert(bundle); }
    void removeBundle(const KxWebViewBundle* bundle) { m_bundles.remove(bundle); }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    QSet<const KxWebViewBundle*> m_bundles;
};
