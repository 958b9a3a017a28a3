/*
 * Starts the services one after another, connects one program to each, and follows at the first
 * service how many of the others its search lists. open has to succeed before any switching, since
 * it makes the clients and obtains the search id by which onObserved filters events. A round is
 * then switchOnUntilListed, which empties the set of listed ids and runs the event loop until
 * events have filled it, followed by switchOff. printDiagnosis stands apart from this and works
 * only from the text of the first service's log.
 */
#include "kmanyservices.h"

#include "benchwait.h"
#include "softbus/protocol/jsonfields.h"
#include "softbus/protocol/requestrecords.h"
#include "softbus/protocol/transferrecords.h"
#include "support/knetworknamespaces.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>

namespace {

using BenchWait::runUntil;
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
constexpr int Listed = 1;

const QString SearchName = QStringLiteral("bench_discovery");

constexpr int StartTimeoutMs = 60000;
constexpr int StepTimeoutMs = 30000;
// Per service, since they start one after another; beyond it the run gives up.
constexpr int StartTimeoutPerServiceMs = 6000;
constexpr int ListedTimeoutMs = 60000;
constexpr int ListedTimeoutPerServiceMs = 400;
constexpr int MaxRefusalLines = 20;

// Counts the different values of the pattern's first capture group, so the pattern needs one. A
// device logged ten times still counts once.
int distinctMatches(const QString& log, const QRegularExpression& pattern)
{
    QSet<QString> ids;
    QRegularExpressionMatchIterator it = pattern.globalMatch(log);
    while (it.hasNext())
        ids.insert(it.next().captured(1));
    return ids.size();
}

// Returns false so that a caller can print its reason and fail in a single return statement.
bool noted(const char* error)
{
    std::printf("%s\n", error);
    return false;
}

} // namespace

KManyServices::KManyServices(int count)
    : m_count(count)
{ }

bool KManyServices::open(
    const QString& folder, quint16 multicastPort, const KNetworkNamespaces* lan)
{
    QElapsedTimer started;
    started.start();
    // One budget for all the starts together: up to 10 services share the flat 60 s, while 20
    // services get 20 * 6 s = 120 s.
    const int allowed = std::max(StartTimeoutMs, m_count * StartTimeoutPerServiceMs);
    for (int i = 0; i < m_count; ++i) {
        KServiceProcess::Options options;
        options.dataDir = QDir(folder).filePath(QStringLiteral("s%1").arg(i));
        options.userId = QStringLiteral("user-s%1").arg(i);
        options.userName = QStringLiteral("User s%1").arg(i);
        options.deviceName = QStringLiteral("Computer s%1").arg(i);
        options.multicastPort = multicastPort;
        options.discovery = false;
        // On loopback all of them reach each other from 127.0.0.1.
        options.extraArgs = QStringList { QStringLiteral("--max-peer-connections-per-address"),
            QString::number(m_count), QStringLiteral("--max-unverified-devices-per-address"),
            QString::number(m_count), QStringLiteral("--max-peer-handshakes-per-second"),
            QString::number(2 * m_count) };
        // The index ties everything together: service i runs in namespace i and is reached at
        // address i, so the LAN needs at least m_count computers.
        if (lan) {
            options.netns = lan->name(i);
            options.interfaceName = QString::fromLatin1(KNetworkNamespaces::InterfaceName);
            options.peerAddress = lan->address(i);
        }
        // Stored before it is started, so that the failure branch below can read its log through
        // m_services.back().
        m_services.push_back(std::make_unique<KServiceProcess>(options));
        // What is left of the common budget. A single start gets at most 60 s of it, and none is
        // tried once the budget is used up or a stop was requested.
        const int left = int(allowed - started.elapsed());
        if (left <= 0 || BenchWait::stopRequested()
            || !m_services.back()->start(std::min(left, StartTimeoutMs))) {
            std::printf("service %d of %d did not start\nits log:\n%s\n", i + 1, m_count,
                m_services.back()->log().toLocal8Bit().constData());
            return false;
        }
    }
    // Made in the order of the services, so both front() elements belong together: the first
    // program talks to the observed service.
    for (const auto& service : m_services)
        m_clients.push_back(std::make_unique<KSoftBusBenchClient>(service->socketPath()));
    // Set before the event loop runs for these clients, so the answer carrying the search id
    // cannot slip past. Only the first client gets a handler; the others just place switches.
    m_clients.front()->setEventHandler(
        [this](const KSoftBusBenchClient::Event& event) { onObserved(event); });
    if (!runUntil([this] { return allConnected(); }, StartTimeoutMs))
        return noted("not every program connected to its service");
    // Kept so that onObserved can leave the observed service itself out of the count.
    m_observedId = m_services.front()->deviceId();
    // The search is kept while discovery is off, but can only start while it is on.
    KSoftBusBenchClient& observer = *m_clients.front();
    DiscoverServiceRequest search;
    search.name = SearchName;
    // The steps depend on their order: listening comes first so that the search's events are
    // delivered, and discovery is on before the search is placed. A nonzero m_searchId is the sign
    // of success, so a refused search shows up here as a timeout.
    if (!observer.listen(ServiceEvent) || !observer.send(SwitchOn, std::string())
        || !observer.send(StartSearch, writeToText(search))
        || !runUntil([this] { return m_searchId != 0; }, StepTimeoutMs))
        return noted("the first service's search did not start");
    return switchAll(SwitchOff);
}

