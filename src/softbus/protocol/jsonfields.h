#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <json/value.h>

#include <cstdint>
#include <string>

// The JSON kind rules of the soft-bus records, in one place. Each record's read walks its keys
// with a JsonFieldReader; each write fills an object through the toJsonValue overloads.
namespace SoftBus::Protocol::JsonFields {

enum class Presence { Required, Optional };
constexpr Presence R = Presence::Required;
constexpr Presence O = Presence::Optional;

// Conversions of one JSON value. Each returns false, leaving out alone, when the value is not
// of the accepted kind; none of them throws.
bool asString(const Json::Value& value, QString& out);
// An integral number (an integer, or a real without fraction) that fits 32 bits signed.
bool asInt(const Json::Value& value, int& out);
// An integral number that fits 32 bits unsigned.
bool asUInt32(const Json::Value& value, quint32& out);
// An integral number that fits 64 bits signed.
bool asInt64(const Json::Value& value, qint64& out);
// A non-negative integral number that fits 64 bits unsigned.
bool asUInt64(const Json::Value& value, quint64& out);
// An integral number within 64 bits, taken as 64-bit signed (the bits of a larger unsigned).
bool asAnyInt64(const Json::Value& value, qint64& out);
// The low 32 bits of asAnyInt64, taken as signed.
bool asCode(const Json::Value& value, int& out);
bool asBool(const Json::Value& value, bool& out);

// Reads the keys of one JSON object in order. A required key that is absent or of the wrong
// kind stops the walk: later keys are not read and ok() turns false. An optional one is
// skipped. Reading a value that is no object fails at once.
class JsonFieldReader
{
public:
    explicit JsonFieldReader(const Json::Value& object);

    bool ok() const { return m_ok; }

    JsonFieldReader& string(const char* key, QString& out, Presence presence = R);
    JsonFieldReader& int32(const char* key, int& out, Presence presence = R);
    JsonFieldReader& uint32(const char* key, quint32& out, Presence presence = R);
    JsonFieldReader& int64(const char* key, qint64& out, Presence presence = R);
    JsonFieldReader& uint64(const char* key, quint64& out, Presence presence = R);
    JsonFieldReader& anyInt64(const char* key, qint64& out, Presence presence = R);
    JsonFieldReader& code(const char* key, int& out, Presence presence = R);
    JsonFieldReader& boolean(const char* key, bool& out, Presence presence = R);

    // A nested record counts as read when the key holds an object; its own read may fail
    // without failing this one.
    template<typename Record>
    JsonFieldReader& object(const char* key, Record& out, Presence presence = R)
    {
        const Json::Value* value = take(key, presence, &Json::Value::isObject);
        if (value)
            out.read(*value);
        return *this;
    }

    // A list counts as read when the key holds an array; every element is read into a default
    // element and appended whatever its own read gave.
    template<typename Record>
    JsonFieldReader& list(const char* key, QList<Record>& out, Presence presence = R)
    {
        const Json::Value* value = take(key, presence, &Json::Value::isArray);
        if (!value)
            return *this;
        out.clear();
        for (const Json::Value& element : *value) {
            Record record;
            record.read(element);
            out.append(record);
        }
        return *this;
    }

    // Lists of plain values; an element of the wrong kind gives a default element.
    JsonFieldReader& intList(const char* key, QList<int>& out, Presence presence = R);
    JsonFieldReader& stringList(const char* key, QStringList& out, Presence presence = R);

private:
    using Conversion = bool (*)(const Json::Value&, void*);
    // The value under key when the walk goes on and the key is present and accepted by kind;
    // otherwise null, stopping the walk when the key is required.
    const Json::Value* take(const char* key, Presence presence, bool (Json::Value::*kind)() const);
    template<typename T>
    JsonFieldReader& scalar(
        const char* key, T& out, Presence presence, bool (*convert)(const Json::Value&, T&));

    const Json::Value& m_object;
    bool m_ok;
};

// Writing: every member under its key, whatever its value.
inline Json::Value toJsonValue(const QString& value)
{
    // Straight from the UTF-8 bytes: a std::string in between would cost one more copy.
    const QByteArray utf8 = value.toUtf8();
    return Json::Value(utf8.constData(), utf8.constData() + utf8.size());
}
inline Json::Value toJsonValue(bool value)
{
    return Json::Value(value);
}
inline Json::Value toJsonValue(int value)
{
    return Json::Value(static_cast<Json::Int>(value));
}
inline Json::Value toJsonValue(quint32 value)
{
    return Json::Value(static_cast<Json::UInt>(value));
}
inline Json::Value toJsonValue(qint64 value)
{
    return Json::Value(static_cast<Json::Int64>(value));
}
inline Json::Value toJsonValue(quint64 value)
{
    return Json::Value(static_cast<Json::UInt64>(value));
}
Json::Value toJsonValue(const QStringList& values);
Json::Value toJsonValue(const QList<int>& values);

template<typename Record>
Json::Value toJsonValue(const Record& record)
{
    Json::Value value(Json::objectValue);
    record.write(value);
    return value;
}

template<typename Record>
Json::Value toJsonValue(const QList<Record>& records)
{
    Json::Value value(Json::arrayValue);
    for (const Record& record : records)
        value.append(toJsonValue(record));
    return value;
}

// Sets object[key] to member. The key must be a string literal: the object keeps pointing at
// it instead of copying it, which saves an allocation per member.
template<typename T>
void put(Json::Value& object, const char* key, const T& member)
{
    object[Json::StaticString(key)] = toJsonValue(member);
}

// Parses text with comments allowed. False, without throwing, when the text does not parse
// (nesting too deep included) or its top value is no object.
bool parseObject(const std::string& text, Json::Value& out);
// Compact JSON text, without an ending line feed.
std::string writeCompact(const Json::Value& value);

} // namespace SoftBus::Protocol::JsonFields

namespace SoftBus::Protocol {

// Reads any record from a whole JSON text.
template<typename Record>
bool readFromText(const std::string& text, Record& record)
{
    Json::Value value;
    return JsonFields::parseObject(text, value) && record.read(value);
}

// The compact JSON text of any record.
template<typename Record>
std::string writeToText(const Record& record)
{
    return JsonFields::writeCompact(JsonFields::toJsonValue(record));
}

} // namespace SoftBus::Protocol
