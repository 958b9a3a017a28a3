// Finding computers on the LAN through the local cloud services, on loopback.
//
// Switch-on: the module on computer A switches discovery on (discoverServiceSearch, operation
// 2) and the iteration ends when A's search reports B online (a (7,4) result of state 1). Before
// each iteration, untimed, A switches it off and B drops out of the search. In between: A's
// query and announce, B's answer after its random 0..250 ms, A's TLS check of B (hello), and
// the result on A's channel. Its floor is what that path cannot do without: one mutual-TLS
// handshake between the two services' own certificates on loopback, plus one announcement-sized
// multicast datagram on lo, both on the raw library (KDiscoveryFloor: QSslSocket, the services'
// library; also on OpenSSL itself, KOpenSslHandshake). The random answer delay
// of up to 250 ms is in our time and not in the floor's: it is part of the cost the ratio shows.
//
// Many: N services (--services=50,250; 50 by default) on loopback, one multicast group, each
// with its own peer port, all started with discovery off; and, as root, the same with each in
// a network namespace of its own on one bridge. Each iteration switches it on at all of them
// and ends when one of them lists all N - 1 others; then it is switched off everywhere again,
// untimed. This has no raw side, since no library does this work by itself: the absolute time
// is printed with its spread (bench_manycomputers has the all-list-all floor).
//
// Not run in CI: it starts hundreds of service processes.
#include "benchapplication.h"
#include "benchwait.h"
#include "discoveryreporter.h"
#include "kdiscoveryfloor.h"
#include "kmanyservices.h"
#include "ksoftbusbenchclient.h"
#include "ratioreporter.h"
#include "softbus/business/kcommunicatorproxy.h"
#include "softbus/protocol/jsonfields.h"
#include "support/knetworknamespaces.h"
#include "support/kserviceprocess.h"
#include "zavlite/channel/kchannelcloudsvrproxy.h"
#include "zavlite/kxloggerlite.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using BenchWait::runUntil;
using SoftBus::Business::KCommunicatorProxy;
using SoftBus::Export::CobLifeState;
using SoftBus::Protocol::DiscoverServiceInfoResult;
using SoftBus::Protocol::DiscoverServiceRequest;

constexpr int SwitchOnOperation = 2;
constexpr int SwitchOffOperation = 3;
constexpr int Listed = 1;

const QString SearchName = QStringLiteral("bench_discovery");
constexpr int SwitchOnIterations = 8;

// Generous, and bounding every wait: a service that does not answer ends the benchmark.
constexpr int StartTimeoutMs = 60000;
constexpr int StepTimeoutMs = 30000;

const char* stoppedOr(const char* error)
{
    return BenchWait::stopRequested() ? "stopped" : error;
}

KServiceProcess::Options serviceOptions(
    const QTemporaryDir& dir, const QString& name, quint16 multicastPort, bool discovery)
{
    KServiceProcess::Options options;
    options.dataDir = QDir(dir.path()).filePath(name);
    options.userId = QStringLiteral("user-") + name;
    options.userName = QStringLiteral("User ") + name;
    options.deviceName = QStringLiteral("Computer ") + name;
    options.multicastPort = multicastPort;
    options.discovery = discovery;
    return options;
}

void printLog(const KServiceProcess& service)
{
    std::printf("its log:\n%s\n", service.log().toLocal8Bit().constData());
}

// Computer A as the module sees it, with B beside it: A switches discovery on and off through
// its soft-bus front and watches its search for B.
class SwitchPair
{
public:
    bool open(const QTemporaryDir& dir, quint16 multicastPort, KChannelCloudSvrProxy& channelA)
    {
        m_a = std::make_unique<KServiceProcess>(
            serviceOptions(dir, QStringLiteral("a"), multicastPort, true));
        m_b = std::make_unique<KServiceProcess>(
            serviceOptions(dir, QStringLiteral("b"), multicastPort, true));
        if (!start(*m_a, "service A did not start") || !start(*m_b, "service B did not start"))
            return false;
        channelA.start();
        if (!runUntil(
                [&] { return channelA.isConnected() && channelA.isLogined(); }, StartTimeoutMs))
            return failed("the module's channel did not connect to service A", *m_a);
        listen();
        if (!startSearch())
            return failed("A's search did not start", *m_a);
        if (!runUntil([this] { return m_heard->listed; }, StartTimeoutMs))
            return failed("A never listed B", *m_a);
        return true;
    }

