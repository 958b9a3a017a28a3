#pragma once

#include <QString>
#include <QWebEngineUrlRequestInterceptor>

class KxWebViewBundle;

// Blocks every request of a container's page that its bundle does not allow, before anything
// is read: files outside the bundle's folder, addresses of hosts not allowed, the kit's
// schemes for documents from elsewhere. The requests it lets through to the host session's
// origin get the session's token. Without a bundle it blocks every request (the pages that
// stand in for new windows load nothing and send nothing). Runs on the user-interface thread
// (a page interceptor).
class KxWebViewRequestInterceptor : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT
public:
    // `bundle` is not owned and must outlive this; null refuses everything.
    KxWebViewRequestInterceptor(
        const KxWebViewBundle* bundle, const QString& logName, QObject* parent);
    ~KxWebViewRequestInterceptor() override;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    // The host session's token, on the requests of the bundle's documents to its origin.
    void addAuthorization(QWebEngineUrlRequestInfo& info) const;

    const KxWebViewBundle* m_bundle;
    QString m_logName;
};
