#pragma once

// The raw side of the record benchmarks: what code without the records would do to read a
// member, by hand on jsoncpp, with the records' kind rules (a member missing or of the wrong kind
// is not taken, and the caller stops that record's read).

#include "softbus/protocol/devicerecords.h"

#include <QString>

#include <json/value.h>

namespace HandReaders {

inline bool handString(const Json::Value& object, const char* key, QString& out)
{
    const Json::Value& value = object[key];
    if (!value.isString())
        return false;
    const char* begin = nullptr;
    const char* end = nullptr;
    value.getString(&begin, &end);
    out = QString::fromUtf8(begin, static_cast<int>(end - begin));
    return true;
}

// A number member: is tells whether the value has the member's kind, as takes it.
template<typename T, typename Is, typename As>
bool handNumber(const Json::Value& object, const char* key, T& out, Is is, As as)
{
    const Json::Value& value = object[key];
    if (!(value.*is)())
        return false;
    out = static_cast<T>((value.*as)());
    return true;
}

inline bool handInt(const Json::Value& object, const char* key, int& out)
{
    return handNumber(object, key, out, &Json::Value::isInt, &Json::Value::asInt);
}

inline bool handUInt64(const Json::Value& object, const char* key, quint64& out)
{
    return handNumber(object, key, out, &Json::Value::isUInt64, &Json::Value::asUInt64);
}

inline void handRead(const Json::Value& value, SoftBus::Protocol::DeviceIdentify& out)
{
    if (handString(value, "app_id", out.app_id) && handString(value, "user_id", out.user_id)
        && handString(value, "device_id", out.device_id))
        handString(value, "device_name", out.device_name);
}

} // namespace HandReaders