    // Off, untimed, until B has dropped out of A's search; false when a step does not finish.
    bool switchOff()
    {
        return switchTo(SwitchOffOperation)
            && runUntil([this] { return !m_heard->listed; }, StepTimeoutMs);
    }

    bool switchOnUntilListed()
    {
        return switchTo(SwitchOnOperation)
            && runUntil([this] { return m_heard->listed; }, StepTimeoutMs);
    }

private:
    // What A's search said of B; shared with the proxy, which outlives this object.
    struct Heard
    {
        QString deviceB;
        quint64 searchId = 0;
        bool listed = false;
    };

    bool start(KServiceProcess& service, const char* error)
    {
        return service.start(StartTimeoutMs) || failed(error, service);
    }

    static bool failed(const char* error, const KServiceProcess& service)
    {
        std::printf("%s\n", error);
        printLog(service);
        return false;
    }

    void listen()
    {
        m_heard->deviceB = m_b->deviceId();
        const std::shared_ptr<Heard> heard = m_heard;
        KCommunicatorProxy::instance()->listenDiscoverServiceSearch(
            SearchName.toStdString(), [heard](int code, const DiscoverServiceInfoResult& result) {
                if (code == 0 && result.id == heard->searchId && heard->searchId != 0
                    && result.device.identify_info.device_id == heard->deviceB)
                    heard->listed = result.state == Listed;
                return CobLifeState::Alive;
            });
    }

    bool startSearch()
    {
        DiscoverServiceRequest request;
        request.name = SearchName;
        request.operation = 0;
        const std::shared_ptr<Heard> heard = m_heard;
        KCommunicatorProxy::instance()->discoverServiceSearch(
            request, [heard](int code, quint64 id) {
                if (code == 0)
                    heard->searchId = id;
            });
        return runUntil([this] { return m_heard->searchId != 0; }, StepTimeoutMs);
    }

    // The switch's answer names no search, so its callback hears an unreadable id: that it
    // comes at all says the service took the switch.
    bool switchTo(int operation)
    {
        DiscoverServiceRequest request;
        request.operation = operation;
        const auto answered = std::make_shared<bool>(false);
        KCommunicatorProxy::instance()->discoverServiceSearch(
            request, [answered](int, quint64) { *answered = true; });
        return runUntil([answered] { return *answered; }, StepTimeoutMs);
    }

    std::unique_ptr<KServiceProcess> m_a;
    std::unique_ptr<KServiceProcess> m_b;
    std::shared_ptr<Heard> m_heard = std::make_shared<Heard>();
};

enum class Lan { Loopback, Namespaces };

// A set of many services: the LAN they are on and how many.
using ManyKey = std::pair<Lan, int>;

// Made on first use, so that a run filtered to one benchmark starts only what it needs; ended
// by main before the application, also after a failure.
struct Setup
{
    QTemporaryDir dir { QDir::temp().filePath(QStringLiteral("bench_discovery-XXXXXX")) };
    KChannelCloudSvrProxy* channelA = nullptr;
    std::unique_ptr<SwitchPair> pair;
    std::unique_ptr<KDiscoveryFloor> floor;
    // The namespaces outlive the services in them.
    std::map<ManyKey, std::unique_ptr<KNetworkNamespaces>> manyLans;
    std::map<ManyKey, std::unique_ptr<KManyServices>> many;
    // Why a set cannot be measured (any more): later repetitions skip at once.
    std::map<ManyKey, std::string> manyErrors;
    bool pairFailed = false;
    bool floorFailed = false;

    void endMany(const ManyKey& key)
    {
        many.erase(key);
        manyLans.erase(key);
    }
};

Setup& setup()
{
    static Setup instance;
    return instance;
}

SwitchPair* switchPair()
{
    Setup& s = setup();
    if (!s.pair && !s.pairFailed) {
        s.pair = std::make_unique<SwitchPair>();
        if (!s.pair->open(s.dir, KServiceProcess::uniquePort(), *s.channelA)) {
            s.pair.reset();
            s.pairFailed = true;
        }
    }
    return s.pair.get();
}

// With the pair's own certificates, so the pair is started first.
KDiscoveryFloor* discoveryFloor()
{
    Setup& s = setup();
    if (!s.floor && !s.floorFailed && switchPair()) {
        s.floor = std::make_unique<KDiscoveryFloor>();
        QString error;
        const QDir dir(s.dir.path());
        if (!s.floor->open(KServiceProcess::uniquePort(),
                dir.filePath(QStringLiteral("a/identity")),
                dir.filePath(QStringLiteral("b/identity")), &error)) {
            std::printf("discovery floor: %s\n", error.toLocal8Bit().constData());
            s.floor.reset();
        }
    }
    s.floorFailed = !s.floor;
    return s.floor.get();
}

