// Finding computers on the LAN through the local cloud services, on loopback.
//
// Switch-on: the module on computer A switches discovery on (discoverServiceSearch, operation
// 2) and the iteration ends when A's search reports B online (a (7,4) result of state 1). Before
// each iteration, untimed, A switches it off and B drops out of the search. In between: A's
// query and announce, B's answer after its random 0..250 ms, A's TLS check of B (hello), and
// the result on A's channel. The raw side is the floor of that path, not the same work: one
// plain QUdpSocket multicast datagram of an announcement's size, sent by one socket and received
// by another on lo, set up as the services set up theirs.
//
// Fifty: 50 services on loopback, one multicast group, each with its own peer port, all
// started with discovery off. Each iteration switches it on at all of them and ends when one of
// them lists all 49 others; then it is switched off everywhere again, untimed. This has no raw
// side, since no library does this work by itself: the absolute time is printed with its spread.
//
// Not run in CI: it starts 52 service processes.
#include "benchapplication.h"
#include "benchwait.h"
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
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using BenchWait::runUntil;
using SoftBus::Business::KCommunicatorProxy;
using SoftBus::Export::CobLifeState;
using SoftBus::Protocol::DiscoverIdReply;
using SoftBus::Protocol::DiscoverServiceInfoResult;
using SoftBus::Protocol::DiscoverServiceRequest;
using SoftBus::Protocol::Operation;
using SoftBus::Protocol::readFromText;
using SoftBus::Protocol::writeToText;

constexpr Operation ServiceEvent { 7, 4 };
constexpr Operation StartSearch { 7, 0 };
constexpr Operation SwitchOn { 7, 2 };
constexpr Operation SwitchOff { 7, 3 };
constexpr int SwitchOnOperation = 2;
constexpr int SwitchOffOperation = 3;
constexpr int Listed = 1;

const QString SearchName = QStringLiteral("bench_discovery");
const QHostAddress Group(QStringLiteral("239.255.77.77"));
const QString Interface = QStringLiteral("lo");

constexpr int ServiceCount = 50;
constexpr int SwitchOnIterations = 8;

// Generous, and bounding every wait: a service that does not answer ends the benchmark.
constexpr int StartTimeoutMs = 60000;
constexpr int StepTimeoutMs = 30000;
// All 50 starts together; beyond this the run gives up and stops what it started.
constexpr int FiftyStartTimeoutMs = 300000;
constexpr int FiftyListedTimeoutMs = 60000;
constexpr int DatagramTimeoutMs = 5000;
constexpr int MaxRefusalLines = 20;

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

// The raw side: a multicast datagram from one socket to another on lo.
class RawMulticastPair
{
public:
    bool open(quint16 port, QString* error)
    {
        const QNetworkInterface loopback = QNetworkInterface::interfaceFromName(Interface);
        // As the services bind and join theirs.
        if (!m_receiver.bind(QHostAddress::AnyIPv4, port,
                QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)
            || !m_receiver.joinMulticastGroup(Group, loopback)) {
            *error = m_receiver.errorString();
            return false;
        }
        if (!m_sender.bind(QHostAddress(QHostAddress::AnyIPv4), 0)) {
            *error = m_sender.errorString();
            return false;
        }
        for (QUdpSocket* socket : { &m_receiver, &m_sender }) {
            socket->setSocketOption(QAbstractSocket::MulticastLoopbackOption, 1);
            socket->setSocketOption(QAbstractSocket::MulticastTtlOption, 1);
            socket->setMulticastInterface(loopback);
        }
        m_port = port;
        QObject::connect(&m_receiver, &QIODevice::readyRead, [this] { read(); });
        return true;
    }

    bool sendAndReceive(quint64 sequence)
    {
        m_expected = datagram(sequence);
        m_arrived = false;
        if (m_sender.writeDatagram(m_expected, Group, m_port) < 0)
            return false;
        return runUntil([this] { return m_arrived; }, DatagramTimeoutMs);
    }

private:
    // An announcement's size: a 64-character id, a port and a generation.
    static QByteArray datagram(quint64 sequence)
    {
        return QByteArrayLiteral("{\"v\":1,\"t\":\"announce\",\"id\":\"") + QByteArray(64, 'a')
            + QByteArrayLiteral("\",\"port\":43121,\"gen\":") + QByteArray::number(sequence) + '}';
    }

