/*
 * Converts the request bodies of the soft-bus service to and from JSON objects. Each write puts
 * all members under their own names, defaults included, and each read takes the same keys back and
 * reports success through the reader's ok(). Nested devices and message bodies are handed on as
 * whole records. Nothing here checks whether values make sense together; that is left to whoever
 * builds the request.
 */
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
    put(value, "device", device);
    put(value, "name", name);
}

// targets is a list of records and body a single one, hence list() and object(); MsgBody brings
// its own read and write pair.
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
    put(value, "targets", targets);
    put(value, "body", body);
    put(value, "routeType", routeType);
    put(value, "filePath", filePath);
    put(value, "fileTransferEncrypt", fileTransferEncrypt);
    put(value, "sendMode", sendMode);
}

// A JavaScript number is exact only up to 2^53, so a page that computes cur as 9007199254740993
// already sends 9007199254740992. handleStatus is unsigned 64-bit here, unlike the int
// handle_status of the message records.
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
    put(value, "cur", cur);
    put(value, "lastCur", lastCur);
    put(value, "handleStatus", handleStatus);
    put(value, "queue", queue);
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

// A default request still yields all four keys, with three zeros and an empty action, so the
// receiver sees explicit values rather than missing keys.
void QueryOfflineMsgRequest::write(Json::Value& value) const
{
    put(value, "lastCur", lastCur);
    put(value, "lastMaxCur", lastMaxCur);
    put(value, "count", count);
    put(value, "action", action);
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
    put(value, "name", name);
    put(value, "type", type);
    put(value, "id", id);
    put(value, "operation", operation);
}

} // namespace SoftBus::Protocol