std::string buildLan(const ManyKey& key)
{
    if (key.first == Lan::Loopback)
        return {};
    QString error;
    if (!KNetworkNamespaces::isAvailable(&error))
        return "no network namespaces here: " + error.toStdString();
    Setup& s = setup();
    s.manyLans[key] = std::make_unique<KNetworkNamespaces>(key.second, QStringLiteral("catbd"));
    if (!s.manyLans[key]->setUp(&error))
        return "the namespaces were not built: " + error.toStdString();
    return {};
}

// One set at a time: the one before is stopped first, so that 250 do not run beside 50.
KManyServices* manyServices(const ManyKey& key)
{
    Setup& s = setup();
    if (s.many.count(key) || s.manyErrors.count(key))
        return s.many.count(key) ? s.many[key].get() : nullptr;
    for (auto it = s.many.begin(); it != s.many.end();) {
        const ManyKey other = (it++)->first;
        s.endMany(other);
    }
    std::string error = buildLan(key);
    if (error.empty()) {
        s.many[key] = std::make_unique<KManyServices>(key.second);
        const QString folder = QDir(s.dir.path())
                                   .filePath((key.first == Lan::Loopback ? QStringLiteral("lo%1")
                                                                         : QStringLiteral("ns%1"))
                                                 .arg(key.second));
        if (!s.many[key]->open(folder, KServiceProcess::uniquePort(),
                s.manyLans.count(key) ? s.manyLans[key].get() : nullptr))
            error = "the " + std::to_string(key.second) + " services did not come up";
    }
    if (!error.empty()) {
        s.manyErrors[key] = error;
        s.endMany(key);
        return nullptr;
    }
    return s.many[key].get();
}

// Ends the set after a failure, so that the repetitions left skip at once instead of each
// waiting out the time allowed.
void giveUpMany(benchmark::State& state, const ManyKey& key, const std::string& error)
{
    setup().manyErrors[key] = error;
    setup().endMany(key);
    state.SkipWithError(error.c_str());
}

