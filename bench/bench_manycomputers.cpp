// Many computers on one LAN: 100 (and, with KFAULTS_LONG=1 or --computers=250, 250) services
// in network namespaces on one bridge, all started with discovery off. Each iteration switches
// it on at all of them and ends when every computer lists every other one, as each program
// sees it by polling its service's list of online devices over its channel; then it is
// switched off everywhere again, untimed. When the time allowed runs out first, the iteration
// still counts, with the time allowed, and the counters say how many of the N listed all.
//
// The floor does the discovery part of the same work with the raw library: one UDP socket per
// computer, in the same namespaces, joined to the group as the services join theirs; each
// sends one announcement-sized datagram and the iteration ends when every socket has heard
// every other one. It is not the same work (no TLS check of each pair, no device records), so
// the ratio says what the soft bus costs on top of the bare datagrams.
//
// Needs root. Not run in CI: it starts hundreds of service processes.
#include "benchapplication.h"
#include "benchwait.h"
#include "kmanycomputers.h"
#include "knetnsmulticast.h"
#include "ratioreporter.h"
#include "zavlite/kxloggerlite.h"

#include <QDir>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const QHostAddress Group(QStringLiteral("239.255.77.77"));
// Starting hundreds of services one after another takes minutes.
constexpr int OpenTimeoutMs = 900000;
constexpr int ListedTimeoutMs = 300000;
constexpr int StepTimeoutMs = 60000;
constexpr int RawTimeoutMs = 30000;
constexpr int MaxLinesPerKind = 2;

// Every socket's datagrams, each naming its sender, until every socket heard every other.
class RawGroup
{
public:
    ~RawGroup()
    {
        for (const int fd : m_fds)
            ::close(fd);
    }

    bool open(const KNetworkNamespaces& lan)
    {
        const quint16 port = KServiceProcess::uniquePort();
        for (int i = 0; i < lan.count(); ++i) {
            const int fd = KNetnsMulticast::groupSocket(
                lan.name(i), QString::fromLatin1(KNetworkNamespaces::InterfaceName), Group, port);
            if (fd < 0)
                return false;
            m_fds.push_back(fd);
        }
        m_group.sin_family = AF_INET;
        m_group.sin_port = htons(port);
        m_group.sin_addr.s_addr = htonl(Group.toIPv4Address());
        return true;
    }

    bool everyoneHearsEveryone(quint64 round)
    {
        const int n = int(m_fds.size());
        std::vector<std::vector<bool>> heard(size_t(n), std::vector<bool>(size_t(n), false));
        std::vector<int> heardCount(size_t(n), 0);
        int complete = 0;
        for (int i = 0; i < n; ++i) {
            // An announcement's size: a 64-character id, a port and a generation.
            const std::string datagram = "{\"v\":1,\"t\":\"announce\",\"id\":\""
                + std::string(60, 'a') + std::to_string(1000 + i)
                + "\",\"port\":43121,\"gen\":" + std::to_string(round) + "}";
            ::sendto(m_fds[size_t(i)], datagram.data(), datagram.size(), 0,
                reinterpret_cast<const sockaddr*>(&m_group), sizeof m_group);
        }
        std::vector<pollfd> waiting;
        for (const int fd : m_fds)
            waiting.push_back({ fd, POLLIN, 0 });
        QElapsedTimer timer;
        timer.start();
        char buffer[1500];
        while (complete < n && timer.elapsed() < RawTimeoutMs && !BenchWait::stopRequested()) {
            if (::poll(waiting.data(), nfds_t(n), 100) <= 0)
                continue;
            for (int i = 0; i < n; ++i) {
                ssize_t size = 0;
                while ((size = ::recv(m_fds[size_t(i)], buffer, sizeof buffer - 1, 0)) > 0) {
                    buffer[size] = 0;
                    const int from = senderOf(buffer, round);
                    if (from < 0 || from >= n || from == i || heard[size_t(i)][size_t(from)])
                        continue;
                    heard[size_t(i)][size_t(from)] = true;
                    if (++heardCount[size_t(i)] == n - 1)
                        ++complete;
                }
            }
        }
        return complete == n;
    }

private:
    static int senderOf(const char* datagram, quint64 round)
    {
        const std::string text(datagram);
        if (text.find("\"gen\":" + std::to_string(round) + "}") == std::string::npos)
            return -1;
        const size_t id = text.find("\"id\":\"");
        return id == std::string::npos ? -1 : std::atoi(text.c_str() + id + 6 + 60) - 1000;
    }

    std::vector<int> m_fds;
    sockaddr_in m_group {};
};

