/*
 * Holds the rules for which JSON values count as which C++ type, and the walk that applies them
 * key by key. The as... functions test the kind before converting, and the reader's scalar methods
 * pass one of them to scalar, while lists and nested records go through take. Both share m_ok,
 * which once false turns the remaining calls of a chain into no-ops. Text enters through
 * parseObject and leaves through writeCompact.
 */
#include "softbus/protocol/jsonfields.h"

#include <json/reader.h>
#include <json/writer.h>

#include <cstring>
#include <exception>

namespace SoftBus::Protocol::JsonFields {

bool asString(const Json::Value& value, QString& out)
{
    if (!value.isString())
        return false;
    const char* begin = nullptr;
    const char* end = nullptr;
    // Gives both ends of the stored text, so a string with a zero character inside is not cut
    // short there.
    value.getString(&begin, &end);
    out = QString::fromUtf8(begin, static_cast<int>(end - begin));
    return true;
}

bool asInt(const Json::Value& value, int& out)
{
    // isInt() accepts reals without fraction in range, so asInt() below cannot throw.
    if (!value.isInt())
        return false;
    out = value.asInt();
    return true;
}

bool asUInt32(const Json::Value& value, quint32& out)
{
    if (!value.isUInt())
        return false;
    out = value.asUInt();
    return true;
}

bool asInt64(const Json::Value& value, qint64& out)
{
    if (!value.isInt64())
        return false;
    out = value.asInt64();
    return true;
}

bool asUInt64(const Json::Value& value, quint64& out)
{
    if (!value.isUInt64())
        return false;
    out = value.asUInt64();
    return true;
}

bool asAnyInt64(const Json::Value& value, qint64& out)
{
    if (value.isInt64()) {
        out = value.asInt64();
        return true;
    }
    // Reached only for values above the signed maximum, which wrap: 18446744073709551615 becomes
    // -1.
    if (value.isUInt64()) {
        out = static_cast<qint64>(value.asUInt64());
        return true;
    }
    return false;
}

bool asCode(const Json::Value& value, int& out)
{
    qint64 wide = 0;
    if (!asAnyInt64(value, wide))
        return false;
    // Going through unsigned types keeps the low 32 bits whatever the sign: 4294967295 gives -1,
    // and 4294967301 gives 5.
    out = static_cast<int>(static_cast<quint32>(static_cast<quint64>(wide)));
    return true;
}

bool asBool(const Json::Value& value, bool& out)
{
    // Without this test asBool() would also convert numbers and null; here 1 is not true.
    if (!value.isBool())
        return false;
    out = value.asBool();
    return true;
}

// Keeps a reference, so the object must outlive the reader. Starting m_ok from isObject() also
// shields find(), which must not be called on other kinds such as arrays.
JsonFieldReader::JsonFieldReader(const Json::Value& object)
    : m_object(object)
    , m_ok(object.isObject())
{ }

const Json::Value* JsonFieldReader::take(
    const char* key, Presence presence, bool (Json::Value::*kind)() const)
{
    if (!m_ok)
        return nullptr;
    // find() returns null for an absent key, which keeps it apart from a key that holds null.
    const Json::Value* value = m_object.find(key, key + std::strlen(key));
    if (value && (value->*kind)())
        return value;
    if (presence == Presence::Required)
        m_ok = false;
    return nullptr;
}

template<typename T>
JsonFieldReader& JsonFieldReader::scalar(
    const char* key, T& out, Presence presence, bool (*convert)(const Json::Value&, T&))
{
    if (!m_ok)
        return *this;
    const Json::Value* value = m_object.find(key, key + std::strlen(key));
    // A failed conversion leaves out alone, so a skipped optional member keeps its earlier value.
    if ((!value || !convert(*value, out)) && presence == Presence::Required)
        m_ok = false;
    return *this;
}

JsonFieldReader& JsonFieldReader::string(const char* key, QString& out, Presence presence)
{
    return scalar(key, out, presence, &asString);
}

JsonFieldReader& JsonFieldReader::int32(const char* key, int& out, Presence presence)
{
    return scalar(key, out, presence, &asInt);
}

JsonFieldReader& JsonFieldReader::uint32(const char* key, quint32& out, Presence presence)
{
    return scalar(key, out, presence, &asUInt32);
}

JsonFieldReader& JsonFieldReader::int64(const char* key, qint64& out, Presence presence)
{
    return scalar(key, out, presence, &asInt64);
}

JsonFieldReader& JsonFieldReader::uint64(const char* key, quint64& out, Presence presence)
{
    return scalar(key, out, presence, &asUInt64);
}

JsonFieldReader& JsonFieldReader::anyInt64(const char* key, qint64& out, Presence presence)
{
    return scalar(key, out, presence, &asAnyInt64);
}

JsonFieldReader& JsonFieldReader::code(const char* key, int& out, Presence presence)
{
    return scalar(key, out, presence, &asCode);
}

JsonFieldReader& JsonFieldReader::boolean(const char* key, bool& out, Presence presence)
{
    return scalar(key, out, presence, &asBool);
}

JsonFieldReader& JsonFieldReader::intList(const char* key, QList<int>& out, Presence presence)
{
    const Json::Value* value = take(key, presence, &Json::Value::isArray);
    if (!value)
        return *this;
    // Cleared only once an array is found, so a skipped key keeps the old list.
    out.clear();
    for (const Json::Value& element : *value) {
        // Declared inside the loop so that a failed element gives 0, not its predecessor: [1, "x",
        // 3] reads as [1, 0, 3].
        int number = 0;
        asInt(element, number);
        out.append(number);
    }
    return *this;
}

JsonFieldReader& JsonFieldReader::stringList(const char* key, QStringList& out, Presence presence)
{
    const Json::Value* value = take(key, presence, &Json::Value::isArray);
    if (!value)
        return *this;
    out.clear();
    for (const Json::Value& element : *value) {
        QString text;
        asString(element, text);
        out.append(text);
    }
    return *this;
}

Json::Value toJsonValue(const QStringList& values)
{
    // Created as an array up front, so an empty list is written as [] and not as null.
    Json::Value array(Json::arrayValue);
    for (const QString& value : values)
        array.append(toJsonValue(value));
    return array;
}

Json::Value toJsonValue(const QList<int>& values)
{
    Json::Value array(Json::arrayValue);
    for (int value : values)
        array.append(toJsonValue(value));
    return array;
}

bool parseObject(const std::string& text, Json::Value& out)
{
    // The reader throws when nesting passes its stack limit; such text simply does not read.
    try {
        Json::Reader reader(Json::Features::all());
        Json::Value root;
        // These features accept any top value, hence the isObject() test: "[1]" parses but is
        // refused. The false argument drops comments instead of storing them.
        if (!reader.parse(text.data(), text.data() + text.size(), root, false) || !root.isObject())
            return false;
        // Parsing goes into root first, so out is unchanged on every failure.
        out.swap(root);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string writeCompact(const Json::Value& value)
{
    Json::FastWriter writer;
    // FastWriter would otherwise end the text with a line feed.
    writer.omitEndingLineFeed();
    return writer.write(value);
}

} // namespace SoftBus::Protocol::JsonFields
