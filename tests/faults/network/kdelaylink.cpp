/*
 * Puts a delaying, lossy path between one computer's port and the LAN's bridge, and takes it out
 * again. Setup creates the taps and the extra bridge, moves the port, sets the links up and then
 * starts the switch and the filter, stopping at the first failure. What was done is noted in
 * m_links and m_moved and by id files in m_dir, and teardown works from those notes, so it can
 * also undo a setup that stopped halfway. Pinning neighbours is independent of any one link and
 * works on the whole LAN.
 */
#include "kdelaylink.h"

#include "kfaultcommand.h"
#include "support/knetworknamespaces.h"
#include "support/waituntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <csignal>
#include <sys/types.h>

namespace {

constexpr int SwitchReadyTimeoutMs = 10000;

// KNetworkNamespaces names the bridge's end of computer i's veth so.
QString lanPort(int computer)
{
    return QStringLiteral("catb%1").arg(computer);
}

// Gives 0 for a file that is missing, empty or not a number, so callers take only a value above 0
// as an id.
qint64 pidIn(const QString& file)
{
    QFile pidFile(file);
    if (!pidFile.open(QIODevice::ReadOnly))
        return 0;
    return pidFile.readAll().trimmed().toLongLong();
}

// The address is taken from the "link/ether" part of the one-line output; the result is empty when
// the command fails or that part is absent.
QString macOf(const QString& netns, QString* error)
{
    QString output;
    if (!KFaultCommand::run(QStringLiteral("ip"),
            { QStringLiteral("-n"), netns, QStringLiteral("-o"), QStringLiteral("link"),
                QStringLiteral("show"), QString::fromLatin1(KNetworkNamespaces::InterfaceName) },
            error, &output))
        return {};
    static const QRegularExpression ether(QStringLiteral("link/ether ([0-9a-f:]{17})"));
    return ether.match(output).captured(1);
}

} // namespace

// Only stores its arguments; the network changes first in setUp. The LAN is kept by reference and
// must outlive this object, since the destructor still runs commands in its bridge namespace.
KDelayLink::KDelayLink(const KNetworkNamespaces& lan, int computer, Shape shape)
    : m_lan(lan)
    , m_computer(computer)
    , m_shape(shape)
{ }

KDelayLink::~KDelayLink()
{
    tearDown();
}

QStringList KDelayLink::tools()
{
    return { QStringLiteral("vde_switch"), QStringLiteral("wirefilter"), QStringLiteral("setsid") };
}

// The computer's number keeps links of several computers apart in the one bridge namespace: "br"
// for computer 12 gives "cdbr12".
QString KDelayLink::name(const char* what) const
{
    // Interface names have at most 15 characters.
    return QStringLiteral("cd%1%2").arg(QLatin1String(what)).arg(m_computer);
}

bool KDelayLink::ip(const QStringList& arguments, QString* error) const
{
    return KFaultCommand::run(QStringLiteral("ip"),
        QStringList { QStringLiteral("-n"), m_lan.bridgeNamespace() } + arguments, error);
}

bool KDelayLink::setUp(QString* error)
{
    m_dir = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("catdl-XXXXXX")));
    if (!m_dir->isValid()) {
        *error = QStringLiteral("no folder for the delay link");
        return false;
    }
    const QString tapA = name("a");
    const QString tapB = name("b");
    const QString bridge = name("br");
    for (const QString& tap : { tapA, tapB }) {
        if (!ip({ QStringLiteral("tuntap"), QStringLiteral("add"), QStringLiteral("dev"), tap,
                    QStringLiteral("mode"), QStringLiteral("tap") },
                error))
            return false;
        // Noted only once it was created, so that tearDown deletes just the links that exist.
        m_links << tap;
    }
    if (!ip({ QStringLiteral("link"), QStringLiteral("add"), bridge, QStringLiteral("type"),
                QStringLiteral("bridge") },
            error))
        return false;
    m_links << bridge;
    // Set before the first move, not after the last: if the port has left br0 and a later command
    // fails, tearDown still has to put it back.
    m_moved = true;
    const QString port = lanPort(m_computer);
    // Afterwards the port shares the new bridge with tap A alone, and tap B sits on br0, so the
    // two bridges meet only through the processes started at the end.
    const bool wired
        = ip({ QStringLiteral("link"), QStringLiteral("set"), port, QStringLiteral("nomaster") },
              error)
        && ip({ QStringLiteral("link"), QStringLiteral("set"), port, QStringLiteral("master"),
                  bridge },
            error)
        && ip({ QStringLiteral("link"), QStringLiteral("set"), tapA, QStringLiteral("master"),
                  bridge },
            error)
        && ip({ QStringLiteral("link"), QStringLiteral("set"), tapB, QStringLiteral("master"),
                  QStringLiteral("br0") },
            error);
    if (!wired)
        return false;
    // New links start out down and carry no frames until they are set up.
    for (const QString& link : { bridge, tapA, tapB }) {
        if (!ip({ QStringLiteral("link"), QStringLiteral("set"), link, QStringLiteral("up") },
                error))
            return false;
    }
    return startProcesses(error);
}

