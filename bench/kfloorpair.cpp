/*
 * Runs two relay processes linked to each other, with their identities and sockets in one
 * temporary folder. open() starts B listening, reads the port from its ready line, and starts A
 * with that port and B's device id; the destructor stops both before the folder is removed.
 */
#include "kfloorpair.h"

#include "cloudservice/identity/kserviceidentity.h"
#include "support/kserviceprocess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>

namespace {

constexpr int StartTimeoutMs = 30000;

} // namespace

KFloorPair::KFloorPair(const QString& program)
    : m_program(QDir(QCoreApplication::applicationDirPath()).filePath(program))
    , m_dir(QDir::temp().filePath(program + QStringLiteral("-XXXXXX")))
{ }

KFloorPair::~KFloorPair()
{
    // Each process gets 5 s to end after terminate(), then is killed; the last wait collects it
    // and returns at once if it has already ended.
    for (QProcess* process : { &m_a, &m_b }) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(5000))
            process->kill();
        process->waitForFinished(5000);
    }
}

QString KFloorPair::path(const QString& name) const
{
    return QDir(m_dir.path()).filePath(name);
}

std::vector<qint64> KFloorPair::pids() const
{
    return { m_a.processId(), m_b.processId() };
}

bool KFloorPair::startRelay(QProcess& process, const QString& name, const QStringList& link,
    QByteArray* ready, QString* error)
{
    const QString identity = path(name);
    const QStringList arguments = QStringList { QStringLiteral("--local"),
        path(name + QStringLiteral(".sock")), QStringLiteral("--cert"),
        QDir(identity).filePath(QLatin1String(KServiceIdentity::certificateFileName)),
        QStringLiteral("--key"),
        QDir(identity).filePath(QLatin1String(KServiceIdentity::keyFileName)) }
        + link;
    // Errors go to this process's stderr, so stdout carries the ready line alone.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    KServiceProcess::startTiedToThisProcess(process, m_program, arguments);
    // The ready line; blocking reads, which end as soon as it is written.
    const QDeadlineTimer deadline(StartTimeoutMs);
    // A partial line keeps the loop waiting; a full line, the deadline or the process's end stops
    // it. In the last two cases the line read may be empty, which the check below refuses.
    while (
        !process.canReadLine() && !deadline.hasExpired() && process.state() != QProcess::NotRunning)
        process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    *ready = process.readLine().trimmed();
    if (!ready->startsWith("ready")) {
        *error = m_program + QStringLiteral(" (") + name + QStringLiteral(") did not start");
        return false;
    }
    return true;
}

bool KFloorPair::open(QString* error)
{
    KServiceIdentity a;
    KServiceIdentity b;
    if (!m_dir.isValid() || !a.loadOrCreate(path(QStringLiteral("a")), error)
        || !b.loadOrCreate(path(QStringLiteral("b")), error))
        return false;
    QByteArray ready;
    if (!startRelay(m_b, QStringLiteral("b"), { QStringLiteral("--listen") }, &ready, error))
        return false;
    // From "ready port=40123" the '=' is at index 10, so the text from 11 on, "40123", is passed
    // to A.
    const QByteArray port = ready.mid(ready.indexOf('=') + 1);
    return startRelay(m_a, QStringLiteral("a"),
        { QStringLiteral("--connect"), QString::fromLatin1(port), QStringLiteral("--peer-id"),
            b.deviceId() },
        &ready, error);
}
