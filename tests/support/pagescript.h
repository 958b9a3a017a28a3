#pragma once

#include "support/waituntil.h"
#include "zavlite/webview/kxwebviewcontainer.h"

#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

// Runs a script in the container's page and waits for its value; an invalid value when none
// came in time. The answer lands in shared state, so one that comes after the wait gave up
// touches nothing gone.
inline QVariant evaluateInPage(
    KxWebViewContainer* container, const QString& script, int timeoutMs = 10000)
{
    auto* view = container ? qobject_cast<QWebEngineView*>(container->getWebView()) : nullptr;
    if (!view)
        return {};
    struct Answer
    {
        QVariant value;
        bool done = false;
    };
    auto answer = std::make_shared<Answer>();
    view->page()->runJavaScript(script, [answer](const QVariant& value) {
        answer->value = value;
        answer->done = true;
    });
    EXPECT_TRUE(waitUntil([answer] { return answer->done; }, timeoutMs))
        << "the page did not answer: " << script.toStdString();
    return answer->value;
}
