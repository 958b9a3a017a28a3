#include "softbus/protocol/requestrecords.h"

#include "softbus/protocol/jsonfields.h"

namespace SoftBus::Protocol {

using namespace JsonFields;

// Requests are written by the plug-in; reading them back serves the JS handler, which takes
// request bodies from pages.

bool DeviceNameRequest::read(const Json::Value& value)
{
    return JsonFieldReader(value).object("device", device).string("name", name).ok();
}

void DeviceNameRequest::write(Json::Value& value) const
{
    value["device"] = toJsonValue(device);
    value["name"] = toJsonValue(name);
}

bool SendMsgRequest::read(const Json::Value& value)
{
    return JsonFieldReader(value)
        .list("targets", targets)
        .object("body", body)
        .int32("routeType", routeType)
        .string("filePath", filePath)
        .boolean("fileTransferEncrypt", fileTransferEncrypt)
        .int32("sendMode", sendMode)
        .ok();
}

void SendMsgRequest::write(Json::Value& value) const
{
    value["targets"] = toJsonValue(targets);
    value["body"] = toJsonValue(body);
    value["routeType"] = toJsonValue(routeType);
    value["filePath"] = toJsonValue(filePath);
    value["fileTransferEncrypt"] = toJsonValue(fileTransferEncrypt);
    value["sendMode"] = toJsonValue(sendMode);
}

bool HandleMsgRequest::read(const Json::Value& value)
{
    return JsonFieldReader(value)
        .uint64("cur", cur)
        .uint64("lastCur", lastCur)
        .uint64("handleStatus", handleStatus)
        .string("queue", queue)
        .ok();
}

void HandleMsgRequest::write(Json::Value& value) const
{
    value["cur"] = toJsonValue(cur);
    value["lastCur"] = toJsonValue(lastCur);
    value["handleStatus"] = toJsonValue(handleStatus);
    value["queue"] = toJsonValue(queue);
}

bool QueryOfflineMsgRequest::read(const Json::Value& value)
{
    return JsonFieldReader(value)
        .uint64("lastCur", lastCur)
        .uint64("lastMaxCur", lastMaxCur)
        .uint64("count", count)
        .string("action", action)
        .ok();
}

void QueryOfflineMsgRequest::write(Json::Value& value) const
{
    value["lastCur"] = toJsonValue(lastCur);
    value["lastMaxCur"] = toJsonValue(lastMaxCur);
    value["count"] = toJsonValue(count);
    value["action"] = toJsonValue(action);
}

bool DiscoverServiceRequest::read(const Json::Value& value)
{
    return JsonFieldReader(value)
        .string("name", name)
        .int32("type", type)
        .uint64("id", id)
        .int32("operation", operation)
        .ok();
}

void DiscoverServiceRequest::write(Json::Value& value) const
{
    value["name"] = toJsonValue(name);
    value["type"] = toJsonValue(type);
    value["id"] = toJsonValue(id);
    value["operation"] = toJsonValue(operation);
}

} // namespace SoftBus::Protocol
