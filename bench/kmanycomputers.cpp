/*
 * Starts a number of services, each in its own network namespace with one client, and follows how
 * many of the others each one lists once discovery is switched on. open() has to succeed first, as
 * it fills m_computers and m_ids, which the rest works on. switchOnUntilAllListAll() then polls
 * every service by timer, onEvent() turns the answers into counts, and runUntil() waits for
 * m_complete to reach the number of computers. The counts stay readable afterwards through
 * listedCounts() and refusalsAtFewest().
 */
#include "kmanycomputers.h"

#include "benchwait.h"
#include "softbus/protocol/devicerecords.h"
#include "softbus/protocol/jsonfields.h"
#include "softbus/protocol/requestrecords.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

namespace {

using SoftBus::Protocol::DeviceInfo;
using SoftBus::Protocol::DeviceInfoList;
using SoftBus::Protocol::DeviceResponse;
using SoftBus::Protocol::Operation;
using SoftBus::Protocol::readFromText;

constexpr Operation DeviceList { 2, 2 };
constexpr Operation SwitchOn { 7, 2 };
constexpr Operation SwitchOff { 7, 3 };
constexpr int StartTimeoutMs = 60000;
// Between two polls of one computer's list: often enough to see the moment, seldom enough that
// reading the lists of hundreds of computers does not become this process's load (each answer
// holds up to N records).
int pollIntervalMs(int count)
{
    // Up to 50 computers the interval stays at 250 ms; 200 computers give 1000 ms.
    return std::max(250, 5 * count);
}

} // namespace

KManyComputers::KManyComputers(int count)
    : m_count(count)
    , m_dir(QDir::temp().filePath(QStringLiteral("bench_manycomputers-XXXXXX")))
{ }

KManyComputers::~KManyComputers()
{
    // Programs first, then services, then the LAN they ran on.
    for (Computer& computer : m_computers)
        computer.client.reset();
    m_computers.clear();
    m_lan.reset();
}

bool KManyComputers::open(int timeoutMs, QString* error)
{
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    if (!KNetworkNamespaces::isAvailable(error))
        return false;
    m_lan = std::make_unique<KNetworkNamespaces>(m_count, QStringLiteral("catbm"));
    // The time limit starts in startServices(), so setting up the namespaces does not count
    // against it.
    return m_lan->setUp(error) && startServices(timeoutMs, error);
}

bool KManyComputers::startServices(int timeoutMs, QString* error)
{
    // One deadline covers all the starts and the connecting of the clients, so slow early services
    // leave less time for later ones.
    const QDeadlineTimer deadline(timeoutMs);
    const quint16 port = KServiceProcess::uniquePort();
    for (int i = 0; i < m_count; ++i) {
        KServiceProcess::Options options;
        const QString name = QStringLiteral("c%1").arg(i);
        options.dataDir = QDir(m_dir.path()).filePath(name);
        options.userId = QStringLiteral("user-") + name;
        options.userName = QStringLiteral("User ") + name;
        options.deviceName = QStringLiteral("Computer ") + name;
        options.multicastPort = port;
        // Off until switchOnUntilAllListAll() sends SwitchOn, when all services are already
        // running.
        options.discovery = false;
        options.netns = m_lan->name(i);
        options.interfaceName = QString::fromLatin1(KNetworkNamespaces::InterfaceName);
        options.peerAddress = m_lan->address(i);
        Computer computer;
        computer.service = std::make_unique<KServiceProcess>(options);
        // With 20000 ms left, a start gets those 20000 and not the full 60000.
        const int left = int(deadline.remainingTime());
        if (deadline.hasExpired() || BenchWait::stopRequested()
            || !computer.service->start(std::min(left, StartTimeoutMs))) {
            *error = QStringLiteral("service %1 of %2 did not start: %3")
                         .arg(i + 1)
                         .arg(m_count)
                         .arg(computer.service->log().right(2000));
            return false;
        }
        m_ids.insert(computer.service->deviceId());
        m_computers.push_back(std::move(computer));
    }
    // Clients come only after the vector has its final size. The handler keeps the index, not a
    // reference, which growth of the vector would invalidate.
    for (int i = 0; i < m_count; ++i) {
        Computer& computer = m_computers[size_t(i)];
        computer.client = std::make_unique<KSoftBusBenchClient>(computer.service->socketPath());
        computer.client->setEventHandler(
            [this, i](const KSoftBusBenchClient::Event& event) { onEvent(i, event); });
    }
    const bool connected = BenchWait::runUntil(
        [this] {
            return std::all_of(m_computers.begin(), m_computers.end(),
                [](const Computer& c) { return c.client->isConnected() && c.client->isLogined(); });
        },
        std::max(1, int(deadline.remainingTime())));
    if (!connected)
        *error = QStringLiteral("not every program connected to its service");
    return connected;
}

