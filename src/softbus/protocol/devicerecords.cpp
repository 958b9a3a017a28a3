/*
 * Maps the device records to and from JSON, one read and one write per record. A read stops at the
 * first required key that is absent or of the wrong kind, keeping what it had filled in so far,
 * while a write puts out every member, defaults included. Outer records delegate to the reads of
 * inner ones without looking at their results, so true from an outer read does not vouch for the
 * records inside it.
 */
#include "softbus/protocol/devicerecords.h"

#include "softbus/protocol/jsonfields.h"

namespace SoftBus::Protocol {

using namespace JsonFields;

bool DeviceIdentify::read(const Json::Value& value)
{
    return JsonFieldReader(value)
        .string("app_id", app_id)
        .string("user_id", user_id)
        .string("device_id", device_id)
        .string("device_name", device_name, O)
        .ok();
}

void DeviceIdentify::write(Json::Value& value) const
{
    put(value, "app_id", app_id);
    put(value, "user_id", user_id);
    put(value, "device_id", device_id);
    put(value, "device_name", device_name);
}

// Takes the same three required keys as DeviceIdentify but no "device_name", so the JSON of a
// DeviceIdentify also reads as a DeviceKey.
bool DeviceKey::read(const Json::Value& value)
{
    return JsonFieldReader(value)
        .string("app_id", app_id)
        .string("user_id", user_id)
        .string("device_id", device_id)
        .ok();
}

void DeviceKey::write(Json::Value& value) const
{
    put(value, "app_id", app_id);
    put(value, "user_id", user_id);
    put(value, "device_id", device_id);
}

bool Ability::read(const Json::Value& value)
{
    // A version of 2.0 reads as 2; 2.5 or "2" fails the record, with action already set.
    return JsonFieldReader(value).string("action", action).int32("version", version).ok();
}

void Ability::write(Json::Value& value) const
{
    put(value, "action", action);
    put(value, "version", version);
}

bool ClientInfo::read(const Json::Value& value)
{
    return JsonFieldReader(value)
        .string("version", version)
        .string("channel", channel)
        .string("type", type)
        .ok();
}

void ClientInfo::write(Json::Value& value) const
{
    put(value, "version", version);
    put(value, "channel", channel);
    put(value, "type", type);
}

bool AdditionalInfo::read(const Json::Value& value)
{
    // Fails only when value is no object, as the single key is optional.
    return JsonFieldReader(value).string("roaming_device_id", roaming_device_id, O).ok();
}

void AdditionalInfo::write(Json::Value& value) const
{
    put(value, "roaming_device_id", roaming_device_id);
}

bool OsInfo::read(const Json::Value& value)
{
    // Both keys feed brand, "branch" last, so a string under "branch" wins.
    return JsonFieldReader(value)
        .string("type", type, O)
        .string("level", level, O)
        .string("brand", brand, O)
        .string("branch", brand, O)
        .ok();
}

void OsInfo::write(Json::Value& value) const
{
    // Brand goes out under both keys, so a reader that knows either one finds it, and read gets
    // the same text back.
    put(value, "type", type);
    put(value, "level", level);
    put(value, "brand", brand);
    put(value, "branch", brand);
}

bool NetInfo::read(const Json::Value& value)
{
    // An unusable "port" is skipped and keeps its value, but an unusable element of "ports"
    // becomes 0: [80, "x"] reads as [80, 0].
    return JsonFieldReader(value)
        .string("type", type)
        .string("ip", ip)
        .int32("port", port, O)
        .intList("ports", ports, O)
        .ok();
}

void NetInfo::write(Json::Value& value) const
{
    put(value, "type", type);
    put(value, "ip", ip);
    put(value, "port", port);
    put(value, "ports", ports);
}

bool DeviceInfo::read(const Json::Value& value)
{
    // The order of the keys decides what a partial record holds: without "ext", the identity,
    // abilities, client and additional info are filled, and everything from os_info on keeps its
    // defaults. A negative time does not fit uint64 and fails the read too.
    return JsonFieldReader(value)
        .object("identify_info", identify_info)
        .list("ability_info", ability_info)
        .object("client_info", client_info)
        .object("additional_info", additional_info)
        .string("ext", ext)
        .object("os_info", os_info)
        .object("net_info", net_info)
        .int32("status", status)
        .uint64("register_time", register_time)
        .uint64("last_modified_time", last_modified_time)
        .ok();
}

void DeviceInfo::write(Json::Value& value) const
{
    put(value, "identify_info", identify_info);
    put(value, "ability_info", ability_info);
    put(value, "client_info", client_info);
    put(value, "additional_info", additional_info);
    put(value, "ext", ext);
    put(value, "os_info", os_info);
    put(value, "net_info", net_info);
    put(value, "status", status);
    put(value, "register_time", register_time);
    put(value, "last_modified_time", last_modified_time);
}

bool DeviceInfoList::read(const Json::Value& value)
{
    // Devices whose own read failed stay in the list, partly filled, so its length equals that of
    // the JSON array.
    return JsonFieldReader(value).list("devices", devices).ok();
}

void DeviceInfoList::write(Json::Value& value) const
{
    put(value, "devices", devices);
}

bool LastModifiedTime::read(const Json::Value& value)
{
    // A missing or negative time still reads as success and leaves the member alone, which is 0 in
    // a fresh record.
    return JsonFieldReader(value).uint64("last_modified_time", last_modified_time, O).ok();
}

void LastModifiedTime::write(Json::Value& value) const
{
    put(value, "last_modified_time", last_modified_time);
}

template<typename T>
bool DeviceResponse<T>::read(const Json::Value& value)
{
    // With "data" optional, a reply of just "code" and "msg" reads, and data keeps its defaults.
    // The result does not tell whether data was present or complete.
    return JsonFieldReader(value)
        .int32("code", code)
        .string("msg", msg)
        .object("data", data, O)
        .ok();
}

template<typename T>
void DeviceResponse<T>::write(Json::Value& value) const
{
    put(value, "code", code);
    put(value, "msg", msg);
    put(value, "data", data);
}

// The members are defined in this source file, so other files can link only against the
// instantiations listed here. They must follow the definitions above, and another T needs a line
// here as well as its extern declaration in the header.
template struct DeviceResponse<DeviceInfo>;
template struct DeviceResponse<DeviceInfoList>;
template struct DeviceResponse<LastModifiedTime>;

bool DeviceStatus::read(const Json::Value& value)
{
    // Elements of "update_keys" that are not strings become empty strings: ["ext", 5] reads as
    // ["ext", ""].
    return JsonFieldReader(value)
        .object("identify_info", identify_info)
        .int32("type", type)
        .stringList("update_keys", update_keys)
        .ok();
}

void DeviceStatus::write(Json::Value& value) const
{
    put(value, "identify_info", identify_info);
    put(value, "type", type);
    put(value, "update_keys", update_keys);
}

bool NoticeStatus::read(const Json::Value& value)
{
    // Succeeds for any array, even an empty one; entries that failed their own read are kept.
    return JsonFieldReader(value).list("devices", devices).ok();
}

void NoticeStatus::write(Json::Value& value) const
{
    put(value, "devices", devices);
}

} // namespace SoftBus::Protocol
