/*
 * Runs the server as a child process: start launches it, collects its stdout until a line end or
 * exit and takes the URL from the ready line, and the destructor ends the process.
 */
#include "cloudserverprocess.h"

#include "support/kserviceprocess.h"
#include "support/waituntil.h"

CloudServerProcess::~CloudServerProcess()
{
    if (!m_process)
        return;
    m_process->terminate();
    // Asks the process to end first and kills it after ten seconds; the last wait lets QProcess
    // register the exit before it is destroyed.
    if (!m_process->waitForFinished(10000))
        m_process->kill();
    m_process->waitForFinished(5000);
}

bool CloudServerProcess::start(const QStringList& accounts, int timeoutMs)
{
    if (!m_dataDir.isValid())
        return false;
    // With port 0 the number is not known beforehand, so callers take the address from url() once
    // start has returned true.
    QStringList arguments { QStringLiteral("--port"), QStringLiteral("0"),
        QStringLiteral("--data-dir"), m_dataDir.path() };
    for (const QString& account : accounts)
        arguments << QStringLiteral("--account") << account;
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    KServiceProcess::startTiedToThisProcess(
        *m_process, QStringLiteral(CAT_CLOUD_BINARY), arguments);
    const QByteArray marker = "ready url=";
    waitUntil(
        [this, &marker] {
            m_stdout += m_process->readAllStandardOutput();
            return m_stdout.contains('\n') || m_process->state() == QProcess::NotRunning;
        },
        timeoutMs);
    const int at = m_stdout.indexOf(marker);
    if (at < 0)
        return false;
    const int end = m_stdout.indexOf('\n', at);
    m_url = QUrl(QString::fromUtf8(m_stdout.mid(at + marker.size(), end - at - marker.size())));
    return m_url.isValid() && !m_url.host().isEmpty();
}

QString CloudServerProcess::errors() const
{
    return m_process ? QString::fromUtf8(m_process->readAllStandardError()) : QString();
}
