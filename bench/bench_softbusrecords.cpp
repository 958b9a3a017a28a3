// Reading and writing a DeviceInfo through the records, against jsoncpp used by hand for the
// same work: parsing the text and reading every member into a DeviceInfo with the same kind
// checks, and building the value from a DeviceInfo and writing it. Prints the fair ratios first,
// with their spread over the repetitions; the records aim at no more than 1.5.
#include "softbus/protocol/devicerecords.h"
#include "softbus/protocol/jsonfields.h"

#include "handreaders.h"
#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using HandReaders::handInt;
using HandReaders::handNumber;
using HandReaders::handRead;
using HandReaders::handString;
using HandReaders::handUInt64;

using SoftBus::Protocol::DeviceInfo;

// Both readers, both writers and sidesAgree work from this one record. Its strings and lists are
// filled so that the hand reader never stops early and visits each member it knows, which keeps
// the timed work complete.
DeviceInfo sampleDevice()
{
    DeviceInfo info;
    info.identify_info.app_id = QStringLiteral("office-desktop-windows");
    info.identify_info.user_id = QStringLiteral("281474976710655");
    info.identify_info.device_id = QStringLiteral("7f3c2a9e-51b4-4d7a-9e0c-2b8f6d1a3c5e");
    // Characters outside ASCII make both sides do real conversion between QString's UTF-16 and the
    // UTF-8 of the JSON text.
    info.identify_info.device_name = QStringLiteral("会议室电脑 (Meeting room PC)");
    const char* actions[] = { "CrossAccountTransFile", "DeviceDiscovery", "NearFieldPing",
        "OfflineMessage", "FileTransfer", "ScreenProjection", "ClipboardSync", "RemoteAssistance",
        "PrinterShare", "DocumentCollaboration", "MeetingInvitation", "CloudDriveSync",
        "NotificationRelay", "InputSharing" };
    // Versions follow the order of the actions, from 1 for CrossAccountTransFile to 14 for
    // InputSharing, so a swapped or lost element shows when sidesAgree compares.
    int version = 1;
    for (const char* action : actions) {
        SoftBus::Protocol::Ability ability;
        ability.action = QString::fromLatin1(action);
        ability.version = version++;
        info.ability_info.append(ability);
    }
    info.client_info.version = QStringLiteral("12.1.0.17334");
    info.client_info.channel = QStringLiteral("00100.00000001");
    info.client_info.type = QStringLiteral("pc");
    info.additional_info.roaming_device_id = QStringLiteral("roam-0d4e8b2c-77aa-4f1e-b3c1-9a6e");
    // A plain string member whose content happens to be JSON. Its quotes have to be escaped on
    // writing and unescaped on reading; the hand reader takes it whole and does not parse it
    // further.
    info.ext = QStringLiteral("{\"screen\":\"2560x1440\",\"dpi\":144,\"dark\":false,"
                              "\"locale\":\"zh_CN\",\"timezone\":\"Asia/Shanghai\"}");
    info.os_info.type = QStringLiteral("windows");
    info.os_info.level = QStringLiteral("10.0.22631");
    info.os_info.brand = QStringLiteral("LENOVO ThinkPad X1 Carbon Gen 11");
    info.net_info.type = QStringLiteral("wlan");
    info.net_info.ip = QStringLiteral("192.168.100.217");
    info.net_info.port = 50321;
    info.net_info.ports = { 50321, 50322, 50323, 50324, 50325, 50326, 50327, 50328 };
    info.status = 1;
    // Too large for 32 bits (the unsigned limit is 4294967295), so the 64-bit path is needed to
    // carry it through.
    info.register_time = 1699999123456ULL;
    info.last_modified_time = 1700000456789ULL;
    return info;
}

// Built on the first call and kept until exit, so references to it stay valid. main reaches it
// through sidesAgree before any benchmark runs, which keeps the building out of the timings.
const DeviceInfo& device()
{
    static const DeviceInfo info = sampleDevice();
    return info;
}

// The records write this text, and the hand reader parses the very same bytes, so neither side
// gets an easier input.
const std::string& deviceText()
{
    static const std::string text = SoftBus::Protocol::writeToText(device());
    return text;
}

