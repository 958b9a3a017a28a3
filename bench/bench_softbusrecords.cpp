// Reading and writing a DeviceInfo through the records, against jsoncpp alone doing the same
// parse and write. Prints the ratios at the end; the records aim at no more than 1.5.
#include "softbus/protocol/devicerecords.h"
#include "softbus/protocol/jsonfields.h"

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

using SoftBus::Protocol::DeviceInfo;

DeviceInfo sampleDevice()
{
    DeviceInfo info;
    info.identify_info.app_id = QStringLiteral("office-desktop-windows");
    info.identify_info.user_id = QStringLiteral("281474976710655");
    info.identify_info.device_id = QStringLiteral("7f3c2a9e-51b4-4d7a-9e0c-2b8f6d1a3c5e");
    info.identify_info.device_name = QStringLiteral("会议室电脑 (Meeting room PC)");
    const char* actions[] = { "CrossAccountTransFile", "DeviceDiscovery", "NearFieldPing",
        "OfflineMessage", "FileTransfer", "ScreenProjection", "ClipboardSync", "RemoteAssistance",
        "PrinterShare", "DocumentCollaboration", "MeetingInvitation", "CloudDriveSync",
        "NotificationRelay", "InputSharing" };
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
    info.register_time = 1699999123456ULL;
    info.last_modified_time = 1700000456789ULL;
    return info;
}

const DeviceInfo& device()
{
    static const DeviceInfo info = sampleDevice();
    return info;
}

const std::string& deviceText()
{
    static const std::string text = SoftBus::Protocol::writeToText(device());
    return text;
}

void BM_ReadDeviceInfo_Records(benchmark::State& state)
{
    const std::string& text = deviceText();
    for (auto _ : state) {
        DeviceInfo info;
        benchmark::DoNotOptimize(SoftBus::Protocol::readFromText(text, info));
        benchmark::DoNotOptimize(info);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadDeviceInfo_Records);

void BM_ReadDeviceInfo_RawJsoncpp(benchmark::State& state)
{
    const std::string& text = deviceText();
    for (auto _ : state) {
        Json::Reader reader(Json::Features::all());
        Json::Value root;
        benchmark::DoNotOptimize(reader.parse(text.data(), text.data() + text.size(), root, false));
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadDeviceInfo_RawJsoncpp);

void BM_WriteDeviceInfo_Records(benchmark::State& state)
{
    const DeviceInfo& info = device();
    for (auto _ : state)
        benchmark::DoNotOptimize(SoftBus::Protocol::writeToText(info));
}
BENCHMARK(BM_WriteDeviceInfo_Records);

void BM_WriteDeviceInfo_RawJsoncpp(benchmark::State& state)
{
    const Json::Value value = SoftBus::Protocol::JsonFields::toJsonValue(device());
    for (auto _ : state) {
        Json::FastWriter writer;
        writer.omitEndingLineFeed();
        benchmark::DoNotOptimize(writer.write(value));
    }
}
BENCHMARK(BM_WriteDeviceInfo_RawJsoncpp);

// What code without the records would do to write the same text: build the Value by hand,
// then write it. Shows how much of the write is the building of jsoncpp's Value itself.
std::string text(const QString& value)
{
    return value.toStdString();
}

Json::Value handBuilt(const DeviceInfo& info)
{
    Json::Value value(Json::objectValue);
    Json::Value& identity = value["identify_info"];
    identity["app_id"] = text(info.identify_info.app_id);
    identity["user_id"] = text(info.identify_info.user_id);
    identity["device_id"] = text(info.identify_info.device_id);
    identity["device_name"] = text(info.identify_info.device_name);
    Json::Value& abilities = value["ability_info"] = Json::Value(Json::arrayValue);
    for (const SoftBus::Protocol::Ability& ability : info.ability_info) {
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
    value["register_time"] = Json::UInt64(info.register_time);
    value["last_modified_time"] = Json::UInt64(info.last_modified_time);
    return value;
}

void BM_WriteDeviceInfo_RawJsoncppBuildAndWrite(benchmark::State& state)
{
    const DeviceInfo& info = device();
    for (auto _ : state) {
        Json::FastWriter writer;
        writer.omitEndingLineFeed();
        benchmark::DoNotOptimize(writer.write(handBuilt(info)));
    }
}
BENCHMARK(BM_WriteDeviceInfo_RawJsoncppBuildAndWrite);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("DeviceInfo text: %zu bytes\n", deviceText().size());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (handBuilt(device()) != SoftBus::Protocol::JsonFields::toJsonValue(device())) {
        std::printf("the hand-built value differs from the record's\n");
        return 1;
    }
    std::printf("ratio read: %.2f, write: %.2f\n",
        reporter.ratio("BM_ReadDeviceInfo_Records", "BM_ReadDeviceInfo_RawJsoncpp"),
        reporter.ratio("BM_WriteDeviceInfo_Records", "BM_WriteDeviceInfo_RawJsoncpp"));
    std::printf("ratio write against building the value by hand and writing it: %.2f\n",
        reporter.ratio("BM_WriteDeviceInfo_Records", "BM_WriteDeviceInfo_RawJsoncppBuildAndWrite"));
    benchmark::Shutdown();
    return 0;
}