void BM_Discovery_SwitchOnToListed(benchmark::State& state)
{
    SwitchPair* pair = switchPair();
    if (!pair) {
        state.SkipWithError("the two services did not come up");
        return;
    }
    for (auto _ : state) {
        if (!pair->switchOff()) {
            state.SkipWithError(stoppedOr("switching discovery off did not finish"));
            break;
        }
        QElapsedTimer timer;
        timer.start();
        if (!pair->switchOnUntilListed()) {
            state.SkipWithError(stoppedOr("B was not listed within the time allowed"));
            break;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

enum class Handshake { None, Qt, OpenSsl };

// With the TLS handshake on Qt (the fair floor: the services' library) or on OpenSSL, or the
// datagram alone.
void BM_Discovery_Floor(benchmark::State& state, Handshake handshake)
{
    KDiscoveryFloor* floor = discoveryFloor();
    if (!floor) {
        state.SkipWithError("no floor: no multicast on lo or no service identities");
        return;
    }
    static quint64 sequence = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (!floor->datagram(++sequence)) {
            state.SkipWithError(stoppedOr("the datagram did not arrive"));
            break;
        }
        qint64 nanoseconds = timer.nsecsElapsed();
        qint64 handshakeNs = 0;
        const bool shaken = handshake == Handshake::None
            || (handshake == Handshake::Qt ? floor->handshake(&handshakeNs)
                                           : floor->openSslHandshake(&handshakeNs));
        if (!shaken) {
            state.SkipWithError(stoppedOr("the TLS handshake did not finish"));
            break;
        }
        state.SetIterationTime(double(nanoseconds + handshakeNs) / 1e9);
    }
}

void BM_Discovery_ManyServicesAllListed(benchmark::State& state, ManyKey key)
{
    KManyServices* many = manyServices(key);
    if (!many) {
        state.SkipWithError(setup().manyErrors[key].c_str());
        return;
    }
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const bool listed = many->switchOnUntilListed();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        const int count = many->listed();
        const bool off = many->switchOff();
        if (!listed) {
            many->printDiagnosis();
            giveUpMany(state, key,
                stoppedOr(("only " + std::to_string(count) + " of " + std::to_string(key.second - 1)
                    + " listed within the time allowed")
                              .c_str()));
            break;
        }
        if (!off) {
            giveUpMany(state, key, stoppedOr("switching discovery off did not finish"));
            break;
        }
        state.SetIterationTime(seconds);
    }
}

std::string manyName(const ManyKey& key)
{
    return std::string("BM_Discovery_ManyServicesAllListed/")
        + (key.first == Lan::Loopback ? "loopback/" : "namespaces/") + std::to_string(key.second);
}

void registerBenchmarks(const std::vector<int>& counts)
{
    benchmark::RegisterBenchmark("BM_Discovery_SwitchOnToListed", BM_Discovery_SwitchOnToListed)
        ->UseManualTime()
        ->Iterations(SwitchOnIterations)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(
        "BM_Discovery_Floor_HandshakeAndDatagram", BM_Discovery_Floor, Handshake::Qt)
        ->UseManualTime()
        ->Iterations(SwitchOnIterations)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(
        "BM_Discovery_Floor_OpenSslHandshakeAndDatagram", BM_Discovery_Floor, Handshake::OpenSsl)
        ->UseManualTime()
        ->Iterations(SwitchOnIterations)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(
        "BM_Discovery_Floor_DatagramOnly", BM_Discovery_Floor, Handshake::None)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    for (const Lan lan : { Lan::Loopback, Lan::Namespaces }) {
        for (const int count : counts) {
            const ManyKey key { lan, count };
            benchmark::RegisterBenchmark(
                manyName(key).c_str(), BM_Discovery_ManyServicesAllListed, key)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

// --services=50,250 (taken out before Google Benchmark sees the arguments); 50 by default.
std::vector<int> takeCounts(int& argc, char** argv)
{
    std::vector<int> counts;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--services=", 11) == 0) {
            for (const QString& part : QString::fromLocal8Bit(argv[i] + 11).split(QLatin1Char(',')))
                counts.push_back(qBound(2, part.toInt(), 250));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return counts.empty() ? std::vector<int> { 50 } : counts;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<int> counts = takeCounts(argc, argv);
    if (!RatioReporter::initializeFairRun(argc, argv))
        return 1;
    BenchApplication app("bench_discovery");
    BenchWait::installStopHandlers();
    // The module's and the channels' lines would drown the table.
    KxLoggerLite::setLogFile(QDir::temp().filePath(QStringLiteral("bench_discovery.log")));

    // The module's soft-bus front binds to the channel it finds when first used; A's service
    // starts later, at the same socket, and the channel connects to it then.
    Setup& s = setup();
    KChannelCloudSvrProxy channelA(QDir(s.dir.path()).filePath(QStringLiteral("a/cloud.sock")));
    app.host().setCloudSvrProxy(&channelA);
    s.channelA = &channelA;

    registerBenchmarks(counts);
    DiscoveryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("ratio switch-on to listed / one mutual-TLS handshake with the same "
                        "certificates plus one multicast datagram on lo",
        "BM_Discovery_SwitchOnToListed", "BM_Discovery_Floor_HandshakeAndDatagram");
    reporter.printRatio("ratio switch-on to listed / the same floor with the handshake on "
                        "OpenSSL itself",
        "BM_Discovery_SwitchOnToListed", "BM_Discovery_Floor_OpenSslHandshakeAndDatagram");
    reporter.printRatio("extra, ratio Qt handshake floor / OpenSSL handshake floor",
        "BM_Discovery_Floor_HandshakeAndDatagram",
        "BM_Discovery_Floor_OpenSslHandshakeAndDatagram");
    reporter.printRatio("extra, ratio switch-on to listed / the datagram alone",
        "BM_Discovery_SwitchOnToListed", "BM_Discovery_Floor_DatagramOnly");
    for (const Lan lan : { Lan::Loopback, Lan::Namespaces }) {
        for (const int count : counts) {
            const ManyKey key { lan, count };
            const std::string label = std::to_string(count) + " services "
                + (lan == Lan::Loopback ? "on loopback" : "in network namespaces on one bridge")
                + ", switched on at all to all " + std::to_string(count - 1)
                + " others listed at one (absolute time, no raw side)";
            reporter.printAbsolute(label.c_str(), manyName(key), "ms", s.manyErrors[key]);
        }
    }
    benchmark::Shutdown();
    for (auto it = s.many.begin(); it != s.many.end();) {
        const ManyKey key = (it++)->first;
        s.endMany(key);
    }
    s.floor.reset();
    s.pair.reset();
    return 0;
}
