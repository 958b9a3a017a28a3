/*
 * Brings up a LAN of network namespaces with a service process and a client for each computer,
 * then asks those services what they see. Setup goes in layers: the namespaces, all services, the
 * clients, and last a wait for the process's own receiver channel; a failed ASSERT ends its step
 * there. The queries go through the clients, and the polling ones repeat them until a condition
 * holds or the time is up. TearDown takes the layers down in reverse. Computer i has index i in
 * the LAN, the services and the clients alike.
 */
#include "faultlanfixture.h"

#include "kfaultcommand.h"
#include "kreceiverchannel.h"
#include "softbus/protocol/jsonfields.h"
#include "softbus/protocol/requestrecords.h"
#include "support/waituntil.h"
#include "zavlite/channel/kchannelcloudsvrproxy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

using SoftBus::Protocol::DeviceInfo;
using SoftBus::Protocol::DeviceInfoList;
using SoftBus::Protocol::DeviceResponse;
using SoftBus::Protocol::readFromText;

constexpr int PollPauseMs = 200;

// Empty when the file cannot be opened, for instance because the process ended after /proc was
// listed; callers then find no match in it.
QString procFile(qint64 pid, const char* name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A command line's arguments are separated by NULs, where a conversion would stop.
    return QString::fromLocal8Bit(file.readAll().replace('\0', ' '));
}

// The child of this process whose command line names that socket: the service, since setpriv
// and "ip netns exec" replace themselves with it.
qint64 childWithSocket(const QString& socketPath)
{
    const QString self = QString::number(QCoreApplication::applicationPid());
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : pids) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        // For "812 (my svc) S 640 ..." the cut below leaves "S 640 ...", so field 0 is the state
        // and field 1 the parent's id. The size check covers a process already gone, whose stat
        // reads as empty.
        const QString stat = procFile(pid, "stat");
        // "pid (comm) state ppid ...": the name may hold blanks, so read after its ")".
        const QStringList fields
            = stat.mid(stat.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
        if (fields.size() > 1 && fields.at(1) == self
            && procFile(pid, "cmdline").contains(socketPath))
            return pid;
    }
    return 0;
}

} // namespace

void FaultLanFixture::requireTools(const QStringList& tools)
{
    QString why;
    if (!KNetworkNamespaces::isAvailable(&why))
        GTEST_SKIP() << why.toStdString();
    const QString missing = KFaultCommand::firstMissing(tools);
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString() << " is not installed (scripts/setup.sh installs it)";
}

void FaultLanFixture::startLan(int computers, const QStringList& extraArgs)
{
    buildLan(computers);
    // An ASSERT in buildLan returns only from buildLan, so its failure is checked here;
    // startServices would otherwise go on with an m_lan that may be null.
    if (!HasFatalFailure())
        startServices(extraArgs);
}

void FaultLanFixture::buildLan(int computers)
{
    ASSERT_TRUE(m_dir.isValid());
    m_lan = std::make_unique<KNetworkNamespaces>(computers, QStringLiteral("catfn"));
    QString error;
    ASSERT_TRUE(m_lan->setUp(&error)) << error.toStdString();
}