void KManyComputers::onEvent(int index, const KSoftBusBenchClient::Event& event)
{
    Computer& computer = m_computers[size_t(index)];
    // Answers to SwitchOn and SwitchOff stop here; allAnswered() follows those through the
    // client's own count.
    if (!event.answer || event.operation != DeviceList)
        return;
    // Cleared before any return below, so a failed or unreadable answer still lets the next tick
    // ask again.
    computer.polling = false;
    DeviceResponse<DeviceInfoList> reply;
    // A computer already complete is skipped, so a late answer can neither count it twice in
    // m_complete nor lower its listed number.
    if (computer.complete || event.code != 0 || !readFromText(event.body.toStdString(), reply))
        return;
    int listed = 0;
    for (const DeviceInfo& device : qAsConst(reply.data.devices)) {
        // Devices that are not part of this run do not count.
        if (m_ids.contains(device.identify_info.device_id))
            ++listed;
    }
    computer.listed = listed;
    // A computer is not expected to list itself: of 50 computers, each must list 49.
    if (listed == m_count - 1) {
        computer.complete = true;
        ++m_complete;
    }
}

// True means that every send was taken, not that it was answered. The first failure stops the
// loop, and the sends before it stand.
bool KManyComputers::placeAll(const Operation& operation)
{
    for (Computer& computer : m_computers) {
        if (!computer.client->send(operation, std::string()))
            return false;
    }
    return true;
}

bool KManyComputers::allAnswered() const
{
    return std::all_of(m_computers.begin(), m_computers.end(),
        [](const Computer& c) { return c.client->unansweredCalls() == 0; });
}

int KManyComputers::switchOnUntilAllListAll(int timeoutMs)
{
    m_complete = 0;
    for (Computer& computer : m_computers) {
        computer.complete = false;
        computer.polling = false;
        computer.listed = 0;
    }
    if (!placeAll(SwitchOn))
        return 0;
    // One poll in flight per computer; a tick places the next one of every computer that is
    // not done and has its answer.
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [this] {
        for (Computer& computer : m_computers) {
            // A send that fails leaves polling false, so the next tick tries again.
            if (!computer.complete && !computer.polling)
                computer.polling = computer.client->send(DeviceList, R"({"status":1})");
        }
    });
    // The first poll goes out one interval after the start, so completion is never seen sooner
    // than that.
    tick.start(pollIntervalMs(m_count));
    BenchWait::runUntil([this] { return m_complete == m_count; }, timeoutMs);
    tick.stop();
    // After a time-out this is below m_count, which is how the caller can tell.
    return m_complete;
}

bool KManyComputers::switchOff(int timeoutMs)
{
    // Polls still in flight count as unanswered too, so success also means none is left to reach a
    // later round.
    return placeAll(SwitchOff) && BenchWait::runUntil([this] { return allAnswered(); }, timeoutMs);
}

std::vector<int> KManyComputers::listedCounts() const
{
    std::vector<int> counts;
    for (const Computer& computer : m_computers)
        counts.push_back(computer.listed);
    // Ascending, so the computer that lists the fewest comes first.
    std::sort(counts.begin(), counts.end());
    return counts;
}

QStringList KManyComputers::refusalsAtFewest(int perKind) const
{
    const auto fewest = std::min_element(m_computers.begin(), m_computers.end(),
        [](const Computer& a, const Computer& b) { return a.listed < b.listed; });
    if (fewest == m_computers.end())
        return {};
    // A line's kind: its text after the time, with ids and numbers left out.
    static const QRegularExpression varying(QStringLiteral("[0-9a-f]{64}|[0-9]+"));
    // Ids are matched before plain numbers, so a 64-character id becomes one "#" and is not broken
    // up at its digits. Lines that differ only in such parts share one count.
    QHash<QString, int> seen;
    QStringList lines;
    for (const QString& line : fewest->service->log().split(QLatin1Char('\n'))) {
        if (!line.contains(QLatin1String("refused")) && !line.contains(QLatin1String("dropped"))
            && !line.contains(QLatin1String("not tried")))
            continue;
        // Counted before the comparison: with perKind 2 the third line of a kind is left out. The
        // kept lines are whole, with their time and numbers.
        if (++seen[line.section(QLatin1Char(' '), 1).replace(varying, QStringLiteral("#"))]
            <= perKind)
            lines << line;
    }
    return lines;
}