// Made on first use; ended by main, also after a failure.
struct Setup
{
    std::map<int, std::unique_ptr<KManyComputers>> lans;
    std::map<int, std::unique_ptr<RawGroup>> raw;
    std::map<int, std::string> errors;
};

Setup& setup()
{
    static Setup instance;
    return instance;
}

KManyComputers* lanOf(int count)
{
    Setup& s = setup();
    if (s.lans.count(count) || s.errors.count(count))
        return s.lans.count(count) ? s.lans[count].get() : nullptr;
    auto lan = std::make_unique<KManyComputers>(count);
    QString error;
    if (!lan->open(OpenTimeoutMs, &error)) {
        s.errors[count] = error.toStdString();
        std::printf("%d computers: %s\n", count, s.errors[count].c_str());
        return nullptr;
    }
    s.lans[count] = std::move(lan);
    return s.lans[count].get();
}

void endAll()
{
    setup().raw.clear();
    setup().lans.clear();
}

void BM_ManyComputers_AllListAll(benchmark::State& state, int count)
{
    KManyComputers* lan = lanOf(count);
    if (!lan) {
        state.SkipWithError(setup().errors[count].c_str());
        return;
    }
    int complete = 0;
    int fewest = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        complete = lan->switchOnUntilAllListAll(ListedTimeoutMs);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        const std::vector<int> listed = lan->listedCounts();
        fewest = listed.front();
        std::printf("manycomputers: %d computers, %d list all the others after %.1f s; others "
                    "listed per computer: min %d, median %d, max %d\n",
            count, complete, seconds, fewest, listed[listed.size() / 2], listed.back());
        if (complete < count) {
            for (const QString& line : lan->refusalsAtFewest(MaxLinesPerKind))
                std::printf("  %s\n", line.toLocal8Bit().constData());
        }
        if (!lan->switchOff(StepTimeoutMs)) {
            state.SkipWithError("switching discovery off did not finish");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["computers"] = count;
    state.counters["listing_all"] = complete;
    state.counters["fewest_listed"] = fewest;
}

void BM_ManyComputers_RawAllHeardAll(benchmark::State& state, int count)
{
    KManyComputers* lan = lanOf(count);
    if (!lan) {
        state.SkipWithError(setup().errors[count].c_str());
        return;
    }
    Setup& s = setup();
    if (!s.raw.count(count)) {
        s.raw[count] = std::make_unique<RawGroup>();
        if (!s.raw[count]->open(lan->lan())) {
            s.raw.erase(count);
            state.SkipWithError("the raw sockets were not made");
            return;
        }
    }
    static quint64 round = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (!s.raw[count]->everyoneHearsEveryone(++round)) {
            state.SkipWithError("not every socket heard every other within the time allowed");
            break;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

// --computers=100,250 (taken out before Google Benchmark sees the arguments); the default is
// 100, and 100 and 250 with KFAULTS_LONG=1.
std::vector<int> takeCounts(int& argc, char** argv)
{
    std::vector<int> counts;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--computers=", 12) == 0) {
            for (const QString& part : QString::fromLocal8Bit(argv[i] + 12).split(QLatin1Char(',')))
                counts.push_back(part.toInt());
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    if (counts.empty())
        counts = qEnvironmentVariable("KFAULTS_LONG") == QLatin1String("1")
            ? std::vector<int> { 100, 250 }
            : std::vector<int> { 100 };
    return counts;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<int> counts = takeCounts(argc, argv);
    for (const int count : counts) {
        if (count < 2 || count > 254) {
            std::printf("--computers: from 2 to 254 (one /24 subnet)\n");
            return 1;
        }
        // The count in the name, so that the reporter tells the sizes apart.
        const std::string suffix = "/" + std::to_string(count);
        benchmark::RegisterBenchmark(
            ("BM_ManyComputers_AllListAll" + suffix).c_str(), BM_ManyComputers_AllListAll, count)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_ManyComputers_RawAllHeardAll" + suffix).c_str(),
            BM_ManyComputers_RawAllHeardAll, count)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    if (!RatioReporter::initializeFairRun(argc, argv, 3))
        return 1;
    BenchApplication app("bench_manycomputers");
    BenchWait::installStopHandlers();
    KxLoggerLite::setLogFile(QDir::temp().filePath(QStringLiteral("bench_manycomputers.log")));
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const int count : counts) {
        const std::string suffix = "/" + std::to_string(count);
        reporter.printRatio(("ratio " + std::to_string(count)
                                + " computers: all list all / raw datagrams all heard all "
                                  "(the floor of discovery, not the same work)")
                                .c_str(),
            "BM_ManyComputers_AllListAll" + suffix, "BM_ManyComputers_RawAllHeardAll" + suffix);
    }
    benchmark::Shutdown();
    endAll();
    return 0;
}
