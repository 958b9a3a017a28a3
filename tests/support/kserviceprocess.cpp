/*
 * Runs a service binary as a child process and turns its output into state a test can query.
 * start() builds the command line from the options, launches the child and polls until the ready
 * line on stdout has given the device id and peer port. log() and waitForLog() read stderr, which
 * keeps growing across restarts. Both stop() and kill() end in finish(), which drains the pipes
 * before it drops the QProcess, so the log stays readable afterwards.
 */
#include "support/kserviceprocess.h"

#include "support/waituntil.h"

#include <QDir>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QUdpSocket>

namespace {

// Stops are generous: CI runs the service under AddressSanitizer on two cores.
constexpr int stopTimeoutMs = 20000;

} // namespace

KServiceProcess::KServiceProcess(Options options)
    : m_options(std::move(options))
{ }

KServiceProcess::~KServiceProcess()
{
    // This can block for up to stopTimeoutMs after SIGTERM and as long again after SIGKILL.
    stop();
}

QString KServiceProcess::socketPath() const
{
    if (!m_options.socketPath.isEmpty())
        return m_options.socketPath;
    return QDir(m_options.dataDir).filePath(QStringLiteral("cloud.sock"));
}

QStringList KServiceProcess::arguments() const
{
    QStringList args { QStringLiteral("--socket"), socketPath(), QStringLiteral("--data-dir"),
        m_options.dataDir, QStringLiteral("--discovery"),
        m_options.discovery ? QStringLiteral("on") : QStringLiteral("off") };
    // The name travels only with an id: when userId is empty, a userName that was set is left out
    // too.
    if (!m_options.userId.isEmpty())
        args << QStringLiteral("--user-id") << m_options.userId << QStringLiteral("--user-name")
             << m_options.userName;
    if (!m_options.deviceName.isEmpty())
        args << QStringLiteral("--device-name") << m_options.deviceName;
    if (m_options.multicastPort != 0)
        args << QStringLiteral("--multicast-port") << QString::number(m_options.multicastPort);
    if (!m_options.interfaceName.isEmpty())
        args << QStringLiteral("--interface") << m_options.interfaceName;
    if (!m_options.peerAddress.isEmpty())
        args << QStringLiteral("--peer-address") << m_options.peerAddress;
    if (m_options.allowUnvouched)
        args << QStringLiteral("--allow-unvouched");
    return args + m_options.extraArgs;
}

void KServiceProcess::startTiedToThisProcess(
    QProcess& process, const QString& program, const QStringList& arguments)
{
    // A test that crashes runs no destructor: without this its services would outlive it, and
    // CTest, which waits for everyone holding the test's output to let go, would wait with them.
    // setpriv asks the kernel to kill the child when this process is gone; it and "ip netns
    // exec" replace themselves with the program, so the request stays with it.
    static const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    // Where setpriv is not installed the program still starts, but without the tie to this
    // process.
    if (setpriv.isEmpty()) {
        process.start(program, arguments);
        return;
    }
    process.start(setpriv,
        QStringList {
            QStringLiteral("--pdeathsig"), QStringLiteral("KILL"), QStringLiteral("--"), program }
            + arguments);
}

bool KServiceProcess::start(int timeoutMs)
{
    stop();
    QDir().mkpath(m_options.dataDir);
    m_deviceId.clear();
    m_peerPort = 0;
    // Cleared after stop(), which appends the old child's last output: a ready line left over from
    // the previous run would match at once and give the old port. m_stderr is kept on purpose, as
    // log() spans restarts.
    m_stdout.clear();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    const QString binary = QStringLiteral(CAT_SERVICE_BINARY);
    if (m_options.netns.isEmpty()) {
        startTiedToThisProcess(*m_process, binary, arguments());
    } else {
        startTiedToThisProcess(*m_process, QStringLiteral("ip"),
            QStringList { QStringLiteral("netns"), QStringLiteral("exec"), m_options.netns, binary }
                + arguments());
    }
    const bool ready = waitUntil(
        [this] {
            collect();
            return readReadyLine() || m_process->state() == QProcess::NotRunning;
        },
        timeoutMs);
    // An exit of the child also ends the wait with ready true, so only a device id proves that the
    // ready line came. The pattern asks for at least one hex digit, so a match cannot leave the id
    // empty.
    if (ready && !m_deviceId.isEmpty())
        return true;
    kill();
    return false;
}

void KServiceProcess::collect() const
{
    if (!m_process)
        return;
    // Reading empties QProcess's own buffers, so the text must be appended here. The arrays are
    // mutable to let const readers such as log() collect first.
    m_stdout += m_process->readAllStandardOutput();
    m_stderr += m_process->readAllStandardError();
}

bool KServiceProcess::readReadyLine()
{
    // Multiline mode lets ^ and $ match at each line, so other output may come before the ready
    // line. "ready socket=/tmp/d/cloud.sock device=0a1f peer-port=7000" gives the id 0a1f and the
    // port 7000.
    static const QRegularExpression pattern(
        QStringLiteral("^ready socket=(.*) device=([0-9a-f]+) peer-port=(\\d+)$"),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(m_stdout));
    if (!match.hasMatch())
        return false;
    m_deviceId = match.captured(2);
    m_peerPort = quint16(match.captured(3).toUInt());
    return true;
}

void KServiceProcess::finish(int timeoutMs)
{
    if (!m_process)
        return;
    // The state is checked first because waitForFinished() also returns false for a process that
    // has already ended.
    if (m_process->state() != QProcess::NotRunning && !m_process->waitForFinished(timeoutMs)) {
        m_process->kill();
        m_process->waitForFinished(stopTimeoutMs);
    }
    // The last output still sits in the QProcess and would be lost with it.
    collect();
    m_process.reset();
}

void KServiceProcess::stop()
{
    if (m_process && m_process->state() != QProcess::NotRunning)
        m_process->terminate();
    finish(stopTimeoutMs);
}

void KServiceProcess::kill()
{
    if (m_process && m_process->state() != QProcess::NotRunning)
        m_process->kill();
    finish(stopTimeoutMs);
}

bool KServiceProcess::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

QString KServiceProcess::log() const
{
    collect();
    // The whole buffer is decoded each time, so a UTF-8 character split between two reads still
    // comes out right.
    return QString::fromUtf8(m_stderr);
}

bool KServiceProcess::waitForLog(const QString& needle, int timeoutMs)
{
    // The search covers earlier runs too: text logged before a restart matches at once.
    return waitUntil([&] { return log().contains(needle); }, timeoutMs);
}

quint16 KServiceProcess::uniquePort()
{
    static QSet<quint16> handedOut;
    // The system hands out a free ephemeral port; other test processes get others.
    for (int attempt = 0; attempt < 64; ++attempt) {
        // The socket closes at the end of each round, so the port is free again for the caller to
        // bind.
        QUdpSocket socket;
        if (!socket.bind(QHostAddress(QHostAddress::AnyIPv4), 0))
            continue;
        const quint16 port = socket.localPort();
        if (port != 0 && !handedOut.contains(port)) {
            handedOut.insert(port);
            return port;
        }
    }
    // The fallback after 64 rounds lies between 40000 and 59999: process id 123456 gives 40000 +
    // 3456 = 43456.
    return quint16(40000 + (QCoreApplication::applicationPid() % 20000));
}
