#pragma once

#include <QString>
#include <QVariantMap>

// One page call as the page script sends it over the web channel: the text
// {"handler": <text>, "method": <text>, "args": <JSON text of the argument object>}.
// Reading it and reading the arguments need nothing but Qt's JSON classes.
class KxWebViewPageCall
{
public:
    // Reads a call text; false (and `call` untouched) when it is not an object with a non-empty
    // text "handler", a non-empty text "method" and, if present, a text or null "args". No
    // "args" (or null) reads as "{}".
    static bool parse(const QString& text, KxWebViewPageCall* call);

    // The argument text as a map when it is a JSON object; an empty map, with `isObject` set
    // false, for anything else (no text, broken JSON, an array or a plain value).
    static QVariantMap arguments(const QString& argumentsJson, bool* isObject);

    QString handlerName;
    QString methodName;
    QString argumentsJson;
};
