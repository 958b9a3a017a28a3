/*
 * Declares the request bodies as plain value structs with a read and write pair each. A caller
 * fills the members and calls write; read does the reverse on an existing record. Numbers and
 * flags start at zero or false, so an untouched member goes out as that value. A member added here
 * reaches the JSON only once both functions in the source file name it.
 */
#pragma once

#include "softbus/protocol/devicerecords.h"
#include "softbus/protocol/messagerecords.h"

#include <QList>
#include <QString>

#include <json/value.h>

// Request bodies that callers build for the communicator proxy; every member is written.
namespace SoftBus::Protocol {

struct DeviceNameRequest
{
    DeviceKey device;
    QString name;

    bool read(const Json::Value& value);
    void write(Json::Value& value) const;
};

// targets takes full DeviceInfo records, where DeviceNameRequest identifies its device by a
// DeviceKey.
struct SendMsgRequest
{
    QList<DeviceInfo> targets;
    MsgBody body;
    int routeType = 0;
    QString filePath;
    bool fileTransferEncrypt = false;
    int sendMode = 0;

    bool read(const Json::Value& value);
    void write(Json::Value& value) const;
};

struct HandleMsgRequest
{
    quint64 cur = 0;
    quint64 lastCur = 0;
    quint64 handleStatus = 0;
    QString queue;

    bool read(const Json::Value& value);
    void write(Json::Value& value) const;
};

struct QueryOfflineMsgRequest
{
    quint64 lastCur = 0;
    quint64 lastMaxCur = 0;
    quint64 count = 0;
    QString action;

    bool read(const Json::Value& value);
    void write(Json::Value& value) const;
};

struct DiscoverServiceRequest
{
    QString name;
    int type = 0;
    quint64 id = 0;
    int operation = 0;

    bool read(const Json::Value& value);
    void write(Json::Value& value) const;
};

} // namespace SoftBus::Protocol
