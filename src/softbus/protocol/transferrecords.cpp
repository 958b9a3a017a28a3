#include "softbus/protocol/transferrecords.h"

#include "softbus/protocol/jsonfields.h"

namespace SoftBus::Protocol {

using namespace JsonFields;

bool KFileTaskInfo::read(const Json::Value& value)
{
    return JsonFieldReader(value)
        .string("ip", ip)
        .int32("port", port)
        .string("ownerId", ownerId)
        .string("fileId", fileId)
        .int64("taskId", taskId)
        .string("filePath", filePath)
        .int64("fileSize", fileSize)
        .int64("currentOffet", currentOffet)
        .int64("time", time)
        .code("taskType", taskType)
        .code("fileResult", fileResult)
        .code("fileStatus", fileStatus)
        .object("msg", msg)
        .ok();
}

void KFileTaskInfo::write(Json::Value& value) const
{
    value["ip"] = toJsonValue(ip);
    value["port"] = toJsonValue(port);
    value["ownerId"] = toJsonValue(ownerId);
    value["fileId"] = toJsonValue(fileId);
    value["taskId"] = toJsonValue(taskId);
    value["filePath"] = toJsonValue(filePath);
    value["fileSize"] = toJsonValue(fileSize);
    value["currentOffet"] = toJsonValue(currentOffet);
    value["time"] = toJsonValue(time);
    value["taskType"] = toJsonValue(taskType);
    value["fileResult"] = toJsonValue(fileResult);
    value["fileStatus"] = toJsonValue(fileStatus);
    value["msg"] = toJsonValue(msg);
}

bool PingNearFieldResult::read(const Json::Value& value)
{
    return JsonFieldReader(value).list("devices", devices).intList("ports", ports).ok();
}

void PingNearFieldResult::write(Json::Value& value) const
{
    value["devices"] = toJsonValue(devices);
    value["ports"] = toJsonValue(ports);
}

bool DiscoverServiceInfoResult::read(const Json::Value& value)
{
    return JsonFieldReader(value)
        .string("name", name)
        .string("ip", ip)
        .int32("port", port)
        .object("device", device)
        .int32("state", state)
        .uint64("id", id)
        .code("operation", operation)
        .ok();
}

void DiscoverServiceInfoResult::write(Json::Value& value) const
{
    value["name"] = toJsonValue(name);
    value["ip"] = toJsonValue(ip);
    value["port"] = toJsonValue(port);
    value["device"] = toJsonValue(device);
    value["state"] = toJsonValue(state);
    value["id"] = toJsonValue(id);
    value["operation"] = toJsonValue(operation);
}

bool OnlineReply::read(const Json::Value& value)
{
    return JsonFieldReader(value).boolean("online", online).ok();
}

void OnlineReply::write(Json::Value& value) const
{
    value["online"] = toJsonValue(online);
}

bool SuccessReply::read(const Json::Value& value)
{
    return JsonFieldReader(value).boolean("success", success).ok();
}

void SuccessReply::write(Json::Value& value) const
{
    value["success"] = toJsonValue(success);
}

bool DiscoverIdReply::read(const Json::Value& value)
{
    return JsonFieldReader(value).uint64("discoverId", discoverId).ok();
}

void DiscoverIdReply::write(Json::Value& value) const
{
    value["discoverId"] = toJsonValue(discoverId);
}

} // namespace SoftBus::Protocol
