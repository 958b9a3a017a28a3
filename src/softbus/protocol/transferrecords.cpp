/*
 * Converts file-task events, discovery results and small one-value replies between JSON objects
 * and structs. Reads run one reader chain over the keys and return its ok(), and writes put the
 * same keys back. The event records embed records defined elsewhere, such as KMsg and DeviceInfo,
 * so a change to those also changes the JSON handled here.
 */
#include "softbus/protocol/transferrecords.h"

#include "softbus/protocol/jsonfields.h"

namespace SoftBus::Protocol {

using namespace JsonFields;

// taskType, fileResult and fileStatus are plain int members but are read with code(), while port
// uses int32(); write makes no such difference. The two results start at -1, which keeps "not read
// yet" apart from a reported 0.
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
    put(value, "ip", ip);
    put(value, "port", port);
    put(value, "ownerId", ownerId);
    put(value, "fileId", fileId);
    put(value, "taskId", taskId);
    put(value, "filePath", filePath);
    put(value, "fileSize", fileSize);
    // The key must stay the same as the literal in read; respelling just one of them would break
    // the round trip.
    put(value, "currentOffet", currentOffet);
    put(value, "time", time);
    put(value, "taskType", taskType);
    put(value, "fileResult", fileResult);
    put(value, "fileStatus", fileStatus);
    put(value, "msg", msg);
}

// devices holds records and ports bare integers, so they need different reader calls. The lists
// are read independently, and their lengths are not compared.
bool PingNearFieldResult::read(const Json::Value& value)
{
    return JsonFieldReader(value).list("devices", devices).intList("ports", ports).ok();
}

void PingNearFieldResult::write(Json::Value& value) const
{
    put(value, "devices", devices);
    put(value, "ports", ports);
}

// operation starts at -1 here, while the member of that name in DiscoverServiceRequest starts at
// 0.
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
    put(value, "name", name);
    put(value, "ip", ip);
    put(value, "port", port);
    put(value, "device", device);
    put(value, "state", state);
    put(value, "id", id);
    put(value, "operation", operation);
}

// online starts as false, so after a failed read it looks just like a real "offline" answer. Only
// the return value tells the two apart, and the same goes for SuccessReply.
bool OnlineReply::read(const Json::Value& value)
{
    return JsonFieldReader(value).boolean("online", online).ok();
}

void OnlineReply::write(Json::Value& value) const
{
    put(value, "online", online);
}

bool SuccessReply::read(const Json::Value& value)
{
    return JsonFieldReader(value).boolean("success", success).ok();
}

void SuccessReply::write(Json::Value& value) const
{
    put(value, "success", success);
}

bool DiscoverIdReply::read(const Json::Value& value)
{
    return JsonFieldReader(value).uint64("discoverId", discoverId).ok();
}

void DiscoverIdReply::write(Json::Value& value) const
{
    put(value, "discoverId", discoverId);
}

} // namespace SoftBus::Protocol
