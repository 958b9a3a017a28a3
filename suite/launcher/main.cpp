// compactlauncher: sends its arguments to the host listening at the socket named by
// CROSSACCOUNTTRANSFER_LAUNCHER_SOCKET as one line {"arguments":[...]} and waits for the
// answer {"ok":true}. Exit code 0 when the host took them, 2 when there is no host to ask
// (the variable is unset, nobody listens), 1 for anything else.

#include "common/klauncherlistener.h"
#include "common/kpeercredentials.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QTextStream>

namespace {

constexpr int kExitTaken = 0;
constexpr int kExitFailed = 1;
constexpr int kExitNoHost = 2;
// Covers connecting and answering together, because sendArguments() starts a single deadline from
// it.
constexpr int kAnswerTimeoutMs = 5000;

QTextStream& err()
{
    // One stream is built on first use and shared by the callers. It buffers, so each message ends
    // with Qt::endl to flush it.
    static QTextStream stream(stderr);
    return stream;
}

QByteArray requestLine(const QStringList& arguments)
{
    // Compact JSON writes a line break inside an argument as an escape, so the '\n' added at the
    // end is the only raw one and marks the end of the request.
    const QJsonObject request { { QStringLiteral("arguments"),
        QJsonArray::fromStringList(arguments) } };
    return QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
}

bool isNoListener(QLocalSocket::LocalSocketError error)
{
    // Either no socket exists under that name or one is there with no process accepting on it.
    // Other errors, such as a timeout, lead to exit code 1.
    return error == QLocalSocket::ServerNotFoundError
        || error == QLocalSocket::ConnectionRefusedError;
}

bool isTaken(const QByteArray& answer)
{
    // Text that does not parse gives a null document, for which isObject() is false. A missing
    // "ok", or one that is not a boolean, such as 1 or "true", counts as a refusal too.
    const QJsonDocument document = QJsonDocument::fromJson(answer.trimmed());
    return document.isObject() && document.object().value(QLatin1String("ok")).toBool();
}

int sendArguments(const QString& socketPath, const QStringList& arguments)
{
    const QDeadlineTimer deadline(kAnswerTimeoutMs);
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(int(deadline.remainingTime()))) {
        err() << "no host at " << socketPath << ": " << socket.errorString() << Qt::endl;
        return isNoListener(socket.error()) ? kExitNoHost : kExitFailed;
    }
    // Whoever answers on the path hears the arguments: only the user's own host may.
    QString who;
    if (!KPeerCredentials::isOwnUser(socket.socketDescriptor(), &who)) {
        err() << "not talking to " << who << " at " << socketPath << Qt::endl;
        return kExitFailed;
    }
    socket.write(requestLine(arguments));
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime()))) {
            err() << "no answer from the host at " << socketPath << Qt::endl;
            return kExitFailed;
        }
    }
    const QByteArray answer = socket.readLine();
    if (!isTaken(answer)) {
        err() << "the host refused the arguments: " << QString::fromUtf8(answer.trimmed())
              << Qt::endl;
        return kExitFailed;
    }
    return kExitTaken;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // The module hands over one start-page text; a lone "--help" is someone asking.
    const QStringList given = QCoreApplication::arguments().mid(1);
    // Compares the whole list: "--help" followed by anything else is passed on to the host.
    if (given == QStringList { QStringLiteral("--help") }
        || given == QStringList { QStringLiteral("-h") }) {
        QTextStream(stdout)
            << "Usage: compactlauncher <argument>...\n"
               "Hands the arguments to the host that started it, through the socket "
               "named by\n"
            << KLauncherListener::environmentVariable()
            << ". Exit code 0 when the host took them, 2 when there is no host, 1 "
               "otherwise.\n";
        return kExitTaken;
    }
    const QString socketPath
        = qEnvironmentVariable(KLauncherListener::environmentVariable().toLatin1().constData());
    // An unset variable and an empty one look the same here.
    if (socketPath.isEmpty()) {
        err() << KLauncherListener::environmentVariable() << " names no host socket" << Qt::endl;
        return kExitNoHost;
    }
    QStringList arguments = QCoreApplication::arguments();
    // Drops the program path. With nothing after it, the request still goes out, with an empty
    // array.
    arguments.removeFirst();
    return sendArguments(socketPath, arguments);
}