    void read()
    {
        while (m_receiver.hasPendingDatagrams()) {
            if (m_receiver.receiveDatagram().data() == m_expected)
                m_arrived = true;
        }
    }

    QUdpSocket m_receiver;
    QUdpSocket m_sender;
    quint16 m_port = 0;
    QByteArray m_expected;
    bool m_arrived = false;
};

enum class Lan { Loopback, Namespaces };

// Fifty services with a program on each that switches its discovery, and a search at the
// first one that counts the others it lists. On loopback they all share one address; in
// network namespaces (a bridged LAN this benchmark builds, as root) each has its own.
class FiftyServices
{
public:
    // lan: null for loopback.
    bool open(const QTemporaryDir& dir, quint16 multicastPort, const KNetworkNamespaces* lan)
    {
        QElapsedTimer started;
        started.start();
        const QString folder = lan ? QStringLiteral("ns") : QStringLiteral("lo");
        for (int i = 0; i < ServiceCount; ++i) {
            KServiceProcess::Options options
                = serviceOptions(dir, folder + QStringLiteral("/s%1").arg(i), multicastPort, false);
            // All of them reach each other from 127.0.0.1 on loopback.
            options.extraArgs = QStringList { QStringLiteral("--max-peer-connections-per-address"),
                QString::number(ServiceCount),
                QStringLiteral("--max-unverified-devices-per-address"),
                QString::number(ServiceCount), QStringLiteral("--max-peer-handshakes-per-second"),
                QString::number(2 * ServiceCount) };
            if (lan) {
                options.netns = lan->name(i);
                options.interfaceName = QString::fromLatin1(KNetworkNamespaces::InterfaceName);
                options.peerAddress = lan->address(i);
            }
            m_services.push_back(std::make_unique<KServiceProcess>(options));
            const int left = int(FiftyStartTimeoutMs - started.elapsed());
            if (left <= 0 || BenchWait::stopRequested()
                || !m_services.back()->start(std::min(left, StartTimeoutMs))) {
                std::printf("service %d of %d did not start\n", i + 1, ServiceCount);
                printLog(*m_services.back());
                return false;
            }
        }
        for (const auto& service : m_services)
            m_clients.push_back(std::make_unique<KSoftBusBenchClient>(service->socketPath()));
        m_clients.front()->setEventHandler(
            [this](const KSoftBusBenchClient::Event& event) { onObserved(event); });
        if (!runUntil([this] { return allConnected(); }, StartTimeoutMs))
            return noted("not every program connected to its service");
        m_observedId = m_services.front()->deviceId();
        // The search is kept while discovery is off, but can only start while it is on.
        KSoftBusBenchClient& observer = *m_clients.front();
        DiscoverServiceRequest search;
        search.name = SearchName;
        if (!observer.listen(ServiceEvent) || !observer.send(SwitchOn, std::string())
            || !observer.send(StartSearch, writeToText(search))
            || !runUntil([this] { return m_searchId != 0; }, StepTimeoutMs))
            return noted("the first service's search did not start");
        return switchAll(SwitchOff);
    }

    // All 49 others listed at the first service within the time allowed.
    bool switchOnUntilListed()
    {
        m_listed.clear();
        if (!switchAll(SwitchOn))
            return false;
        return runUntil(
            [this] { return m_listed.size() == ServiceCount - 1; }, FiftyListedTimeoutMs);
    }

    bool switchOff() { return switchAll(SwitchOff); }
    int listed() const { return m_listed.size(); }

    // What the observed service logged when not all were listed: how many devices its
    // discovery heard of and how many it verified, and its lines on refusals.
    void printDiagnosis() const
    {
        static const QRegularExpression heard(
            QStringLiteral("discovery: device ([0-9a-f]{64}) at "));
        static const QRegularExpression verified(
            QStringLiteral("device ([0-9a-f]{64}) online at "));
        const QString log = m_services.front()->log();
        std::printf("the observed service heard of %d devices and verified %d\n",
            distinctMatches(log, heard), distinctMatches(log, verified));
        int printed = 0;
        for (const QString& line : log.split(QLatin1Char('\n'))) {
            if (printed < MaxRefusalLines
                && (line.contains(QLatin1String("refused"))
                    || line.contains(QLatin1String("dropped"))
                    || line.contains(QLatin1String("not verified")))) {
                std::printf("%s\n", line.toLocal8Bit().constData());
                ++printed;
            }
        }
    }

private:
    static int distinctMatches(const QString& log, const QRegularExpression& pattern)
    {
        QSet<QString> ids;
        QRegularExpressionMatchIterator it = pattern.globalMatch(log);
        while (it.hasNext())
            ids.insert(it.next().captured(1));
        return ids.size();
    }

