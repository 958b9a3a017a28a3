/*
 * Lets a request through at the first registered bundle that accepts it, and otherwise logs and
 * blocks it, so with no bundle registered everything is blocked.
 */
#include "zavlite/webview/kxwebviewprofileinterceptor.h"

#include "zavlite/kxloggerlite.h"
#include "zavlite/webview/kxwebviewbundle.h"

void KxWebViewProfileInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    for (const KxWebViewBundle* bundle : qAsConst(m_bundles)) {
        if (bundle->mayLoad(info.requestUrl(), info.firstPartyUrl()))
            return;
    }
    KxLoggerLite::writeWarning(L"zavlite.webview",
        QString(QStringLiteral("kit profile: load refused: ")
            + info.requestUrl().toString(QUrl::FullyEncoded))
            .toStdWString());
    info.block(true);
}
