/*
 * Answers page calls by filling the result of the context, and keeps what arrived for the tests to
 * inspect. pageReady updates its arguments and count before it emits ready, so a test woken by
 * that signal reads the new values.
 */
#include "testjshandler.h"

#include <QJsonObject>

void TestJsHandler::echo(KxWebViewJSContext& context)
{
    context.result().insert(
        QStringLiteral("args"), QJsonObject::fromVariantMap(parseContextArgs(context, true)));
    context.result().insert(QStringLiteral("handler"), context.handlerName());
    context.result().insert(QStringLiteral("method"), context.methodName());
}

void TestJsHandler::pageReady(KxWebViewJSContext& context)
{
    lastReadyArgs = parseContextArgs(context, true);
    ++readyCount;
    context.result().insert(QStringLiteral("count"), readyCount);
    emit ready();
}

void TestJsHandler::subscribe(KxWebViewJSContext& context)
{
    // Set before the context is stored, so that `kept` carries the setting too.
    context.setKeepForLater(true);
    kept = context;
    emit subscribed();
}

void TestJsHandler::notInvokable(KxWebViewJSContext& context)
{
    // Leaves a visible mark in the answer should a page ever get through to this method.
    context.result().insert(QStringLiteral("reached"), true);
}

void TestJsHandler::wrongSignature(const QString&) { }
