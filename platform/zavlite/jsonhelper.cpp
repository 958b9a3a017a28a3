/*
 * Converts between JSON text and objects, going through UTF-8 bytes in both directions.
 */
#include "zavlite/jsonhelper.h"

#include <QJsonDocument>

namespace JsonHelper {

QJsonObject convertStringToQJson(const QString& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    // A parse error and a valid array such as [1,2] both become an empty object, so callers cannot
    // tell them from {}.
    return document.isObject() ? document.object() : QJsonObject();
}

QString convertQJsonToString(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace JsonHelper
