/*
 * Builds sample records whose values are hard to carry through JSON, and compares records so that
 * a value lost on the way shows. The larger samples are put together from the smaller ones: the
 * file task holds the message, and the message takes its sender from the device, so a change to
 * the device's identity reaches all three. Comparison follows the same nesting, with inner records
 * handed to the overload for their type. The builders share no state and can be called in any
 * order.
 */
#include "recordsamples.h"

#include <limits>

namespace RecordSamples {

using namespace SoftBus::Protocol;

DeviceInfo deviceInfo()
{
    DeviceInfo info;
    info.identify_info.app_id = QStringLiteral("app-7");
    // Quotes and backslashes must be escaped in JSON, so text pasted in raw would break the
    // document.
    info.identify_info.user_id = QStringLiteral("user \"quoted\" \\ slash");
    // JSON allows newline and tab inside strings only as escapes, while the slash may be written
    // plain or escaped and reads back the same.
    info.identify_info.device_id = QStringLiteral("dev/1\n2\t3");
    info.identify_info.device_name = QStringLiteral("会议室电脑 ✓");
    Ability first;
    first.action = QStringLiteral("CrossAccountTransFile");
    first.version = 1;
    Ability second;
    second.action = QStringLiteral("Other");
    second.version = std::numeric_limits<int>::min();
    // The order counts, because sameLists compares by position.
    info.ability_info = { first, second };
    info.client_info.version = QStringLiteral("12.1.0.1");
    info.client_info.channel = QStringLiteral("beta");
    info.client_info.type = QStringLiteral("pc");
    info.additional_info.roaming_device_id = QStringLiteral("roam-9");
    // This is JSON text inside a string and must come back as the same string, not as an object.
    info.ext = QStringLiteral("{\"nested\":\"json text\"}");
    info.os_info.type = QStringLiteral("windows");
    info.os_info.level = QStringLiteral("10");
    info.os_info.brand = QStringLiteral("Brand");
    info.net_info.type = QStringLiteral("wlan");
    info.net_info.ip = QStringLiteral("192.168.1.20");
    info.net_info.port = 65535;
    info.net_info.ports = { 1, -2, std::numeric_limits<int>::max() };
    info.status = -3;
    // 18446744073709551615 fits neither a signed 64-bit integer nor, exactly, a double, so a
    // detour through either one changes it.
    info.register_time = std::numeric_limits<quint64>::max();
    info.last_modified_time = 1700000000123ULL;
    return info;
}

KMsg kMsg()
{
    KMsg msg;
    msg.client_id = std::numeric_limits<quint64>::max();
    // One above the largest qint64, so a signed conversion would turn it negative.
    msg.msg_id = 9223372036854775808ULL;
    msg.from = deviceInfo().identify_info;
    msg.to.app_id = QStringLiteral("app-8");
    msg.to.user_id = QStringLiteral("u2");
    msg.to.device_id = QStringLiteral("d2");
    // A null string may come back as an empty one. QString's == treats the two as equal, so the
    // comparison still holds.
    msg.to.device_name = QString();
    msg.body.action = QStringLiteral("CrossAccountTransFile");
    msg.body.version = 1;
    msg.body.content = QStringLiteral("{\"type\":\"request_transFile\",\"size\":12}");
    msg.receive_time = std::numeric_limits<quint32>::max();
    msg.handle_status = -7;
    msg.ip = QStringLiteral("10.0.0.2");
    msg.port = 8080;
    msg.channel_source = -1;
    return msg;
}

KFileTaskInfo fileTaskInfo()
{
    KFileTaskInfo task;
    task.ip = QStringLiteral("10.0.0.3");
    task.port = 4321;
    task.ownerId = QStringLiteral("owner");
    task.fileId = QStringLiteral("file-1");
    task.taskId = std::numeric_limits<qint64>::min();
    task.filePath = QStringLiteral("C:\\Users\\名\\doc.docx");
    task.fileSize = std::numeric_limits<qint64>::max();
    // Keep this spelling: the JSON key has it too, and a record with currentOffset in its place is
    // refused.
    task.currentOffet = 4096;
    task.time = -1;
    task.taskType = 3;
    // Here 0 differs from the default, which is -1.
    task.fileResult = 0;
    task.fileStatus = std::numeric_limits<int>::min();
    task.msg = kMsg();
    return task;
}

Internal::CommunicationContent content()
{
    Internal::CommunicationContent content;
    content.taskId = std::numeric_limits<qint64>::max();
    content.operation.type = 3;
    content.operation.ability = -6;
    content.body = QStringLiteral("{\"msgs\":[]}");
    content.done = true;
    content.channelType = std::numeric_limits<int>::min();
    return content;
}

namespace {

// Calls the same() overloads declared in the header. A new element type needs its overload
// declared before this template, because argument-dependent lookup searches the namespace of the
// record and not this one.
template<typename Record>
bool sameLists(const QList<Record>& a, const QList<Record>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (!same(a.at(i), b.at(i)))
            return false;
    }
    return true;
}

} // namespace

