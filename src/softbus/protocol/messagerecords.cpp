#include "softbus/protocol/messagerecords.h"

#include "softbus/protocol/jsonfields.h"

namespace SoftBus::Protocol {

using namespace JsonFields;

namespace {

// The keys of a message in reading order; a KMsg reads its channel_source between
// handle_status and ip.
bool readMsg(const Json::Value& value, Msg& msg, int* channelSource)
{
    JsonFieldReader reader(value);
    reader.uint64("client_id", msg.client_id, O)
        .uint64("msg_id", msg.msg_id, O)
        .object("from", msg.from)
        .object("to", msg.to)
        .object("body", msg.body)
        .uint32("receive_time", msg.receive_time, O)
        .int32("handle_status", msg.handle_status, O);
    if (channelSource)
        reader.code("channel_source", *channelSource, O);
    return reader.string("ip", msg.ip, O)
        .int32("port", msg.port, O)
        .string("from_ext", msg.from_ext, O)
        .ok();
}

} // namespace

// code starts at -1 in a fresh record, so a status that was never filled in cannot be mistaken for
// code 0.
bool StatusInfo::read(const Json::Value& value)
{
    return JsonFieldReader(value).int32("code", code).string("msg", msg).ok();
}

void StatusInfo::write(Json::Value& value) const
{
    put(value, "code", code);
    put(value, "msg", msg);
}

bool MsgBody::read(const Json::Value& value)
{
    return JsonFieldReader(value)
        .string("action", action)
        .int32("version", version)
        .string("content", content)
        .ok();
}

void MsgBody::write(Json::Value& value) const
{
    put(value, "action", action);
    put(value, "version", version);
    put(value, "content", content);
}

bool Msg::read(const Json::Value& value)
{
    return readMsg(value, *this, nullptr);
}

void Msg::write(Json::Value& value) const
{
    put(value, "client_id", client_id);
    put(value, "msg_id", msg_id);
    put(value, "from", from);
    put(value, "to", to);
    put(value, "body", body);
    put(value, "receive_time", receive_time);
    put(value, "handle_status", handle_status);
    put(value, "ip", ip);
    put(value, "port", port);
    if (!from_ext.isEmpty())
        put(value, "from_ext", from_ext);
}

// This hides Msg::read instead of overriding it, as neither is virtual. Calling read through a Msg
// reference would fill the shared fields and leave channel_source as it was.
bool KMsg::read(const Json::Value& value)
{
    return readMsg(value, *this, &channel_source);
}

void KMsg::write(Json::Value& value) const
{
    // The base part is written first and the extra key added to the same object. Json::Value keeps
    // object members sorted by key, so this differs from the reading order without affecting the
    // output.
    Msg::write(value);
    put(value, "channel_source", channel_source);
}

// The elements are plain Msg records, so a channel_source inside an array entry is not kept and
// does not come back from write.
bool MsgList::read(const Json::Value& value)
{
    return JsonFieldReader(value).list("msgs", msgs).ok();
}

void MsgList::write(Json::Value& value) const
{
    put(value, "msgs", msgs);
}

// receive_time is 64 bits wide here but 32 bits in Msg and AckMsg, so the uint64 call must stay
// paired with the quint64 member. The record also has no client_id, ip or port.
bool UnreadMsg::read(const Json::Value& value)
{
    return JsonFieldReader(value)
        .uint64("msg_id", msg_id)
        .object("from", from)
        .object("to", to)
        .object("body", body)
        .uint64("receive_time", receive_time)
        .int32("handle_status", handle_status)
        .ok();
}

void UnreadMsg::write(Json::Value& value) const
{
    put(value, "msg_id", msg_id);
    put(value, "from", from);
    put(value, "to", to);
    put(value, "body", body);
    put(value, "receive_time", receive_time);
    put(value, "handle_status", handle_status);
}

bool AckMsg::read(const Json::Value& value)
{
    return JsonFieldReader(value)
        .uint64("client_id", client_id)
        .object("status_info", status_info)
        .list("invalid_devices", invalid_devices, O)
        .uint32("receive_time", receive_time, O)
        .ok();
}

void AckMsg::write(Json::Value& value) const
{
    put(value, "client_id", client_id);
    put(value, "status_info", status_info);
    put(value, "invalid_devices", invalid_devices);
    put(value, "receive_time", receive_time);
}

bool AckProcess::read(const Json::Value& value)
{
    return JsonFieldReader(value)
        .uint64("client_id", client_id)
        .object("status_info", status_info)
        .ok();
}

void AckProcess::write(Json::Value& value) const
{
    put(value, "client_id", client_id);
    put(value, "status_info", status_info);
}

// msgs holds UnreadMsg entries, not Msg, so each entry follows the narrower set of keys of that
// record. The client id stands once beside the list instead of in each entry.
bool RecvUnread::read(const Json::Value& value)
{
    return JsonFieldReader(value)
        .uint64("client_id", client_id)
        .object("status_info", status_info)
        .list("msgs", msgs, O)
        .string("queue", queue)
        .uint64("next_cur", next_cur)
        .ok();
}

void RecvUnread::write(Json::Value& value) const
{
    put(value, "client_id", client_id);
    put(value, "status_info", status_info);
    put(value, "msgs", msgs);
    put(value, "queue", queue);
    put(value, "next_cur", next_cur);
}

bool UnreadNumItem::read(const Json::Value& value)
{
    return JsonFieldReader(value).string("queue", queue).int32("count", count).ok();
}

void UnreadNumItem::write(Json::Value& value) const
{
    put(value, "queue", queue);
    put(value, "count", count);
}

} // namespace SoftBus::Protocol
