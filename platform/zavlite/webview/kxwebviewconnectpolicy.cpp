#include "zavlite/webview/kxwebviewconnectpolicy.h"

#include "zavlite/webview/kxwebviewbundle.h"
#include "zavlite/webview/kxwebviewurlschemehandler.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace {

// Runs at document creation, when the head does not exist yet. The policy counts only as a
// <meta> child of the head, so it goes in as soon as the parser has made the head: mutation
// observers are told before the parser runs the document's first script.
const char* const kScript = R"((function (policy) {
    'use strict';
    function apply(head) {
        var meta = document.createElement('meta');
        meta.httpEquiv = 'Content-Security-Policy';
        meta.content = policy;
        head.insertBefore(meta, head.firstChild);
    }
    if (document.head) {
        apply(document.head);
        return;
    }
    var observer = new MutationObserver(function () {
        if (!document.head)
            return;
        observer.disconnect();
        apply(document.head);
    });
    observer.observe(document, { childList: true, subtree: true });
})(/*KX_POLICY*/''))";

// A WebSocket source per host; CSP takes hosts as ASCII and IPv6 addresses not at all.
QStringList webSocketSources(const KxWebViewBundle& bundle)
{
    QStringList sources;
    for (const QString& host : bundle.allowedHosts()) {
        if (host.contains(QLatin1Char(':')))
            continue;
        const QString ascii = QString::fromLatin1(QUrl::toAce(host));
        sources << QStringLiteral("ws://%1:*").arg(ascii)
                << QStringLiteral("wss://%1:*").arg(ascii);
    }
    sources.sort();
    return sources;
}

} // namespace

QString KxWebViewConnectPolicy::scriptName()
{
    return QStringLiteral("zavlite-webview-connect-policy");
}

QString KxWebViewConnectPolicy::policy(const KxWebViewBundle& bundle)
{
    // Files: the interceptor keeps them to the bundle's folder (CSP cannot name a local path).
    QStringList sources { QStringLiteral("file:"), QStringLiteral("data:"), QStringLiteral("blob:"),
        QStringLiteral("http:"), QStringLiteral("https:") };
    for (const QString& scheme : KxWebViewUrlSchemeHandler::kitSchemes())
        sources << scheme + QLatin1Char(':');
    sources << webSocketSources(bundle);
    return QStringLiteral("connect-src ") + sources.join(QLatin1Char(' '));
}

QString KxWebViewConnectPolicy::source(const QString& policy)
{
    // As a JSON text inside an array, which is also a JavaScript string literal.
    QString quoted
        = QString::fromUtf8(QJsonDocument(QJsonArray { policy }).toJson(QJsonDocument::Compact));
    quoted = quoted.mid(1, quoted.size() - 2);
    QString text = QString::fromUtf8(kScript);
    text.replace(QStringLiteral("/*KX_POLICY*/''"), quoted);
    return text;
}

void KxWebViewConnectPolicy::install(QWebEnginePage* page, const KxWebViewBundle& bundle)
{
    QWebEngineScriptCollection& scripts = page->scripts();
    const QList<QWebEngineScript> old = scripts.findScripts(scriptName());
    for (const QWebEngineScript& script : old)
        scripts.remove(script);
    QWebEngineScript script;
    script.setName(scriptName());
    script.setSourceCode(source(policy(bundle)));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(true);
    scripts.insert(script);
}