void BM_ReadDeviceInfo_Records(benchmark::State& state)
{
    const std::string& text = deviceText();
    for (auto _ : state) {
        // A fresh object for each iteration: its construction and destruction are timed, as they
        // are on the jsoncpp side, and no list carries elements over from the previous read.
        DeviceInfo info;
        benchmark::DoNotOptimize(SoftBus::Protocol::readFromText(text, info));
        benchmark::DoNotOptimize(info);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadDeviceInfo_Records);

// What code without the records would do to read the same text into the same struct: parse it,
// then check and take every member by hand, with the records' rules (a required member that is
// missing or of the wrong kind stops the read; a nested record's failure does not fail the outer
// one).
void handRead(const Json::Value& value, SoftBus::Protocol::NetInfo& out)
{
    // A refused type or ip leaves the members after it untouched, while what was already taken
    // stays in out.
    if (!handString(value, "type", out.type) || !handString(value, "ip", out.ip))
        return;
    handInt(value, "port", out.port);
    // On a const value, looking up an absent name yields a null value, so the array check below
    // covers both a missing member and one of the wrong kind.
    const Json::Value& ports = value["ports"];
    if (!ports.isArray())
        return;
    // Cleared only once the array is known to be there, so a refused member leaves the old list as
    // it was.
    out.ports.clear();
    // An element that is not an int keeps its place as 0: [50321, "x", 50323] is read as 50321, 0,
    // 50323.
    for (const Json::Value& port : ports)
        out.ports.append(port.isInt() ? port.asInt() : 0);
}

// Returns false at the first top-level member that is refused, with info holding whatever was read
// before it. Abilities are appended to those already in info, so callers pass a fresh DeviceInfo.
bool handRead(const Json::Value& root, DeviceInfo& info)
{
    // Must come first: jsoncpp allows lookup by name only on an object or null, so a root such as
    // 5 or [] may not reach the lines below.
    if (!root.isObject())
        return false;
    const Json::Value& identity = root["identify_info"];
    if (!identity.isObject())
        return false;
    handRead(identity, info.identify_info);
    const Json::Value& abilities = root["ability_info"];
    if (!abilities.isArray())
        return false;
    // Each element adds one Ability, even when it is not an object or has no action; it then keeps
    // its default members. The version is looked at only after the action was taken.
    for (const Json::Value& element : abilities) {
        SoftBus::Protocol::Ability ability;
        if (element.isObject() && handString(element, "action", ability.action))
            handInt(element, "version", ability.version);
        info.ability_info.append(ability);
    }
    const Json::Value& client = root["client_info"];
    if (!client.isObject())
        return false;
    // A missing version skips channel and type as well, yet the outer read goes on to
    // additional_info.
    if (handString(client, "version", info.client_info.version)
        && handString(client, "channel", info.client_info.channel))
        handString(client, "type", info.client_info.type);
    const Json::Value& additional = root["additional_info"];
    if (!additional.isObject())
        return false;
    handString(additional, "roaming_device_id", info.additional_info.roaming_device_id);
    if (!handString(root, "ext", info.ext))
        return false;
    const Json::Value& os = root["os_info"];
    if (!os.isObject())
        return false;
    handString(os, "type", info.os_info.type);
    handString(os, "level", info.os_info.level);
    handString(os, "brand", info.os_info.brand);
    handString(os, "branch", info.os_info.brand);
    const Json::Value& net = root["net_info"];
    if (!net.isObject())
        return false;
    handRead(net, info.net_info);
    // Read in this order and stopped at the first failure: without a valid status, neither time is
    // taken.
    return handInt(root, "status", info.status)
        && handUInt64(root, "register_time", info.register_time)
        && handUInt64(root, "last_modified_time", info.last_modified_time);
}

bool parse(const std::string& text, Json::Value& root)
{
    // A new reader for each call, so its setup is part of the timed cost. The final false below
    // tells it not to collect comments into the value.
    Json::Reader reader(Json::Features::all());
    return reader.parse(text.data(), text.data() + text.size(), root, false);
}

void BM_ReadDeviceInfo_RawJsoncpp(benchmark::State& state)
{
    const std::string& text = deviceText();
    for (auto _ : state) {
        Json::Value root;
        DeviceInfo info;
        // The order matters: handRead looks at root only if the parse succeeded. Building and
        // freeing the tree of values is timed too, since root lives inside the loop.
        benchmark::DoNotOptimize(parse(text, root) && handRead(root, info));
        benchmark::DoNotOptimize(info);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadDeviceInfo_RawJsoncpp);

// The parse alone, without taking any member.
void BM_ReadDeviceInfo_RawJsoncppParseOnly(benchmark::State& state)
{
    const std::string& text = deviceText();
    for (auto _ : state) {
        Json::Value root;
        benchmark::DoNotOptimize(parse(text, root));
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadDeviceInfo_RawJsoncppParseOnly);

void BM_WriteDeviceInfo_Records(benchmark::State& state)
{
    const DeviceInfo& info = device();
    for (auto _ : state)
        benchmark::DoNotOptimize(SoftBus::Protocol::writeToText(info));
}
BENCHMARK(BM_WriteDeviceInfo_Records);

// What code without the records would do to write the same text: build the Value by hand from
// the DeviceInfo, then write it.
std::string text(const QString& value)
{
    return value.toStdString();
}

Json::Value handBuilt(const DeviceInfo& info)
{
    Json::Value value(Json::objectValue);
    // Looking up an absent name on a non-const value inserts a null member, which turns into an
    // object at its first named assignment. The reference stays valid while later members are
    // added to value.
    Json::Value& identity = value["identify_info"];
    identity["app_id"] = text(info.identify_info.app_id);
    identity["user_id"] = text(info.identify_info.user_id);
    identity["device_id"] = text(info.identify_info.device_id);
    identity["device_name"] = text(info.identify_info.device_name);
    // Made an array explicitly, so that an empty list is written as [] and not as null.
    Json::Value& abilities = value["ability_info"] = Json::Value(Json::arrayValue);
    for (const SoftBus::Protocol::Ability& ability : info.ability_info) {
        // append returns the stored element, which is then filled in place instead of being copied
        // in when complete.
        Json::Value& element = abilities.append(Json::Value(Json::objectValue));
        element["action"] = text(ability.action);
        element["version"] = ability.version;
    }
    Json::Value& client = value["client_info"];
    client["version"] = text(info.client_info.version);
    client["channel"] = text(info.client_info.channel);
    client["type"] = text(info.client_info.type);
    value["additional_info"]["roaming_device_id"] = text(info.additional_info.roaming_device_id);
    value["ext"] = text(info.ext);
    Json::Value& os = value["os_info"];
    os["type"] = text(info.os_info.type);
    os["level"] = text(info.os_info.level);
    os["brand"] = text(info.os_info.brand);
    os["branch"] = text(info.os_info.brand);
    Json::Value& net = value["net_info"];
    net["type"] = text(info.net_info.type);
    net["ip"] = text(info.net_info.ip);
    net["port"] = info.net_info.port;
    Json::Value& ports = net["ports"] = Json::Value(Json::arrayValue);
    for (int port : info.net_info.ports)
        ports.append(port);
    value["status"] = info.status;
    // The cast names the 64-bit unsigned constructor outright, so the choice does not depend on
    // which built-in type the member has.
    value["register_time"] = Json::UInt64(info.register_time);
    value["last_modified_time"] = Json::UInt64(info.last_modified_time);
    return value;
}

void BM_WriteDeviceInfo_RawJsoncpp(benchmark::State& state)
{
    const DeviceInfo& info = device();
    for (auto _ : state) {
        Json::FastWriter writer;
        // FastWriter ends its text with a line feed unless told otherwise.
        writer.omitEndingLineFeed();
        benchmark::DoNotOptimize(writer.write(handBuilt(info)));
    }
}
BENCHMARK(BM_WriteDeviceInfo_RawJsoncpp);

// Writing a value built beforehand: jsoncpp's write alone, without the building.
void BM_WriteDeviceInfo_RawJsoncppWriteOnly(benchmark::State& state)
{
    // Built once outside the loop, so neither the QString conversions nor the tree's allocations
    // are timed.
    const Json::Value value = handBuilt(device());
    for (auto _ : state) {
        Json::FastWriter writer;
        writer.omitEndingLineFeed();
        benchmark::DoNotOptimize(writer.write(value));
    }
}
BENCHMARK(BM_WriteDeviceInfo_RawJsoncppWriteOnly);

// Both sides must produce the same: the hand-built value the records' one, and the hand read
// the records' read.
bool sidesAgree()
{
    // Compares values rather than texts, so kinds count too: a number held as unsigned on one side
    // and as int on the other is a difference.
    if (handBuilt(device()) != SoftBus::Protocol::JsonFields::toJsonValue(device())) {
        std::printf("the hand-built value differs from the record's\n");
        return false;
    }
    Json::Value root;
    DeviceInfo byHand;
    DeviceInfo byRecords;
    // The two structs are compared through the text they write. The last comparison, with the
    // original text, catches a loss that both readers share: if both dropped the port, their texts
    // would still equal each other but not deviceText().
    if (!parse(deviceText(), root) || !handRead(root, byHand)
        || !SoftBus::Protocol::readFromText(deviceText(), byRecords)
        || SoftBus::Protocol::writeToText(byHand) != SoftBus::Protocol::writeToText(byRecords)
        || SoftBus::Protocol::writeToText(byHand) != deviceText()) {
        std::printf("the hand read differs from the record's\n");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Runs before anything is timed, because a ratio between sides that do different work would
    // mean nothing. It also builds the shared record and its text.
    if (!sidesAgree())
        return 1;
    if (!RatioReporter::initializeFairRun(argc, argv))
        return 1;
    std::printf("DeviceInfo text: %zu bytes\n", deviceText().size());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Benchmarks are looked up by name, and BENCHMARK registers each under its function's name, so
    // renaming a function means changing these strings as well.
    reporter.printRatio("ratio read (parse and fill a DeviceInfo, both sides)",
        "BM_ReadDeviceInfo_Records", "BM_ReadDeviceInfo_RawJsoncpp");
    reporter.printRatio("ratio write (build from a DeviceInfo and write, both sides)",
        "BM_WriteDeviceInfo_Records", "BM_WriteDeviceInfo_RawJsoncpp");
    // Here the jsoncpp side does less work, as it fills no DeviceInfo, so this ratio is not the
    // one to hold against the 1.5 aim.
    reporter.printRatio("extra, not like for like: read against jsoncpp's parse alone",
        "BM_ReadDeviceInfo_Records", "BM_ReadDeviceInfo_RawJsoncppParseOnly");
    reporter.printRatio("extra, not like for like: write against writing a prebuilt value",
        "BM_WriteDeviceInfo_Records", "BM_WriteDeviceInfo_RawJsoncppWriteOnly");
    benchmark::Shutdown();
    return 0;
}
