#pragma once

#include "softbus/protocol/devicerecords.h"
#include "softbus/protocol/messagerecords.h"

#include <QList>
#include <QString>

#include <json/value.h>

// File-transfer, discovery and small reply records of the soft-bus service.
namespace SoftBus::Protocol {

// A file-task event; every key is required.
struct KFileTaskInfo
{
    QString ip;
    int port = 0;
    QString ownerId;
    QString fileId;
    qint64 taskId = 0;
    QString filePath;
    qint64 fileSize = 0;
    // The service spells the key "currentOffet".
    qint64 currentOffet = 0;
    qint64 time = 0;
    int taskType = 0;
    int fileResult = -1;
    int fileStatus = -1;
    KMsg msg;

    bool read(const Json::Value& value);
    void write(Json::Value& value) const;
};

// The reply to pingNearFieldDevice.
struct PingNearFieldResult
{
    QList<DeviceInfo> devices;
    QList<int> ports;

    bool read(const Json::Value& value);
    void write(Json::Value& value) const;
};

// A discovered-service event; every key is required.
struct DiscoverServiceInfoResult
{
    QString name;
    QString ip;
    int port = 0;
    DeviceInfo device;
    int state = 0;
    quint64 id = 0;
    int operation = -1;

    bool read(const Json::Value& value);
    void write(Json::Value& value) const;
};

// {"online": bool}, the reply to isDeviceOnline.
struct OnlineReply
{
    bool online = false;

    bool read(const Json::Value& value);
    void write(Json::Value& value) const;
};

// {"success": bool}, the reply to recoverTaskByOwnerId.
struct SuccessReply
{
    bool success = false;

    bool read(const Json::Value& value);
    void write(Json::Value& value) const;
};

// {"discoverId": uint64}, the reply to discoverServiceSearch.
struct DiscoverIdReply
{
    quint64 discoverId = 0;

    bool read(const Json::Value& value);
    void write(Json::Value& value) const;
};

} // namespace SoftBus::Protocol