bool KManyServices::switchOnUntilListed()
{
    // Emptied before the switch is placed, so ids from an earlier round cannot count towards this
    // one.
    m_listed.clear();
    if (!switchAll(SwitchOn))
        return false;
    // The observed service is not in the set, hence one less: with 5 services 4 ids are needed.
    // The time is 60 s up to 150 services and 400 ms for each beyond that size, so 200 services
    // get 80 s.
    return runUntil([this] { return m_listed.size() == m_count - 1; },
        std::max(ListedTimeoutMs, m_count * ListedTimeoutPerServiceMs));
}

bool KManyServices::switchOff()
{
    return switchAll(SwitchOff);
}

void KManyServices::printDiagnosis() const
{
    static const QRegularExpression heard(QStringLiteral("discovery: device ([0-9a-f]{64}) at "));
    static const QRegularExpression verified(QStringLiteral("device ([0-9a-f]{64}) online at "));
    // Group 1 is the number of lines left out, group 2 the kind in the parentheses.
    static const QRegularExpression leftOut(
        QStringLiteral("(\\d+) similar lines? left out \\(([^)]*)\\)"));
    const QString log = m_services.front()->log();
    QMap<QString, qint64> leftOutByKind;
    int printed = 0;
    for (const QString& line : log.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch summary = leftOut.match(line);
        // Tested before the search for refusals, because the kind in a summary may itself contain
        // a word such as "refused". The line would then be printed as a refusal and use up one of
        // the places.
        if (summary.hasMatch()) {
            leftOutByKind[summary.captured(2)] += summary.captured(1).toLongLong();
            continue;
        }
        // The limit only stops the printing. The loop still goes through the rest of the log to
        // add up the summaries.
        if (printed < MaxRefusalLines
            && (line.contains(QLatin1String("refused")) || line.contains(QLatin1String("dropped"))
                || line.contains(QLatin1String("not verified")))) {
            std::printf("%s\n", line.toLocal8Bit().constData());
            ++printed;
        }
    }
    // The announcements of unverified devices are logged once per 5 s: the ids seen are a floor.
    std::printf("the observed service heard of at least %d devices and verified %d\n",
        distinctMatches(log, heard), distinctMatches(log, verified));
    for (auto it = leftOutByKind.cbegin(); it != leftOutByKind.cend(); ++it)
        std::printf("its log limiter left out %lld lines (%s)\n", it.value(),
            it.key().toLocal8Bit().constData());
}

bool KManyServices::allConnected() const
{
    return std::all_of(m_clients.begin(), m_clients.end(),
        [](const auto& client) { return client->isConnected() && client->isLogined(); });
}

bool KManyServices::allAnswered() const
{
    return std::all_of(m_clients.begin(), m_clients.end(),
        [](const auto& client) { return client->unansweredCalls() == 0; });
}

// Placed at every service at once; switching on returns without waiting for the answers,
// switching off waits for all of them, so that the next iteration starts from quiet.
bool KManyServices::switchAll(const Operation& operation)
{
    // A failed send ends the loop at once, with the operation already placed at the clients before
    // it.
    for (const auto& client : m_clients) {
        if (!client->send(operation, std::string()))
            return false;
    }
    return operation == SwitchOn || runUntil([this] { return allAnswered(); }, StepTimeoutMs);
}

void KManyServices::onObserved(const KSoftBusBenchClient::Event& event)
{
    // The answer to the search comes through the same handler as the events. With an error code or
    // an unreadable body m_searchId stays 0, and the wait in open runs out.
    if (event.answer && event.operation == StartSearch) {
        DiscoverIdReply reply;
        if (event.code == 0 && readFromText(event.body.toStdString(), reply))
            m_searchId = reply.discoverId;
        return;
    }
    DiscoverServiceInfoResult result;
    // The last test matters before the search has an id: m_searchId is still 0 then, and a result
    // with id 0 would otherwise match it.
    if (event.answer || event.operation != ServiceEvent || event.code != 0
        || !readFromText(event.body.toStdString(), result) || result.id != m_searchId
        || m_searchId == 0)
        return;
    const QString id = result.device.identify_info.device_id;
    if (id == m_observedId)
        return;
    // The set absorbs repeated reports of one device, and any other state takes the device out
    // again. The size can therefore fall as well as rise during a round.
    if (result.state == Listed)
        m_listed.insert(id);
    else
        m_listed.remove(id);
}
