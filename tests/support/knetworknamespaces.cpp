/*
 * Builds a small LAN on one machine by running the ip tool: one namespace holds a bridge, and each
 * host gets a namespace of its own, joined to that bridge by a veth pair. setUp clears what dead
 * processes left behind, then builds the bridge before the hosts, because their ports attach to
 * it. Created namespaces are noted in m_created, which tearDown empties after a failure or at
 * destruction. Names carry the process id and an instance number, which keeps parallel runs apart
 * and lets leftovers be recognised.
 */
#include "support/knetworknamespaces.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

namespace {

constexpr int CommandTimeoutMs = 10000;

// Shared by the instances of this process; the number goes into both names and addresses.
QAtomicInt nextInstance;

QString ipTool()
{
    // With explicit paths only these directories are searched, not PATH; the result is empty when
    // none has the tool.
    return QStandardPaths::findExecutable(QStringLiteral("ip"),
        { QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin"),
            QStringLiteral("/bin") });
}

// Needs to be unique only inside the bridge's namespace, so the index is enough.
QString bridgePort(int index)
{
    return QStringLiteral("catb%1").arg(index);
}

// The pid in <prefix><pid>-..., or 0 when the name is not of that form.
qint64 ownerPid(const QString& name, const QString& prefix)
{
    if (!name.startsWith(prefix))
        return 0;
    // With prefix "net", "net4321-0-br" has its dash at 7, and the four characters from 3 on give
    // 4321.
    const int dash = name.indexOf(QLatin1Char('-'), prefix.size());
    if (dash < 0)
        return 0;
    bool ok = false;
    const qint64 pid = name.mid(prefix.size(), dash - prefix.size()).toLongLong(&ok);
    return ok ? pid : 0;
}

QStringList namespaceNames(const QString& ip)
{
    QProcess process;
    process.start(ip, { QStringLiteral("netns"), QStringLiteral("list") });
    // Also false when the tool could not be started; the empty list then means nothing gets
    // cleaned up.
    if (!process.waitForFinished(CommandTimeoutMs)) {
        process.kill();
        process.waitForFinished(CommandTimeoutMs);
        return {};
    }
    QStringList names;
    const QStringList lines
        = QString::fromLocal8Bit(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // "name (id: 3)" when the namespace has an id, "name" otherwise.
        const QString name = line.section(QLatin1Char(' '), 0, 0).trimmed();
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

void deleteNamespace(const QString& ip, const QString& name)
{
    QProcess process;
    process.start(ip, { QStringLiteral("netns"), QStringLiteral("delete"), name });
    // A failed deletion is not reported, so the remaining namespaces still get their turn.
    if (!process.waitForFinished(CommandTimeoutMs)) {
        process.kill();
        process.waitForFinished(CommandTimeoutMs);
    }
}

} // namespace

KNetworkNamespaces::KNetworkNamespaces(int count, QString prefix)
    : m_count(count)
    , m_prefix(std::move(prefix))
    , m_instance(nextInstance.fetchAndAddRelaxed(1))
{ }

KNetworkNamespaces::~KNetworkNamespaces()
{
    tearDown();
}

bool KNetworkNamespaces::isAvailable(QString* why)
{
    // The reason is written without a null check, so callers must pass a string.
    if (geteuid() != 0) {
        *why = QStringLiteral("network namespaces need root");
        return false;
    }
    if (ipTool().isEmpty()) {
        *why = QStringLiteral("the ip tool is not installed");
        return false;
    }
    return true;
}

bool KNetworkNamespaces::setUp(QString* error)
{
    if (!isAvailable(error))
        return false;
    removeLeftovers(m_prefix);
    // tearDown does not touch the error text, so the caller still sees the step that failed.
    if (!buildBridge(error)) {
        tearDown();
        return false;
    }
    for (int index = 0; index < m_count; ++index) {
        if (!buildHost(index, error)) {
            tearDown();
            return false;
        }
    }
    return true;
}

bool KNetworkNamespaces::buildBridge(QString* error)
{
    const QString bridge = bridgeNamespace();
    if (!run({ QStringLiteral("netns"), QStringLiteral("add"), bridge }, error))
        return false;
    // Noted as soon as it exists, so that a failure in the link steps below still gets it removed.
    m_created.append(bridge);
    return run({ QStringLiteral("-n"), bridge, QStringLiteral("link"), QStringLiteral("set"),
                   QStringLiteral("lo"), QStringLiteral("up") },
               error)
        // Without snooping the bridge floods multicast to every port, as a plain switch does:
        // no querier runs here to keep the group memberships it would learn.
        && run({ QStringLiteral("-n"), bridge, QStringLiteral("link"), QStringLiteral("add"),
                   QStringLiteral("br0"), QStringLiteral("type"), QStringLiteral("bridge"),
                   QStringLiteral("mcast_snooping"), QStringLiteral("0") },
            error)
        && run({ QStringLiteral("-n"), bridge, QStringLiteral("link"), QStringLiteral("set"),
                   QStringLiteral("br0"), QStringLiteral("up") },
            error);
}

// The steps stop at the first failure. The shared /24 lets hosts reach each other without a
// router. The multicast route comes last because the kernel refuses a route over a link that is
// down; without it a host would have no route for group addresses.
bool KNetworkNamespaces::buildHost(int index, QString* error)
{
    const QString host = name(index);
    const QString bridge = bridgeNamespace();
    const QString port = bridgePort(index);
    const QString veth = QString::fromLatin1(InterfaceName);
    if (!run({ QStringLiteral("netns"), QStringLiteral("add"), host }, error))
        return false;
    m_created.append(host);
    // The veth is made inside the bridge's namespace with its peer placed straight into the
    // host's, so neither end ever shows up in the machine's own namespace.
    return run({ QStringLiteral("-n"), host, QStringLiteral("link"), QStringLiteral("set"),
                   QStringLiteral("lo"), QStringLiteral("up") },
               error)
        && run({ QStringLiteral("-n"), bridge, QStringLiteral("link"), QStringLiteral("add"), port,
                   QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"),
                   QStringLiteral("name"), veth, QStringLiteral("netns"), host },
            error)
        && run({ QStringLiteral("-n"), bridge, QStringLiteral("link"), QStringLiteral("set"), port,
                   QStringLiteral("master"), QStringLiteral("br0") },
            error)
        && run({ QStringLiteral("-n"), bridge, QStringLiteral("link"), QStringLiteral("set"), port,
                   QStringLiteral("up") },
            error)
        && run({ QStringLiteral("-n"), host, QStringLiteral("addr"), QStringLiteral("add"),
                   address(index) + QStringLiteral("/24"), QStringLiteral("dev"), veth },
            error)
        && run({ QStringLiteral("-n"), host, QStringLiteral("link"), QStringLiteral("set"), veth,
                   QStringLiteral("up") },
            error)
        && run({ QStringLiteral("-n"), host, QStringLiteral("route"), QStringLiteral("add"),
                   QStringLiteral("224.0.0.0/4"), QStringLiteral("dev"), veth },
            error);
}

// Works from the newest back and empties the list, so a second call, such as the destructor's
// after a failed setUp, does nothing.
void KNetworkNamespaces::tearDown()
{
    const QString ip = ipTool();
    // Deleting a namespace destroys its veth ends, and with them their peers.
    while (!m_created.isEmpty())
        deleteNamespace(ip, m_created.takeLast());
}

QString KNetworkNamespaces::name(int index) const
{
    return baseName() + QStringLiteral("-%1").arg(index);
}

// Instance 0 gives its second host 10.231.1.2. The third number runs from 1 to 254 and repeats
// after 254 instances; adding 1 to the index skips the network address.
QString KNetworkNamespaces::address(int index) const
{
    // One subnet per instance of the process, so that two LANs of one test never look alike.
    return QStringLiteral("10.231.%1.%2").arg(1 + m_instance % 254).arg(index + 1);
}

QString KNetworkNamespaces::bridgeNamespace() const
{
    return baseName() + QStringLiteral("-br");
}

void KNetworkNamespaces::removeLeftovers(const QString& prefix)
{
    const QString ip = ipTool();
    if (ip.isEmpty())
        return;
    const QStringList names = namespaceNames(ip);
    for (const QString& name : names) {
        const qint64 pid = ownerPid(name, prefix);
        // Names of another form give 0 and are left alone. The own pid is skipped to spare other
        // instances in this process, and a live /proc entry spares parallel runs. A pid reused by
        // another process keeps its leftover until that process ends.
        if (pid > 0 && pid != QCoreApplication::applicationPid()
            && !QDir(QStringLiteral("/proc/%1").arg(pid)).exists())
            deleteNamespace(ip, name);
    }
}

bool KNetworkNamespaces::run(const QStringList& arguments, QString* error) const
{
    QProcess process;
    process.start(ipTool(), arguments);
    // Blocks until the tool ends; on a timeout it is killed and waited for, so that no running
    // process is left when QProcess is destroyed.
    if (!process.waitForFinished(CommandTimeoutMs)) {
        process.kill();
        process.waitForFinished(CommandTimeoutMs);
        *error = QStringLiteral("ip %1 did not finish").arg(arguments.join(QLatin1Char(' ')));
        return false;
    }
    // The exit code means something only after a normal exit, so a crash is checked first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("ip %1 failed: %2")
                     .arg(arguments.join(QLatin1Char(' ')),
                         QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
        return false;
    }
    return true;
}

// ownerPid reads this form back: the pid must follow the prefix directly and end at a dash.
QString KNetworkNamespaces::baseName() const
{
    return m_prefix
        + QStringLiteral("%1-%2").arg(QCoreApplication::applicationPid()).arg(m_instance);
}