void FaultLanFixture::startServices(const QStringList& extraArgs)
{
    // Picked once, before the loop, so that all services of this LAN get the same port.
    m_multicastPort = KServiceProcess::uniquePort();
    for (int i = 0; i < m_lan->count(); ++i) {
        KServiceProcess::Options options;
        const QString name = QStringLiteral("c%1").arg(i);
        options.dataDir = QDir(m_dir.path()).filePath(name);
        options.socketPath = i == Receiver
            ? receiverSocket()
            : QDir(m_dir.path()).filePath(name + QStringLiteral(".sock"));
        options.userId = QStringLiteral("user-") + name;
        options.userName = QStringLiteral("User ") + name;
        options.deviceName = QStringLiteral("Computer ") + name;
        options.multicastPort = m_multicastPort;
        options.netns = m_lan->name(i);
        options.interfaceName = QString::fromLatin1(KNetworkNamespaces::InterfaceName);
        options.peerAddress = m_lan->address(i);
        options.extraArgs = extraArgs;
        // Stored before it starts, so that a failed start can still print its log and TearDown
        // still destroys it.
        m_services.push_back(std::make_unique<KServiceProcess>(options));
        ASSERT_TRUE(m_services.back()->start(StartTimeoutMs))
            << "computer " << i << ": " << m_services.back()->log().toStdString();
    }
    for (const auto& service : m_services) {
        m_clients.push_back(std::make_unique<KSoftBusClient>(service->socketPath()));
        ASSERT_TRUE(m_clients.back()->waitForConnection(StepTimeoutMs));
    }
    // The module's front binds on its first use; by then its channel has to be up.
    ASSERT_TRUE(
        waitUntil([] { return receiverChannel().isConnected() && receiverChannel().isLogined(); },
            StepTimeoutMs))
        << "the process's host channel did not connect to the receiver";
}

void FaultLanFixture::TearDown()
{
    m_clients.clear();
    m_services.clear();
    // A delay link holds a reference to the LAN and its destructor runs commands in the bridge's
    // namespace, so m_lan is reset only after this.
    m_delayLinks.clear();
    m_lan.reset();
}

std::optional<QStringList> FaultLanFixture::onlineAt(int computer, int timeoutMs)
{
    const KSoftBusClient::Answer answer
        = client(computer).request(2, 2, R"({"status":1})", timeoutMs);
    DeviceResponse<DeviceInfoList> reply;
    // No answer, a nonzero code and a body that does not parse all give nullopt; an answer without
    // devices gives an empty list instead.
    if (!answer.answered || answer.code != 0 || !readFromText(answer.body.toStdString(), reply))
        return std::nullopt;
    QStringList ids;
    for (const DeviceInfo& device : qAsConst(reply.data.devices))
        ids << device.identify_info.device_id;
    return ids;
}

std::optional<DeviceInfo> FaultLanFixture::listed(int computer, int other, int timeoutMs)
{
    std::optional<DeviceInfo> found;
    waitUntil(
        [&] {
            found = client(computer).onlineDevice(service(other).deviceId(), 3000);
            if (!found)
                QTest::qWait(PollPauseMs);
            return found.has_value();
        },
        timeoutMs);
    return found;
}

int FaultLanFixture::waitAllListAll(int timeoutMs)
{
    std::vector<bool> done(m_services.size(), false);
    int complete = 0;
    waitUntil(
        [&] {
            for (int i = 0; i < computers(); ++i) {
                // A computer that listed all the others once stays counted and is not asked again,
                // even if it loses one later.
                if (done[size_t(i)])
                    continue;
                const std::optional<QStringList> ids = onlineAt(i);
                bool all = ids.has_value();
                // Its own id is not required: with three computers, computer 1 has to list the ids
                // of 0 and 2. The loop ends at the first one missing.
                for (int j = 0; all && j < computers(); ++j)
                    all = j == i || ids->contains(service(j).deviceId());
                if (all) {
                    done[size_t(i)] = true;
                    ++complete;
                }
            }
            if (complete < computers())
                QTest::qWait(PollPauseMs);
            return complete == computers();
        },
        timeoutMs);
    return complete;
}

qint64 FaultLanFixture::residentKiB(int computer) const
{
    const qint64 pid = childWithSocket(m_services.at(size_t(computer))->socketPath());
    // A line such as "VmRSS:   51200 kB" gives 51200; without a match the capture is empty and
    // converts to 0.
    static const QRegularExpression rss(QStringLiteral("VmRSS:\\s+(\\d+) kB"));
    return pid ? rss.match(procFile(pid, "status")).captured(1).toLongLong() : 0;
}
