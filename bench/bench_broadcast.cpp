// Decoding one listen broadcast of ten messages through the soft-bus transport, down to the
// listener reading the message list, against Qt's Base64 and jsoncpp alone doing the same
// decode and the three parses. Prints the ratio at the end.
#include "softbus/business/kcommunicatoripc.h"
#include "softbus/protocol/jsonfields.h"
#include "softbus/protocol/messagerecords.h"
#include "support/kplacingcloudsvrproxy.h"
#include "zavlite/kcoreapplication.h"

#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>

#include <json/reader.h>
#include <json/value.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using SoftBus::Business::KCommunicatorIpc;
using SoftBus::Export::CobLifeState;
using SoftBus::Protocol::Operation;
using SoftBus::Protocol::Internal::CommunicationContent;

SoftBus::Protocol::DeviceIdentify identify(const char* device)
{
    SoftBus::Protocol::DeviceIdentify id;
    id.app_id = QStringLiteral("office-desktop-windows");
    id.user_id = QStringLiteral("281474976710655");
    id.device_id = QString::fromLatin1(device);
    id.device_name = QStringLiteral("Meeting room PC");
    return id;
}

std::string messageListText()
{
    SoftBus::Protocol::MsgList list;
    for (int i = 0; i < 10; ++i) {
        SoftBus::Protocol::Msg msg;
        msg.client_id = 1700000000000ULL + static_cast<quint64>(i);
        msg.msg_id = 9000000000ULL + static_cast<quint64>(i);
        msg.from = identify("7f3c2a9e-51b4-4d7a-9e0c-2b8f6d1a3c5e");
        msg.to = identify("0d4e8b2c-77aa-4f1e-b3c1-9a6e5f1d2c3b");
        msg.body.action = QStringLiteral("CrossAccountTransFile");
        msg.body.version = 1;
        msg.body.content = QStringLiteral(
            R"({"msgType":"send_transFile","taskId":"%1","fileId":"100200300%1","fileName":"Quarterly report.docx","fileSize":1048576})")
                               .arg(i);
        msg.receive_time = 1700000456U;
        msg.ip = QStringLiteral("192.168.100.217");
        msg.port = 50321;
        list.msgs.append(msg);
    }
    return SoftBus::Protocol::writeToText(list);
}

const Operation listenOperation { 1, 6 };

std::string eventText()
{
    CommunicationContent content;
    content.taskId = 77;
    content.operation = listenOperation;
    content.body = QString::fromStdString(messageListText());
    Json::Value event;
    event["__method__"] = "listenMessage";
    event["__action__"] = SoftBus::Protocol::writeToText(listenOperation);
    event["__code__"] = 0;
    event["__return__"] = SoftBus::Protocol::writeToText(content);
    std::string text = SoftBus::Protocol::JsonFields::writeCompact(event);
    // Without "force=true" the Base64 may not end with "="; trailing blanks are still JSON.
    while (text.size() % 3 != 0)
        text += ' ';
    return text;
}

const QByteArray& eventBase64()
{
    static const QByteArray base64 = QByteArray::fromStdString(eventText()).toBase64();
    return base64;
}

struct TransportSetup
{
    KPlacingCloudSvrProxy* proxy = new KPlacingCloudSvrProxy;
    KCommunicatorIpc ipc;
    int messagesRead = 0;

    TransportSetup()
    {
        qobject_cast<KCoreApplication*>(QCoreApplication::instance())->setCloudSvrProxy(proxy);
        ipc.listenMessage(listenOperation, [this](int code, const CommunicationContent& content) {
            SoftBus::Protocol::MsgList list;
            if (code == 0 && SoftBus::Protocol::readFromText(content.body.toStdString(), list))
                messagesRead += list.msgs.size();
            benchmark::DoNotOptimize(list);
            return CobLifeState::Alive;
        });
        ipc.ipc_listenMessage(true, proxy->lastRequest(), zor::lumo::LumoIpcResult());
    }
};

void BM_ListenBroadcast_Transport(benchmark::State& state)
{
    TransportSetup setup;
    const QString message
        = QStringLiteral("act=broadcast&SoftBusEvent=") + QString::fromLatin1(eventBase64());
    setup.ipc.onNotifyBroadcast(message);
    if (setup.messagesRead != 10) {
        state.SkipWithError("the listener did not read the ten messages");
        return;
    }
    for (auto _ : state)
        setup.ipc.onNotifyBroadcast(message);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * message.size()));
}
BENCHMARK(BM_ListenBroadcast_Transport);

bool parse(const std::string& text, Json::Value& root)
{
    Json::Reader reader(Json::Features::all());
    return reader.parse(text.data(), text.data() + text.size(), root, false);
}

void BM_ListenBroadcast_RawQtJsoncpp(benchmark::State& state)
{
    const QByteArray& base64 = eventBase64();
    for (auto _ : state) {
        const QByteArray decoded = QByteArray::fromBase64(base64);
        Json::Value event;
        Json::Value envelope;
        Json::Value body;
        const bool ok = parse(decoded.toStdString(), event)
            && parse(event["__return__"].asString(), envelope)
            && parse(envelope["body"].asString(), body);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(body);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * base64.size()));
}
BENCHMARK(BM_ListenBroadcast_RawQtJsoncpp);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int appArgc = 1;
    char name[] = "bench_broadcast";
    char* appArgv[] = { name, nullptr };
    KCoreApplication app(appArgc, appArgv);
    std::printf("broadcast payload: %d bytes of Base64\n", eventBase64().size());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("ratio transport / raw: %.2f\n",
        reporter.ratio("BM_ListenBroadcast_Transport", "BM_ListenBroadcast_RawQtJsoncpp"));
    return 0;
}
