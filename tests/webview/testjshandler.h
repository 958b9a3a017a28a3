#pragma once

#include "zavlite/webview/kxwebviewjsapihandler.h"
#include "zavlite/webview/kxwebviewjscontext.h"

#include <QVariantMap>

// The page methods the test pages call, registered as "test".
class TestJsHandler : public KxWebViewJSApiHandler
{
    Q_OBJECT
public:
    using KxWebViewJSApiHandler::KxWebViewJSApiHandler;

    // Answers with the arguments it got and the names the call carried.
    Q_INVOKABLE void echo(KxWebViewJSContext& context);
    // Counts the documents that reported in; the answer names the count.
    Q_INVOKABLE void pageReady(KxWebViewJSContext& context);
    // Answers later, through publishResult: keeps the context in `kept`.
    Q_INVOKABLE void subscribe(KxWebViewJSContext& context);

    // Methods of the right signature that the page must not reach.
    void notInvokable(KxWebViewJSContext& context);
    Q_INVOKABLE void wrongSignature(const QString& text);

    KxWebViewJSContext kept;
    int readyCount = 0;
    QVariantMap lastReadyArgs;

signals:
    void ready();
    void subscribed();
    void signalWithPageSignature(KxWebViewJSContext& context);
};