bool KDelayLink::startProcesses(QString* error)
{
    const QDir dir(m_dir->path());
    const QString socket = dir.filePath(QStringLiteral("switch"));
    // Through a file, never a pipe to us: the tools run detached, and their output must not
    // keep a test's output open.
    if (!KFaultCommand::runIn(m_lan.bridgeNamespace(), QStringLiteral("sh"),
            { QStringLiteral("-c"),
                QStringLiteral("vde_switch --daemon --hub --tap %1 --sock %2 --pidfile %3 "
                               "</dev/null >%4 2>&1")
                    .arg(name("a"), socket, dir.filePath(QStringLiteral("switch.pid")),
                        dir.filePath(QStringLiteral("switch.log"))) },
            error))
        return false;
    // The switch has to be there before the filter, which connects to its socket; the id file is
    // taken as the sign that it is.
    if (!waitUntil([&] { return QFileInfo::exists(dir.filePath(QStringLiteral("switch.pid"))); },
            SwitchReadyTimeoutMs)) {
        *error = QStringLiteral("vde_switch did not start");
        return false;
    }
    // The wirefilter reads commands from its standard input and ends at its end: an endless
    // sleep keeps it open. setsid gives both a process group of their own, whose leader writes
    // its id, so that the whole group can be ended.
    const QString filter
        = QStringLiteral("echo $$ >%1; sleep infinity | wirefilter -v %2:tap://%3 -d %4+%5 -l %6")
              .arg(dir.filePath(QStringLiteral("filter.pgid")), socket, name("b"))
              .arg(m_shape.delayMs)
              .arg(m_shape.jitterMs)
              .arg(m_shape.lossPercent);
    // The single quotes keep the outer shell from expanding $$, so the id written is that of the
    // inner shell, the group's leader; the filter text itself must therefore hold no single quote.
    // setsid -f forks, so this command returns while the pipeline runs on. The default shape gives
    // "-d 200+100 -l 5".
    if (!KFaultCommand::runIn(m_lan.bridgeNamespace(), QStringLiteral("sh"),
            { QStringLiteral("-c"),
                QStringLiteral("setsid -f sh -c '%1' </dev/null >%2 2>&1")
                    .arg(filter, dir.filePath(QStringLiteral("filter.log"))) },
            error))
        return false;
    // The redirection creates the file before echo fills it, so the wait is for an id in it, not
    // just for the file.
    if (!waitUntil([&] { return pidIn(dir.filePath(QStringLiteral("filter.pgid"))) > 0; },
            SwitchReadyTimeoutMs)) {
        *error = QStringLiteral("wirefilter did not start");
        return false;
    }
    return true;
}

void KDelayLink::stopProcess(const QString& pidFile, bool group) const
{
    const qint64 pid = pidIn(pidFile);
    // An id of 0 means that nothing was started. Passed on, 0 would signal this process's own
    // group, and a group of 1 would become -1, which signals every process it may reach.
    if (pid <= 1)
        return;
    ::kill(group ? -pid_t(pid) : pid_t(pid), SIGTERM);
    // Up to five seconds to end on SIGTERM; SIGKILL then ends what is left, in a group also
    // members that outlive the leader.
    waitUntil([pid] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)); }, 5000);
    ::kill(group ? -pid_t(pid) : pid_t(pid), SIGKILL);
}

void KDelayLink::tearDown()
{
    // Without a folder no process was started. A second call, such as the destructor's after an
    // explicit one, finds no folder, no moved port and no links, and does nothing.
    if (m_dir) {
        const QDir dir(m_dir->path());
        stopProcess(dir.filePath(QStringLiteral("filter.pgid")), true);
        stopProcess(dir.filePath(QStringLiteral("switch.pid")), false);
    }
    QString ignored;
    if (m_moved) {
        ip({ QStringLiteral("link"), QStringLiteral("set"), lanPort(m_computer),
               QStringLiteral("master"), QStringLiteral("br0") },
            &ignored);
        m_moved = false;
    }
    // Last created, first deleted: the bridge, then tap B, then tap A. takeLast shortens the list
    // even when a delete fails, so the loop ends and the other links still get their turn.
    while (!m_links.isEmpty())
        ip({ QStringLiteral("link"), QStringLiteral("delete"), m_links.takeLast() }, &ignored);
    // Last, because the id files read above are in this folder.
    m_dir.reset();
}

bool KDelayLink::pinNeighbours(const KNetworkNamespaces& lan, QString* error)
{
    // All addresses are collected first, so that macs.at(j) belongs to computer j in the loops
    // below.
    QStringList macs;
    for (int i = 0; i < lan.count(); ++i) {
        macs << macOf(lan.name(i), error);
        if (macs.last().isEmpty())
            return false;
    }
    for (int i = 0; i < lan.count(); ++i) {
        // One entry for each ordered pair, so 4 computers take 12 commands. "replace" also
        // overwrites an entry that exists, and "permanent" keeps the kernel from expiring it.
        for (int j = 0; j < lan.count(); ++j) {
            if (i != j
                && !KFaultCommand::run(QStringLiteral("ip"),
                    { QStringLiteral("-n"), lan.name(i), QStringLiteral("neigh"),
                        QStringLiteral("replace"), lan.address(j), QStringLiteral("lladdr"),
                        macs.at(j), QStringLiteral("dev"),
                        QString::fromLatin1(KNetworkNamespaces::InterfaceName),
                        QStringLiteral("nud"), QStringLiteral("permanent") },
                    error))
                return false;
        }
    }
    return true;
}
