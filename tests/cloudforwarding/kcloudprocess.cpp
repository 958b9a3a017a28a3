#include "cloudforwarding/kcloudprocess.h"

#include "support/kserviceprocess.h"
#include "support/waituntil.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>

namespace {

// Generous: CI runs everything under AddressSanitizer on two cores.
constexpr int stopTimeoutMs = 20000;

} // namespace

KCloudProcess::KCloudProcess(QString dataDir, QStringList accounts)
    : m_dataDir(std::move(dataDir))
    , m_accounts(std::move(accounts))
{ }

KCloudProcess::~KCloudProcess()
{
    stop();
}

void KCloudProcess::setNetwork(const QString& netns, const QString& address)
{
    m_netns = netns;
    m_address = address;
}

bool KCloudProcess::start(int timeoutMs)
{
    stop();
    QStringList arguments { QStringLiteral("--listen"), m_address, QStringLiteral("--port"),
        QStringLiteral("0"), QStringLiteral("--data-dir"), m_dataDir, QStringLiteral("--log"),
        QDir(m_dataDir).filePath(QStringLiteral("cloud.log")) };
    for (const QString& account : qAsConst(m_accounts))
        arguments << QStringLiteral("--account") << account;
    QDir().mkpath(m_dataDir);
    m_stdout.clear();
    m_url.clear();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (m_netns.isEmpty()) {
        KServiceProcess::startTiedToThisProcess(
            *m_process, QStringLiteral(CAT_CLOUD_BINARY), arguments);
    } else {
        KServiceProcess::startTiedToThisProcess(*m_process, QStringLiteral("ip"),
            QStringList { QStringLiteral("netns"), QStringLiteral("exec"), m_netns,
                QStringLiteral(CAT_CLOUD_BINARY) }
                + arguments);
    }
    static const QRegularExpression ready(
        QStringLiteral("^ready url=(http://\\S+)$"), QRegularExpression::MultilineOption);
    waitUntil(
        [&] {
            m_stdout += m_process->readAllStandardOutput();
            m_url = ready.match(QString::fromUtf8(m_stdout)).captured(1);
            return !m_url.isEmpty() || m_process->state() == QProcess::NotRunning;
        },
        timeoutMs);
    return !m_url.isEmpty();
}

void KCloudProcess::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(stopTimeoutMs)) {
            m_process->kill();
            m_process->waitForFinished(stopTimeoutMs);
        }
    }
    m_process.reset();
}

quint16 KCloudProcess::port() const
{
    return quint16(QUrl(m_url).port());
}

QString KCloudProcess::log() const
{
    QFile file(QDir(m_dataDir).filePath(QStringLiteral("cloud.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString KCloudProcess::output() const
{
    return QString::fromUtf8(m_stdout);
}
