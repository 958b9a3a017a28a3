/*
 * Runs one program through QProcess and gathers what it prints. Output is pulled, not pushed:
 * collect() moves what has arrived into two buffers, and waitForLine(), output() and stop() call
 * it before they rely on them. The buffers outlive the process, so output() still works after
 * stop(), until the next start() clears them.
 */
#include "kprogramprocess.h"

#include "support/kserviceprocess.h"
#include "support/waituntil.h"

#include <QRegularExpression>

KProgramProcess::KProgramProcess(QString name)
    : m_name(std::move(name))
{ }

KProgramProcess::~KProgramProcess()
{
    stop();
}

void KProgramProcess::start(const QString& netns, const QString& program,
    const QStringList& arguments, const QProcessEnvironment& environment)
{
    // Ends an earlier run first, because stop() adds that run's last output to the buffers cleared
    // below.
    stop();
    m_stdout.clear();
    m_stderr.clear();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(environment);
    if (netns.isEmpty()) {
        KServiceProcess::startTiedToThisProcess(*m_process, program, arguments);
        return;
    }
    // The ip tool replaces itself with the program, so signals sent to this process reach the
    // program.
    KServiceProcess::startTiedToThisProcess(*m_process, QStringLiteral("ip"),
        QStringList { QStringLiteral("netns"), QStringLiteral("exec"), netns, program }
            + arguments);
}

void KProgramProcess::collect() const
{
    if (!m_process)
        return;
    m_stdout += m_process->readAllStandardOutput();
    m_stderr += m_process->readAllStandardError();
}

// Matches against everything printed since start(), so a line that came before the call is found
// as well. The multiline option lets ^ and $ match at each line.
QRegularExpressionMatch KProgramProcess::waitForLine(const QString& pattern, int timeoutMs)
{
    const QRegularExpression expression(pattern, QRegularExpression::MultilineOption);
    QRegularExpressionMatch match;
    waitUntil(
        [&] {
            collect();
            match = expression.match(QString::fromUtf8(m_stdout));
            return match.hasMatch() || !isRunning();
        },
        timeoutMs);
    // One more look, for output that arrived just before the program ended.
    collect();
    return expression.match(QString::fromUtf8(m_stdout));
}

bool KProgramProcess::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

void KProgramProcess::stop()
{
    if (!m_process)
        return;
    if (isRunning()) {
        m_process->terminate();
        if (!m_process->waitForFinished(10000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    // Must come before the reset, which would drop output not yet read.
    collect();
    m_process.reset();
}

QString KProgramProcess::output() const
{
    collect();
    return QStringLiteral("--- %1: stdout\n%2\n--- %1: stderr\n%3")
        .arg(m_name, QString::fromUtf8(m_stdout), QString::fromUtf8(m_stderr));
}
