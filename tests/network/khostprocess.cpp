/*
 * Runs the host binary as a child process for tests and gathers its output. start() ends an
 * earlier run, writes a config file, launches the binary and blocks until its ready line shows up.
 * Output moves from the process into m_output only when collect() runs, which output(),
 * waitForOutput() and stop() see to, so the text outlives the process.
 */
#include "khostprocess.h"

#include "support/kserviceprocess.h"
#include "support/waituntil.h"

#include <QDir>
#include <QFile>

KHostProcess::KHostProcess(QString socketPath, QString workDir)
    : m_socketPath(std::move(socketPath))
    , m_workDir(std::move(workDir))
{ }

KHostProcess::~KHostProcess()
{
    stop();
}

bool KHostProcess::start(const QStringList& extraArguments, int timeoutMs)
{
    stop();
    QDir().mkpath(m_workDir);
    const QString config = QDir(m_workDir).filePath(QStringLiteral("remote-config.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(R"({"items": {"20525": [{"crossAccountTransferSwitch": true,
        "deviceSupportVersion": "{\"linux\":\"1.0.0\"}", "othersDeviceDisplayLimit": 5}]}})");
    file.close();

    // Each run is read on its own: its ready line, its messages.
    m_output.clear();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setWorkingDirectory(m_workDir);
    KServiceProcess::startTiedToThisProcess(*m_process, QStringLiteral(CAT_HOST_BINARY),
        QStringList { config, QStringLiteral("--service"), m_socketPath, QStringLiteral("--log"),
            QDir(m_workDir).filePath(QStringLiteral("host.log")) }
            + extraArguments);
    if (!m_process->waitForStarted(timeoutMs))
        return false;
    // The needle starts with a newline, so the ready line is matched only as a whole line after
    // earlier output.
    return waitForOutput(QStringLiteral("\nrunning\n"), timeoutMs);
}

void KHostProcess::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(30000)) {
            m_process->kill();
            m_process->waitForFinished(30000);
        }
    }
    // Must come before reset(), which discards whatever the process still has buffered.
    collect();
    m_process.reset();
}

bool KHostProcess::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

QString KHostProcess::output() const
{
    collect();
    return QString::fromUtf8(m_output);
}

bool KHostProcess::waitForOutput(const QString& needle, int timeoutMs) const
{
    const QByteArray wanted = needle.toUtf8();
    // An exited host ends the wait early instead of using up the timeout. The second contains()
    // then tells a match from an exit or a timeout.
    return waitUntil(
               [&] {
                   collect();
                   return m_output.contains(wanted) || !isRunning();
               },
               timeoutMs)
        && m_output.contains(wanted);
}

int KHostProcess::exitCode() const
{
    // stop() leaves no process behind, so the code has to be read before calling it.
    return m_process ? m_process->exitCode() : -1;
}

void KHostProcess::collect() const
{
    if (m_process)
        m_output += m_process->readAll();
}
