// Sustained messages per second from one computer to another, 256 bytes of content each, and
// the CPU each message costs, against floors doing the same work.
//
// Ours: the module's soft-bus front on computer A sends (sendMsg) to a program on computer B
// that listens for messages (its own channel to B's service); at most Window messages are
// not yet handed to the program on B at any time; an iteration ends when all Count are.
// Raw floor: the same with this process's two clients and the two relay processes of
// bench_floorrelay (unix socket, OpenSSL mutual TLS with TCP_NODELAY, unix socket; every message
// acked over TLS and its send acked to the client); Qt floor: bench_qtfloorrelay.
// CPU: user and system time of the three processes of each side (this one, and the two
// services or the two relays) over the iteration, from getrusage and /proc/<pid>/stat (clock
// ticks, so the figure is coarse for a short run).
//
// Prints the fair ratio of time per message (ours / raw floor) first, then CPU per message, then
// both against the Qt floor, with the spread over interleaved repetitions. Not run in CI.
#include "benchapplication.h"
#include "benchwait.h"
#include "kfloorpair.h"
#include "kprocesscpu.h"
#include "kqtfloorclients.h"
#include "krawfloorclients.h"
#include "ksoftbuspair.h"
#include "ratioreporter.h"
#include "zavlite/kxloggerlite.h"

#include <QDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int Bytes = 256;
constexpr int Count = 1000;
constexpr int Window = 64;

template<typename Side>
struct Measured
{
    Side* side = nullptr;
    std::vector<qint64> pids;
};

struct Setup
{
    Measured<KSoftBusPair> ours;
    Measured<KRawFloorClients> raw;
    Measured<KQtFloorClients> qt;
    // CPU seconds per message of each repetition, by benchmark.
    std::map<std::string, std::vector<double>> cpuPerMessage;
};

Setup& setup()
{
    static Setup instance;
    return instance;
}

template<typename Side>
void flood(benchmark::State& state, const Measured<Side>& measured, const char* name)
{
    // Over the whole run rather than each iteration: the relays' clock ticks (10 ms) are
    // longer than a floor's iteration.
    const double before = KProcessCpu::totalSeconds(measured.pids);
    for (auto _ : state) {
        if (!measured.side->flood(Count, Window, Bytes)) {
            state.SkipWithError(BenchWait::stopRequested()
                    ? "stopped"
                    : "a message did not come within the time allowed");
            return;
        }
    }
    const double cpu = KProcessCpu::totalSeconds(measured.pids) - before;
    const double messages = double(state.iterations()) * Count;
    state.SetItemsProcessed(int64_t(messages));
    state.counters["cpu_us_per_msg"] = cpu / messages * 1e6;
    setup().cpuPerMessage[name].push_back(cpu / messages);
}

void BM_Flood_SoftBus(benchmark::State& state)
{
    flood(state, setup().ours, "BM_Flood_SoftBus");
}

void BM_Flood_RawFloor(benchmark::State& state)
{
    flood(state, setup().raw, "BM_Flood_RawFloor");
}

void BM_Flood_QtFloor(benchmark::State& state)
{
    flood(state, setup().qt, "BM_Flood_QtFloor");
}

BENCHMARK(BM_Flood_SoftBus)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Flood_RawFloor)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Flood_QtFloor)->UseRealTime()->Unit(benchmark::kMillisecond);

// Repetition i of one side against repetition i of the other.
void printCpuRatio(const char* label, const std::string& ours, const std::string& floor)
{
    const std::vector<double>& o = setup().cpuPerMessage[ours];
    const std::vector<double>& f = setup().cpuPerMessage[floor];
    std::vector<double> ratios;
    for (size_t i = 0; i < std::min(o.size(), f.size()); ++i) {
        if (f[i] > 0)
            ratios.push_back(o[i] / f[i]);
    }
    if (ratios.empty()) {
        std::printf("%s: not measured (too little CPU for the clock ticks)\n", label);
        return;
    }
    std::sort(ratios.begin(), ratios.end());
    const size_t n = ratios.size();
    const double median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
    std::printf("%s: %.2f (per repetition: min %.2f, median %.2f, max %.2f over %zu)\n", label,
        median, ratios.front(), median, ratios.back(), n);
}

template<typename Clients>
bool openFloor(KFloorPair& relays, Clients& clients, const char* what)
{
    QString error;
    if (relays.open(&error) && clients.open(relays.socketA(), relays.socketB(), &error))
        return true;
    std::printf("%s: %s\n", what, error.toLocal8Bit().constData());
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (!RatioReporter::initializeFairRun(argc, argv, 5))
        return 1;
    BenchApplication app("bench_flood");
    BenchWait::installStopHandlers();
    KxLoggerLite::setLogFile(QDir::temp().filePath(QStringLiteral("bench_flood.log")));

    KSoftBusPair ours(app.host(), QStringLiteral("bench_flood"));
    KFloorPair rawRelays(QStringLiteral("bench_floorrelay"));
    KFloorPair qtRelays(QStringLiteral("bench_qtfloorrelay"));
    KRawFloorClients raw;
    KQtFloorClients qt;
    if (!ours.open() || !openFloor(rawRelays, raw, "raw floor")
        || !openFloor(qtRelays, qt, "Qt floor"))
        return 1;
    Setup& s = setup();
    s.ours = { &ours, ours.servicePids() };
    s.raw = { &raw, rawRelays.pids() };
    s.qt = { &qt, qtRelays.pids() };
    if (s.ours.pids.size() != 2)
        std::printf("found %zu of the two services' processes: their CPU is left out\n",
            s.ours.pids.size());

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("ratio time per message, soft bus / raw three-process floor (256 bytes, "
                        "1000 messages, 64 in flight)",
        "BM_Flood_SoftBus", "BM_Flood_RawFloor");
    printCpuRatio("ratio CPU per message (three processes), soft bus / raw floor",
        "BM_Flood_SoftBus", "BM_Flood_RawFloor");
    reporter.printRatio("ratio time per message, soft bus / Qt three-process floor",
        "BM_Flood_SoftBus", "BM_Flood_QtFloor");
    printCpuRatio("ratio CPU per message (three processes), soft bus / Qt floor",
        "BM_Flood_SoftBus", "BM_Flood_QtFloor");
    benchmark::Shutdown();
    ours.close();
    return 0;
}
