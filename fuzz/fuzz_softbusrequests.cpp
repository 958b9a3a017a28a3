// Arbitrary "content" and "operation" texts through the soft bus's request dispatch, on a
// channel server that listens nowhere and links that reach nobody.
#include "cloudservice/channel/kchannelserver.h"
#include "cloudservice/softbus/ksoftbuslinks.h"
#include "cloudservice/softbus/ksoftbusservice.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

// Stands in for the peer network: each request that takes a callback gets a failing answer, and
// the other calls do nothing. The answer is posted through a zero timer, so it arrives from the
// event loop after the request has returned, not from inside it.
class NoLinks : public KSoftBusLinks
{
public:
    void setLocalDevice(const Json::Value&) override { }
    void verify(const QString&, const QHostAddress&, quint16, int,
        std::function<void(bool, const Json::Value&)> done) override
    {
        QTimer::singleShot(0, [done] { done(false, Json::Value()); });
    }
    void ping(
        const QString&, const QHostAddress&, quint16, int, std::function<void(bool)> done) override
    {
        QTimer::singleShot(0, [done] { done(false); });
    }
    void sendMessage(const QString&, const QHostAddress&, quint16, const Json::Value&, bool, int,
        std::function<void(int)> done) override
    {
        QTimer::singleShot(0, [done] { done(-1); });
    }
    void setDiscoveryEnabled(bool) override { }
    void announceChange() override { }
};

// The service is declared last, so it is destroyed first, while the channel, links and data
// directory it was set up with still exist.
struct Harness
{
    Harness()
    {
        KSoftBusService::Config config;
        config.dataDir = dataDir.path();
        config.deviceId = QString(64, QLatin1Char('a'));
        config.discovery = true;
        config.peerPort = 1;
        config.ip = QStringLiteral("127.0.0.1");
        service = std::make_unique<KSoftBusService>(channel, links, config);
        service->signIn(QStringLiteral("fuzz-user"), QStringLiteral("Fuzz"));
    }

    QTemporaryDir dataDir;
    KChannelServer channel;
    NoLinks links;
    std::unique_ptr<KSoftBusService> service;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Static because QCoreApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "fuzz_softbusrequests";
    static char* argv[] = { name, nullptr };
    static QCoreApplication app(argc, argv);
    // Built once, after the application, and kept, so state one input leaves in the service is
    // there for the next.
    static Harness harness;
    // The first byte picks the call's kind, the rest is its text.
    const std::string text(
        reinterpret_cast<const char*>(data) + (size ? 1 : 0), size ? size - 1 : 0);
    zor::lumo::LumoIpcArg arg;
    arg.method = "requestSoftBusCommunicator";
    // Only the lowest bit counts: byte 3 followed by "{}" listens with operation "{}", byte 2
    // sends it as content, and empty input sends empty content.
    if (size && (data[0] & 1)) {
        arg.argMap = { { "__method__", "listenMessage" }, { "operation", text } };
    } else {
        arg.argMap = { { "__method__", "send" }, { "content", text } };
    }
    harness.service->handleCall(1, 1, arg);
    // Runs the answers the links queued; without a turn of the event loop their callbacks would
    // not fire.
    QCoreApplication::processEvents();
    return 0;
}
