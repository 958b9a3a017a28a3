#include "softbus/jsapi/kpagearguments.h"

#include "softbus/protocol/jsonfields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLatin1String>

#include <cmath>
#include <limits>

namespace SoftBus::Business::JsApiHander {

namespace {

// Page numbers are doubles; the record readers take integral numbers only. Truncating here
// gives integer members the page's value toward zero, while values beyond a member's range
// stay out of range and are refused by the readers instead of being converted.
QJsonValue truncateFractions(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double truncated = std::trunc(value.toDouble());
        // No "-0" in the text: it reads as the integer 0 either way, but plainly so.
        return QJsonValue(truncated == 0 ? 0.0 : truncated);
    }
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue& element : value.toArray())
            array.append(truncateFractions(element));
        return array;
    }
    if (value.isObject()) {
        const QJsonObject source = value.toObject();
        QJsonObject object;
        for (auto it = source.begin(); it != source.end(); ++it)
            object.insert(it.key(), truncateFractions(it.value()));
        return object;
    }
    return value;
}

} // namespace

KPageArguments::KPageArguments(const QVariantMap& arguments)
    : m_arguments(QJsonObject::fromVariantMap(arguments))
{ }

QString KPageArguments::string(const char* key) const
{
    return m_arguments.value(QLatin1String(key)).toVariant().toString();
}

std::string KPageArguments::utf8(const char* key) const
{
    return string(key).toStdString();
}

bool KPageArguments::boolean(const char* key) const
{
    return m_arguments.value(QLatin1String(key)).toVariant().toBool();
}

int KPageArguments::integer(const char* key) const
{
    const QJsonValue value = m_arguments.value(QLatin1String(key));
    if (value.isString()) {
        bool ok = false;
        const int number = value.toString().toInt(&ok);
        return ok ? number : 0;
    }
    if (!value.isDouble())
        return 0;
    const double truncated = std::trunc(value.toDouble());
    // Both limits are exact doubles; the negated test also turns a NaN away.
    if (!(truncated >= std::numeric_limits<int>::min()
            && truncated <= std::numeric_limits<int>::max()))
        return 0;
    return static_cast<int>(truncated);
}

bool KPageArguments::object(const char* key, Json::Value& out) const
{
    const QJsonValue value = m_arguments.value(QLatin1String(key));
    if (!value.isObject())
        return false;
    const QByteArray text
        = QJsonDocument(truncateFractions(value).toObject()).toJson(QJsonDocument::Compact);
    return Protocol::JsonFields::parseObject(text.toStdString(), out);
}

} // namespace SoftBus::Business::JsApiHander
