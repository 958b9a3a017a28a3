/*
 * Declares the plain value records that describe devices, their changes and the replies about
 * them. DeviceInfo gathers the smaller records, the list types hold several records, and
 * DeviceResponse wraps one of three payloads with a code and a message. Each record offers the
 * same read and write pair, which is what lets the JsonFields templates nest them, list them and
 * turn them into text. A read leaves members it does not reach untouched, so start from a fresh
 * record.
 */
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <json/value.h>

// Device records of the soft-bus service. Members are named after their JSON keys.
namespace SoftBus::Protocol {

struct DeviceIdentify
{
    QString app_id;
    QString user_id;
    QString device_id;
    QString device_name;

    bool read(const Json::Value& value);
    void write(Json::Value& value) const;
};

// The part of DeviceIdentify without the name; all three keys are required when reading.
struct DeviceKey
{
    QString app_id;
    QString user_id;
    QString device_id;

    bool read(const Json::Value& value);
    void write(Json::Value& value) const;
};

struct Ability
{
    QString action;
    int version = 0;

    bool read(const Json::Value& value);
    void write(Json::Value& value) const;
};

struct ClientInfo
{
    QString version;
    QString channel;
    QString type;

    bool read(const Json::Value& value);
    void write(Json::Value& value) const;
};

struct AdditionalInfo
{
    QString roaming_device_id;

    bool read(const Json::Value& value);
    void write(Json::Value& value) const;
};

struct OsInfo
{
    QString type;
    QString level;
    // Carried under both "brand" and "branch"; a "branch" string wins when reading.
    QString brand;

    bool read(const Json::Value& value);
    void write(Json::Value& value) const;
};

struct NetInfo
{
    QString type;
    QString ip;
    int port = 0;
    // Separate from port: neither is derived from the other, and both are written.
    QList<int> ports;

    bool read(const Json::Value& value);
    void write(Json::Value& value) const;
};

struct DeviceInfo
{
    DeviceIdentify identify_info;
    QList<Ability> ability_info;
    ClientInfo client_info;
    AdditionalInfo additional_info;
    QString ext;
    OsInfo os_info;
    NetInfo net_info;
    int status = 0;
    // Unsigned 64-bit in JSON as well; a negative or fractional number is refused.
    quint64 register_time = 0;
    quint64 last_modified_time = 0;

    bool read(const Json::Value& value);
    void write(Json::Value& value) const;
};

struct DeviceInfoList
{
    QList<DeviceInfo> devices;

    bool read(const Json::Value& value);
    void write(Json::Value& value) const;
};

struct LastModifiedTime
{
    quint64 last_modified_time = 0;

    bool read(const Json::Value& value);
    void write(Json::Value& value) const;
};

// The reply envelope of the device operations.
template<typename T>
struct DeviceResponse
{
    // Not 0 at the start, so a response whose code was never read cannot pass for one that carried
    // code 0.
    int code = -1;
    QString msg;
    // T must be default constructible and have the read and write pair of the records above.
    T data;

    bool read(const Json::Value& value);
    void write(Json::Value& value) const;
};

// Keeps including files from instantiating these themselves; the one definition of each lives in
// the source file, and the two lists have to match.
extern template struct DeviceResponse<DeviceInfo>;
extern template struct DeviceResponse<DeviceInfoList>;
extern template struct DeviceResponse<LastModifiedTime>;

struct DeviceStatus
{
    DeviceIdentify identify_info;
    int type = 0;
    // Empty strings can occur here: they stand in for elements that were not strings.
    QStringList update_keys;

    bool read(const Json::Value& value);
    void write(Json::Value& value) const;
};

// The payload of a device-change event.
struct NoticeStatus
{
    QList<DeviceStatus> devices;

    bool read(const Json::Value& value);
    void write(Json::Value& value) const;
};

} // namespace SoftBus::Protocol
