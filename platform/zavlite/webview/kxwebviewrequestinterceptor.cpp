/*
 * Decides on each request by asking the bundle, then either adds the authorization header or logs
 * and blocks.
 */
#include "zavlite/webview/kxwebviewrequestinterceptor.h"

#include "zavlite/kxloggerlite.h"
#include "zavlite/webview/kxwebviewbundle.h"

KxWebViewRequestInterceptor::KxWebViewRequestInterceptor(
    const KxWebViewBundle* bundle, const QString& logName, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent)
    , m_bundle(bundle)
    , m_logName(logName)
{ }

KxWebViewRequestInterceptor::~KxWebViewRequestInterceptor() = default;

void KxWebViewRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    // The null test comes first, so a page without a bundle falls through to the block below.
    if (m_bundle && m_bundle->mayLoad(info.requestUrl(), info.firstPartyUrl())) {
        addAuthorization(info);
        return;
    }
    KxLoggerLite::writeWarning(L"zavlite.webview",
        QString(m_logName + QStringLiteral(" page load refused: ")
            + info.requestUrl().toString(QUrl::FullyEncoded))
            .toStdWString());
    info.block(true);
}

// Called only after interceptRequest() has found a bundle, as m_bundle is used here without a
// check.
void KxWebViewRequestInterceptor::addAuthorization(QWebEngineUrlRequestInfo& info) const
{
    const QByteArray value
        = m_bundle->authorizationFor(info.requestUrl(), info.initiator(), info.firstPartyUrl());
    // An empty value means no header at all.
    if (!value.isEmpty())
        info.setHttpHeader(QByteArrayLiteral("Authorization"), value);
}
