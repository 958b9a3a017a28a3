/*
 * Turns the page's call text into names plus argument text, with bad JSON reported through a bool.
 * The arguments are decoded in a second step: parse() only checks that they are text, and
 * arguments() finds out whether that text holds an object.
 */
#include "zavlite/webview/kxwebviewpagecall.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

bool KxWebViewPageCall::parse(const QString& text, KxWebViewPageCall* call)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return false;
    const QJsonObject object = document.object();
    const QJsonValue handler = object.value(QLatin1String("handler"));
    const QJsonValue method = object.value(QLatin1String("method"));
    const QJsonValue args = object.value(QLatin1String("args"));
    if (!handler.isString() || !method.isString() || handler.toString().isEmpty()
        || method.toString().isEmpty()) {
        return false;
    }
    // A missing key reads as undefined and passes; a nested object such as {"args": {}} is
    // refused.
    if (!args.isString() && !args.isNull() && !args.isUndefined())
        return false;
    call->handlerName = handler.toString();
    call->methodName = method.toString();
    call->argumentsJson = args.isString() ? args.toString() : QStringLiteral("{}");
    return true;
}

QVariantMap KxWebViewPageCall::arguments(const QString& argumentsJson, bool* isObject)
{
    const QJsonDocument document = QJsonDocument::fromJson(argumentsJson.toUtf8());
    *isObject = document.isObject();
    return *isObject ? document.object().toVariantMap() : QVariantMap();
}
