/*
 * Controls a campaign host program from a test and collects what it prints. Output is pulled, not
 * signalled: each query calls collect(), which moves new bytes from the process into m_lines.
 * Those lines outlive the process object, so start() can follow kill() and the counts go on.
 */
#include "kfaulthostprocess.h"

#include "support/kserviceprocess.h"
#include "support/waituntil.h"

#include <csignal>
#include <sys/types.h>

KFaultHostProcess::KFaultHostProcess(QStringList arguments)
    : m_arguments(std::move(arguments))
{ }

KFaultHostProcess::~KFaultHostProcess()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        resume();
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

bool KFaultHostProcess::start()
{
    m_process = std::make_unique<QProcess>();
    KServiceProcess::startTiedToThisProcess(
        *m_process, QStringLiteral(CAT_FAULT_HOST_BINARY), m_arguments);
    return m_process->waitForStarted(10000);
}

void KFaultHostProcess::stop(int timeoutMs)
{
    if (!isRunning())
        return;
    command("stop");
    // Closing stdin is a second stop signal, since the sender treats end of input as "stop". A
    // receiver reads no stdin, so it is killed once timeoutMs has passed.
    m_process->closeWriteChannel();
    if (!waitUntil([this] { return !isRunning(); }, timeoutMs)) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    collect();
}

void KFaultHostProcess::kill()
{
    if (!isRunning())
        return;
    m_process->kill();
    m_process->waitForFinished(5000);
    collect();
}

void KFaultHostProcess::pause()
{
    if (isRunning())
        ::kill(pid_t(m_process->processId()), SIGSTOP);
}

void KFaultHostProcess::resume()
{
    if (isRunning())
        ::kill(pid_t(m_process->processId()), SIGCONT);
}

void KFaultHostProcess::command(const QByteArray& line)
{
    if (isRunning()) {
        m_process->write(line + '\n');
        // Pushes the bytes out now, without needing an event loop in the test.
        m_process->waitForBytesWritten(1000);
    }
}

bool KFaultHostProcess::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

void KFaultHostProcess::collect() const
{
    if (!m_process)
        return;
    m_stderr += m_process->readAllStandardError();
    m_partial += m_process->readAllStandardOutput();
    // Only whole lines are taken; the rest waits in m_partial. Decoding after the split keeps a
    // multi-byte character whole when two reads divide it.
    for (int end = m_partial.indexOf('\n'); end >= 0; end = m_partial.indexOf('\n')) {
        m_lines.append(QString::fromUtf8(m_partial.left(end)));
        m_partial.remove(0, end + 1);
    }
}

QStringList KFaultHostProcess::lines() const
{
    collect();
    return m_lines;
}

int KFaultHostProcess::countLines(const QString& prefix) const
{
    collect();
    int count = 0;
    for (const QString& line : qAsConst(m_lines))
        count += line.startsWith(prefix) ? 1 : 0;
    return count;
}

bool KFaultHostProcess::waitForLines(const QString& prefix, int count, int timeoutMs) const
{
    // The count includes lines of earlier runs. To wait for a new line after a restart, ask for
    // one more than countLines() gave before it.
    return waitUntil([&] { return countLines(prefix) >= count; }, timeoutMs);
}

QString KFaultHostProcess::errors() const
{
    collect();
    return QString::fromUtf8(m_stderr.right(4000));
}
