// One message there and back between two computers' local cloud services on loopback, against
// floors doing the same work: the same three processes, hops and content.
//
// Ours: the module's soft-bus front on computer A sends a message of N bytes of content to B
// (sendMsg); a program on B (its own channel to B's service, listening for messages) answers
// with a message of the same content; the iteration ends when A's module listener has it. The
// path: A's channel (local socket), A's service, the services' mutual-TLS link, B's service,
// B's channel, and all of it back, with the acks each hop sends (the service's answer to each
// send, the peer's ack of each message).
// Raw floor: this process, and two relay processes (bench_floorrelay, POSIX sockets and
// OpenSSL, TCP_NODELAY) linked by mutual TLS with the services' kind of identity. The client
// on A writes the content to relay A over a unix socket; A sends it over TLS to relay B, which
// acks it over TLS (and A acks the client's send), and hands it to the client on B over a unix
// socket; the client on B sends it back the same way; the iteration ends when the client on A
// has it. Frames carry a length, a type and an id: no JSON.
// Qt floor: the same on Qt's sockets and event loop (bench_qtfloorrelay, QLocalSocket here).
//
// Prints the fair ratio (ours / raw floor) first for each size, then ours / Qt floor, with the
// spread over interleaved repetitions. Not run in CI: it starts four service-like processes.
#include "benchapplication.h"
#include "benchcontent.h"
#include "benchwait.h"
#include "kfloorpair.h"
#include "kqtfloorclients.h"
#include "krawfloorclients.h"
#include "ksoftbuspair.h"
#include "ratioreporter.h"
#include "zavlite/kxloggerlite.h"

#include <QDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

namespace {

const std::vector<int> ContentSizes { 256, 4096 };

// Everything the three sides use, made once in main before the benchmarks run.
struct Setup
{
    KSoftBusPair* ours = nullptr;
    KRawFloorClients* raw = nullptr;
    KQtFloorClients* qt = nullptr;
};

Setup& setup()
{
    static Setup instance;
    return instance;
}

template<typename Side>
void roundTrips(benchmark::State& state, Side* side, int bytes)
{
    static quint64 sequence = 0;
    for (auto _ : state) {
        if (!side->roundTrip(BenchContent::content(bytes, ++sequence))) {
            if constexpr (std::is_same_v<Side, KSoftBusPair>)
                side->printLogTails();
            state.SkipWithError(
                BenchWait::stopRequested() ? "stopped" : "no answer within the time allowed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes * 2);
}

void BM_RoundTrip_SoftBus(benchmark::State& state, int bytes)
{
    roundTrips(state, setup().ours, bytes);
}

void BM_RoundTrip_RawFloor(benchmark::State& state, int bytes)
{
    roundTrips(state, setup().raw, bytes);
}

void BM_RoundTrip_QtFloor(benchmark::State& state, int bytes)
{
    roundTrips(state, setup().qt, bytes);
}

std::string nameOf(const char* side, int bytes)
{
    return std::string(side) + '/' + std::to_string(bytes);
}

void registerBenchmarks()
{
    const std::vector<std::pair<const char*, void (*)(benchmark::State&, int)>> sides {
        { "BM_RoundTrip_SoftBus", BM_RoundTrip_SoftBus },
        { "BM_RoundTrip_RawFloor", BM_RoundTrip_RawFloor },
        { "BM_RoundTrip_QtFloor", BM_RoundTrip_QtFloor },
    };
    for (int bytes : ContentSizes) {
        for (const auto& [name, function] : sides) {
            benchmark::RegisterBenchmark(nameOf(name, bytes).c_str(), function, bytes)
                ->UseRealTime()
                ->Unit(benchmark::kMicrosecond);
        }
    }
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
    if (!RatioReporter::initializeFairRun(argc, argv))
        return 1;
    BenchApplication app("bench_softbusroundtrip");
    BenchWait::installStopHandlers();
    // The module's and the channels' lines would drown the table.
    KxLoggerLite::setLogFile(QDir::temp().filePath(QStringLiteral("bench_softbusroundtrip.log")));

    KSoftBusPair ours(app.host(), QStringLiteral("bench_softbusroundtrip"));
    KFloorPair rawRelays(QStringLiteral("bench_floorrelay"));
    KFloorPair qtRelays(QStringLiteral("bench_qtfloorrelay"));
    KRawFloorClients raw;
    KQtFloorClients qt;
    if (!ours.open() || !openFloor(rawRelays, raw, "raw floor")
        || !openFloor(qtRelays, qt, "Qt floor"))
        return 1;
    setup() = { &ours, &raw, &qt };

    registerBenchmarks();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The fair floor first, for both sizes; then the Qt floor.
    for (const bool rawFloor : { true, false }) {
        for (int bytes : ContentSizes) {
            const std::string label = std::string("ratio soft-bus round trip / ")
                + (rawFloor ? "raw" : "Qt") + " three-process floor, " + std::to_string(bytes)
                + " bytes of content each way";
            reporter.printRatio(label.c_str(), nameOf("BM_RoundTrip_SoftBus", bytes),
                nameOf(rawFloor ? "BM_RoundTrip_RawFloor" : "BM_RoundTrip_QtFloor", bytes));
        }
    }
    benchmark::Shutdown();
    ours.close();
    return 0;
}