bool same(const DeviceIdentify& a, const DeviceIdentify& b)
{
    return a.app_id == b.app_id && a.user_id == b.user_id && a.device_id == b.device_id
        && a.device_name == b.device_name;
}

bool same(const Ability& a, const Ability& b)
{
    return a.action == b.action && a.version == b.version;
}

bool same(const ClientInfo& a, const ClientInfo& b)
{
    return a.version == b.version && a.channel == b.channel && a.type == b.type;
}

bool same(const AdditionalInfo& a, const AdditionalInfo& b)
{
    return a.roaming_device_id == b.roaming_device_id;
}

bool same(const OsInfo& a, const OsInfo& b)
{
    return a.type == b.type && a.level == b.level && a.brand == b.brand;
}

bool same(const NetInfo& a, const NetInfo& b)
{
    return a.type == b.type && a.ip == b.ip && a.port == b.port && a.ports == b.ports;
}

// A member added to the record must be added here as well, or its loss in a round trip goes
// unnoticed.
bool same(const DeviceInfo& a, const DeviceInfo& b)
{
    return same(a.identify_info, b.identify_info) && sameLists(a.ability_info, b.ability_info)
        && same(a.client_info, b.client_info) && same(a.additional_info, b.additional_info)
        && a.ext == b.ext && same(a.os_info, b.os_info) && same(a.net_info, b.net_info)
        && a.status == b.status && a.register_time == b.register_time
        && a.last_modified_time == b.last_modified_time;
}

bool same(const MsgBody& a, const MsgBody& b)
{
    return a.action == b.action && a.version == b.version && a.content == b.content;
}

bool same(const Msg& a, const Msg& b)
{
    return a.client_id == b.client_id && a.msg_id == b.msg_id && same(a.from, b.from)
        && same(a.to, b.to) && same(a.body, b.body) && a.receive_time == b.receive_time
        && a.handle_status == b.handle_status && a.ip == b.ip && a.port == b.port;
}

bool same(const KMsg& a, const KMsg& b)
{
    // The casts select the Msg overload. Without them the call would resolve to this function
    // again and recurse without end.
    return same(static_cast<const Msg&>(a), static_cast<const Msg&>(b))
        && a.channel_source == b.channel_source;
}

bool same(const KFileTaskInfo& a, const KFileTaskInfo& b)
{
    // msg is a KMsg, so its channel_source is compared along with the rest.
    return a.ip == b.ip && a.port == b.port && a.ownerId == b.ownerId && a.fileId == b.fileId
        && a.taskId == b.taskId && a.filePath == b.filePath && a.fileSize == b.fileSize
        && a.currentOffet == b.currentOffet && a.time == b.time && a.taskType == b.taskType
        && a.fileResult == b.fileResult && a.fileStatus == b.fileStatus && same(a.msg, b.msg);
}

bool same(const Operation& a, const Operation& b)
{
    return a.type == b.type && a.ability == b.ability;
}

bool same(const Internal::CommunicationContent& a, const Internal::CommunicationContent& b)
{
    return a.taskId == b.taskId && same(a.operation, b.operation) && a.body == b.body
        && a.done == b.done && a.channelType == b.channelType;
}

} // namespace RecordSamples