    static bool noted(const char* error)
    {
        std::printf("%s\n", error);
        return false;
    }

    bool allConnected() const
    {
        return std::all_of(m_clients.begin(), m_clients.end(),
            [](const auto& client) { return client->isConnected() && client->isLogined(); });
    }

    // Placed at every service at once; switching on returns without waiting for the answers,
    // switching off waits for all of them, so that the next iteration starts from quiet.
    bool switchAll(const Operation& operation)
    {
        for (const auto& client : m_clients) {
            if (!client->send(operation, std::string()))
                return false;
        }
        return operation == SwitchOn || runUntil([this] { return allAnswered(); }, StepTimeoutMs);
    }

    bool allAnswered() const
    {
        return std::all_of(m_clients.begin(), m_clients.end(),
            [](const auto& client) { return client->unansweredCalls() == 0; });
    }

    void onObserved(const KSoftBusBenchClient::Event& event)
    {
        if (event.answer && event.operation == StartSearch) {
            DiscoverIdReply reply;
            if (event.code == 0 && readFromText(event.body.toStdString(), reply))
                m_searchId = reply.discoverId;
            return;
        }
        DiscoverServiceInfoResult result;
        if (event.answer || event.operation != ServiceEvent || event.code != 0
            || !readFromText(event.body.toStdString(), result) || result.id != m_searchId
            || m_searchId == 0)
            return;
        const QString id = result.device.identify_info.device_id;
        if (id == m_observedId)
            return;
        if (result.state == Listed)
            m_listed.insert(id);
        else
            m_listed.remove(id);
    }

    std::vector<std::unique_ptr<KServiceProcess>> m_services;
    std::vector<std::unique_ptr<KSoftBusBenchClient>> m_clients;
    QString m_observedId;
    quint64 m_searchId = 0;
    QSet<QString> m_listed;
};

// Made on first use, so that a run filtered to one benchmark starts only what it needs; ended
// by main before the application, also after a failure.
struct Setup
{
    QTemporaryDir dir { QDir::temp().filePath(QStringLiteral("bench_discovery-XXXXXX")) };
    KChannelCloudSvrProxy* channelA = nullptr;
    std::unique_ptr<SwitchPair> pair;
    std::unique_ptr<RawMulticastPair> raw;
    // Per Lan; the namespaces outlive the services in them.
    std::map<Lan, std::unique_ptr<KNetworkNamespaces>> fiftyLans;
    std::map<Lan, std::unique_ptr<FiftyServices>> fifty;
    // Why a set of fifty cannot be measured (any more): later repetitions skip at once.
    std::map<Lan, std::string> fiftyErrors;
    bool pairFailed = false;
    bool rawFailed = false;

