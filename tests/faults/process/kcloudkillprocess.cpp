/*
 * Runs the cloud server as a child process that can be killed and started again on the same port
 * and data directory. The constructor picks the port, start() waits for the ready line, and kill()
 * gathers the remaining output.
 */
#include "kcloudkillprocess.h"

#include "support/kserviceprocess.h"
#include "support/waituntil.h"

#include <QDir>
#include <QTcpServer>

KCloudKillProcess::KCloudKillProcess(QString dataDir, QString account)
    : m_dataDir(std::move(dataDir))
    , m_account(std::move(account))
{
    // A free port now, kept for every run.
    QTcpServer probe;
    // Port 0 lets the system choose; the probe closes when the constructor returns, which frees
    // the number for the server.
    if (probe.listen(QHostAddress::LocalHost, 0))
        m_port = probe.serverPort();
}

KCloudKillProcess::~KCloudKillProcess()
{
    kill();
}

QString KCloudKillProcess::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

bool KCloudKillProcess::start(int timeoutMs)
{
    kill();
    QDir().mkpath(m_dataDir);
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    KServiceProcess::startTiedToThisProcess(*m_process, QStringLiteral(CAT_CLOUD_BINARY),
        QStringList { QStringLiteral("--listen"), QStringLiteral("127.0.0.1"),
            QStringLiteral("--port"), QString::number(m_port), QStringLiteral("--data-dir"),
            m_dataDir, QStringLiteral("--account"), m_account });
    // Kept apart from m_output, where an earlier run's ready line would match at once.
    QByteArray run;
    const bool ready = waitUntil(
        [&] {
            run += m_process->readAll();
            return run.contains("ready url=") || m_process->state() == QProcess::NotRunning;
        },
        timeoutMs);
    m_output += run;
    // The wait also ends when the process exits, so the text is checked again.
    return ready && run.contains("ready url=");
}

void KCloudKillProcess::kill()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(10000);
    }
    m_output += m_process->readAll();
    m_process.reset();
}
