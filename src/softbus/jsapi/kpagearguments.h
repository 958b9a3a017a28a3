#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <json/value.h>

#include <string>

namespace SoftBus::Business::JsApiHander {

// The argument object of one page call. Pages are outside input: every reading gives a value
// or a refusal, and no number is converted to an integer it does not fit.
class KPageArguments
{
public:
    explicit KPageArguments(const QVariantMap& arguments);

    // Qt's conversions; a missing key reads as "" or false.
    QString string(const char* key) const;
    std::string utf8(const char* key) const;
    bool boolean(const char* key) const;
    // A number truncated toward zero, or decimal text, that fits 32 bits signed; 0 for anything
    // else (missing, out of range, not a number).
    int integer(const char* key) const;

    // The object under key as the record readers take it: every fraction truncated toward
    // zero. False when the key holds no object or the object is nested too deep to read.
    bool object(const char* key, Json::Value& out) const;

    // The record under key, read by its own reader.
    template<typename Record>
    bool record(const char* key, Record& out) const
    {
        Json::Value value;
        return object(key, value) && out.read(value);
    }

private:
    QJsonObject m_arguments;
};

} // namespace SoftBus::Business::JsApiHander