    void endFifty(Lan lan)
    {
        fifty.erase(lan);
        fiftyLans.erase(lan);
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

RawMulticastPair* rawPair()
{
    Setup& s = setup();
    if (!s.raw && !s.rawFailed) {
        s.raw = std::make_unique<RawMulticastPair>();
        QString error;
        if (!s.raw->open(KServiceProcess::uniquePort(), &error)) {
            std::printf("raw multicast pair: %s\n", error.toLocal8Bit().constData());
            s.raw.reset();
            s.rawFailed = true;
        }
    }
    return s.raw.get();
}

std::string buildLan(Lan lan)
{
    if (lan == Lan::Loopback)
        return {};
    QString error;
    if (!KNetworkNamespaces::isAvailable(&error))
        return "no network namespaces here: " + error.toStdString();
    Setup& s = setup();
    s.fiftyLans[lan] = std::make_unique<KNetworkNamespaces>(ServiceCount, QStringLiteral("catbd"));
    if (!s.fiftyLans[lan]->setUp(&error))
        return "the namespaces were not built: " + error.toStdString();
    return {};
}

FiftyServices* fiftyServices(Lan lan)
{
    Setup& s = setup();
    if (s.fifty.count(lan) || s.fiftyErrors.count(lan))
        return s.fifty.count(lan) ? s.fifty[lan].get() : nullptr;
    std::string error = buildLan(lan);
    if (error.empty()) {
        s.fifty[lan] = std::make_unique<FiftyServices>();
        if (!s.fifty[lan]->open(s.dir, KServiceProcess::uniquePort(),
                s.fiftyLans.count(lan) ? s.fiftyLans[lan].get() : nullptr))
            error = "the fifty services did not come up";
    }
    if (!error.empty()) {
        s.fiftyErrors[lan] = error;
        s.endFifty(lan);
        return nullptr;
    }
    return s.fifty[lan].get();
}

// Ends the set after a failure, so that the repetitions left skip at once instead of each
// waiting out the time allowed.
void giveUpFifty(benchmark::State& state, Lan lan, const std::string& error)
{
    setup().fiftyErrors[lan] = error;
    setup().endFifty(lan);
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

void BM_Discovery_RawMulticastDatagram(benchmark::State& state)
{
    RawMulticastPair* raw = rawPair();
    if (!raw) {
        state.SkipWithError("no multicast on lo");
        return;
    }
    static quint64 sequence = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (!raw->sendAndReceive(++sequence)) {
            state.SkipWithError(stoppedOr("the datagram did not arrive"));
            break;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

void BM_Discovery_FiftyServicesAllListed(benchmark::State& state, Lan lan)
{
    FiftyServices* fifty = fiftyServices(lan);
    if (!fifty) {
        state.SkipWithError(setup().fiftyErrors[lan].c_str());
        return;
    }
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const bool listed = fifty->switchOnUntilListed();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        const int count = fifty->listed();
        const bool off = fifty->switchOff();
        if (!listed) {
            fifty->printDiagnosis();
            giveUpFifty(state, lan,
                stoppedOr(("only " + std::to_string(count) + " of "
                    + std::to_string(ServiceCount - 1) + " listed within the time allowed")
                              .c_str()));
            break;
        }
        if (!off) {
            giveUpFifty(state, lan, stoppedOr("switching discovery off did not finish"));
            break;
        }
        state.SetIterationTime(seconds);
    }
}

BENCHMARK(BM_Discovery_SwitchOnToListed)
    ->UseManualTime()
    ->Iterations(SwitchOnIterations)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Discovery_RawMulticastDatagram)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Discovery_FiftyServicesAllListed, loopback, Lan::Loopback)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Discovery_FiftyServicesAllListed, namespaces, Lan::Namespaces)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The ratios, and the spread of the benchmarks that have none: each repetition's time.
class DiscoveryReporter : public RatioReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                m_times[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
        }
        RatioReporter::ReportRuns(runs);
    }

    void printAbsolute(const char* label, const std::string& name, const char* unit,
        const std::string& error) const
    {
        const auto found = m_times.find(name);
        if (found == m_times.end() || found->second.empty()) {
            std::printf("%s: %s\n", label, error.empty() ? "did not run" : error.c_str());
            return;
        }
        std::vector<double> times = found->second;
        std::sort(times.begin(), times.end());
        const size_t n = times.size();
        const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
        std::printf("%s: %.0f %s (per repetition: min %.0f, median %.0f, max %.0f over %zu)\n",
            label, median, unit, times.front(), median, times.back(), n);
    }

private:
    std::map<std::string, std::vector<double>> m_times;
};

} // namespace

int main(int argc, char** argv)
{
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

    DiscoveryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("ratio switch-on to listed / one multicast datagram on lo (the floor of "
                        "the path, not the same work)",
        "BM_Discovery_SwitchOnToListed", "BM_Discovery_RawMulticastDatagram");
    reporter.printAbsolute("50 services on loopback, switched on at all to all 49 others listed "
                           "at one (absolute time, no raw side: no library does this alone)",
        "BM_Discovery_FiftyServicesAllListed/loopback", "ms", s.fiftyErrors[Lan::Loopback]);
    reporter.printAbsolute("extra, the same with each service in a network namespace of its "
                           "own on one bridge (absolute time, no raw side)",
        "BM_Discovery_FiftyServicesAllListed/namespaces", "ms", s.fiftyErrors[Lan::Namespaces]);
    benchmark::Shutdown();
    s.endFifty(Lan::Loopback);
    s.endFifty(Lan::Namespaces);
    s.pair.reset();
    s.raw.reset();
    return 0;
}
