/*
 * Drives the demo host over a local socket with blocking calls, one JSON line out and one back. A
 * caller connects first; state, eval, screenshot and command then all go through call, which
 * writes the line and waits for the answer. Received bytes gather in a buffer that outlasts a
 * single read, so commands must run strictly one after another: answers carry nothing that ties
 * them to a request.
 */
#include "kdemocontrol.h"

#include "common/kpeercredentials.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QThread>

namespace {

// An answer is one line; a host that talks more than this is not one of ours.
constexpr int kMaxAnswerBytes = 64 << 20;

// Has the same shape as the host's own refusals, so callers test "ok" and read "error" alike for
// local and remote failures.
QJsonObject failure(const QString& why)
{
    return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), why } };
}

} // namespace

KDemoControl::KDemoControl(QString socketPath)
    : m_socketPath(std::move(socketPath))
{ }

bool KDemoControl::connectToHost(int timeoutMs, QString* error)
{
    QDeadlineTimer deadline(timeoutMs);
    while (true) {
        // Each try starts from an unconnected socket, whatever the last one left behind.
        m_socket.abort();
        m_socket.connectToServer(m_socketPath);
        if (m_socket.waitForConnected(1000)) {
            // Commands carry passwords: only the user's own host may hear them.
            QString who;
            if (KPeerCredentials::isOwnUser(m_socket.socketDescriptor(), &who))
                return true;
            // Once dropped, isConnected is false and call refuses to write to this peer. There is
            // no retry, unlike when nobody answers.
            m_socket.abort();
            if (error)
                *error = QStringLiteral("not talking to %1 at %2").arg(who, m_socketPath);
            return false;
        }
        // Checked after the attempt, so even a zero time-out tries once, and the last try may
        // overrun the limit by about a second.
        if (deadline.hasExpired())
            break;
        QThread::msleep(100);
    }
    if (error)
        *error = QStringLiteral("no demo host answers on %1: %2")
                     .arg(m_socketPath, m_socket.errorString());
    return false;
}

bool KDemoControl::isConnected() const
{
    return m_socket.state() == QLocalSocket::ConnectedState;
}

QJsonObject KDemoControl::call(const QJsonObject& command, int timeoutMs)
{
    if (!isConnected())
        return failure(QStringLiteral("not connected"));
    // Compact JSON escapes line breaks inside strings, so the added one is the only one and ends
    // the command. Writing and reading each get the full timeoutMs, so a call can take about twice
    // that.
    m_socket.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    if (!m_socket.waitForBytesWritten(timeoutMs))
        return failure(QStringLiteral("the command was not taken: ") + m_socket.errorString());
    QByteArray line;
    if (!readLine(&line, timeoutMs)) {
        // The answer may still come, and would be read as the next command's: start afresh.
        reconnect();
        return failure(QStringLiteral("no answer within %1 ms").arg(timeoutMs));
    }
    QJsonParseError parseError {};
    const QJsonDocument answer = QJsonDocument::fromJson(line, &parseError);
    if (!answer.isObject())
        return failure(QStringLiteral("the answer does not read: ") + parseError.errorString());
    return answer.object();
}

void KDemoControl::reconnect()
{
    m_socket.abort();
    // Part of a late answer left here would be glued to the front of the next one.
    m_buffer.clear();
    m_socket.connectToServer(m_socketPath);
    m_socket.waitForConnected(1000);
}

bool KDemoControl::readLine(QByteArray* line, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (true) {
        // The buffer is searched before the limits are tested, so a line that has already arrived
        // is returned even if the host has since gone.
        const int end = m_buffer.indexOf('\n');
        if (end >= 0) {
            *line = m_buffer.left(end);
            // The line break goes too, and later bytes stay: with {"ok":true} and a break, end is
            // 11 and 12 bytes are removed.
            m_buffer.remove(0, end + 1);
            return true;
        }
        if (m_buffer.size() > kMaxAnswerBytes || deadline.hasExpired() || !isConnected())
            return false;
        // The time may run out just after the test above, hence at least 1 ms.
        if (m_socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            m_buffer += m_socket.readAll();
    }
}

QJsonObject KDemoControl::state()
{
    return call({ { QStringLiteral("cmd"), QStringLiteral("state") } });
}

QJsonValue KDemoControl::eval(const QString& window, const QString& script, QString* error)
{
    const QJsonObject answer = call({ { QStringLiteral("cmd"), QStringLiteral("eval") },
        { QStringLiteral("window"), window }, { QStringLiteral("script"), script } });
    if (!answer.value(QLatin1String("ok")).toBool()) {
        if (error)
            *error = answer.value(QLatin1String("error")).toString();
        // Undefined differs from a script's null, which arrives as a JSON null.
        return QJsonValue(QJsonValue::Undefined);
    }
    return answer.value(QLatin1String("value"));
}

bool KDemoControl::screenshot(const QString& path, QString* error)
{
    return command({ { QStringLiteral("cmd"), QStringLiteral("screenshot") },
                       { QStringLiteral("path"), path } },
        error);
}

bool KDemoControl::command(const QJsonObject& command, QString* error)
{
    const QJsonObject answer = call(command);
    const bool ok = answer.value(QLatin1String("ok")).toBool();
    // On success error is left untouched, so its old content says nothing; go by the returned
    // value.
    if (!ok && error)
        *error = answer.value(QLatin1String("error")).toString();
    return ok;
}
