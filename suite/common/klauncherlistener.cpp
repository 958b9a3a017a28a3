#include "common/klauncherlistener.h"

#include "common/kpeercredentials.h"
#include "common/ksocketfolder.h"
#include "common/kstalesocket.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

namespace {

// The arguments of a request line, or the reason it is refused.
bool readArguments(const QByteArray& line, QStringList* arguments, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        *error = QStringLiteral("notJson");
        return false;
    }
    // A missing key gives an undefined value, which is no array either, so both cases are reported
    // as noArguments.
    const QJsonValue value = document.object().value(QLatin1String("arguments"));
    if (!value.isArray()) {
        *error = QStringLiteral("noArguments");
        return false;
    }
    const QJsonArray array = value.toArray();
    for (const QJsonValue& item : array) {
        if (!item.isString()) {
            *error = QStringLiteral("badArguments");
            return false;
        }
        // Earlier strings stay in the list if a later element is refused; serveLine drops the list
        // in that case.
        arguments->append(item.toString());
    }
    return true;
}

void answer(QLocalSocket* socket, const QJsonObject& object)
{
    // Compact JSON contains no raw line break, so the added newline marks the end of the reply.
    socket->write(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
}

} // namespace

QString KLauncherListener::environmentVariable()
{
    return QStringLiteral("CROSSACCOUNTTRANSFER_LAUNCHER_SOCKET");
}

KLauncherListener::KLauncherListener(QObject* parent)
    : QObject(parent)
{ }

KLauncherListener::~KLauncherListener()
{
    const QSignalBlocker blocker(this);
    close();
}

bool KLauncherListener::listen(const QString& socketPath)
{
    if (m_server) {
        m_error = QStringLiteral("already listening at ") + m_server->fullServerName();
        return false;
    }
    const QString path = QFileInfo(socketPath).absoluteFilePath();
    if (!KSocketFolder::checkFolder(path, &m_error)
        || KStaleSocket::clear(path, &m_error) == KStaleSocket::Outcome::Taken)
        return false;
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        m_error = QStringLiteral("cannot listen at ") + path + QStringLiteral(": ")
            + server->errorString();
        delete server;
        return false;
    }
    // Qt makes the socket 0700; nothing is executed through it.
    if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        m_error = QStringLiteral("cannot restrict the socket ") + path;
        delete server;
        return false;
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &KLauncherListener::onNewConnection);
    m_error.clear();
    return true;
}

bool KLauncherListener::isListening() const
{
    return m_server && m_server->isListening();
}

QString KLauncherListener::socketPath() const
{
    return m_server ? m_server->fullServerName() : QString();
}

void KLauncherListener::close()
{
    if (!m_server)
        return;
    // QLocalServer removes the socket file as it closes.
    delete m_server;
    m_server = nullptr;
}

void KLauncherListener::onNewConnection()
{
    while (m_server && m_server->hasPendingConnections()) {
        QLocalSocket* socket = m_server->nextPendingConnection();
        // The connections are the server's children: they go when it is closed.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A command line runs as this user: nobody else hands one over, nor hears an answer.
        QString who;
        if (!KPeerCredentials::isOwnUser(socket->socketDescriptor(), &who)) {
            qWarning().noquote() << QStringLiteral("launcher: refused a client of") << who;
            socket->abort();
            socket->deleteLater();
            continue;
        }
        if (connectionCount() > maxConnections) {
            refuse(socket, QStringLiteral("busy"));
            continue;
        }
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, socket,
            [this, socket] { refuse(socket, QStringLiteral("timeout")); });
        idle->start(idleTimeoutMs);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadable(socket); });
        onReadable(socket);
    }
}

void KLauncherListener::onReadable(QLocalSocket* socket)
{
    // A receiver of launched may close the listener, and its connections with it.
    const QPointer<QLocalSocket> guard(socket);
    // A refused connection reads nothing more, whatever is still buffered.
    while (guard && socket->state() == QLocalSocket::ConnectedState && socket->canReadLine()) {
        // QIODevice::readLine keeps one byte of its limit for a terminating zero.
        const QByteArray line = socket->readLine(maxLineBytes + 1);
        // canReadLine promised a newline, so a line without one was cut off at the limit. A line
        // of exactly 65536 bytes with its newline still passes.
        if (!line.endsWith('\n')) {
            refuse(socket, QStringLiteral("tooLong"));
            return;
        }
        serveLine(socket, line);
    }
    // No full line is buffered here, so 65536 bytes without a newline can only become a line that
    // is too long. Refusing now keeps the buffer from growing further.
    if (guard && socket->state() == QLocalSocket::ConnectedState
        && socket->bytesAvailable() >= maxLineBytes)
        refuse(socket, QStringLiteral("tooLong"));
}

void KLauncherListener::serveLine(QLocalSocket* socket, const QByteArray& line)
{
    QStringList arguments;
    QString error;
    if (!readArguments(line, &arguments, &error)) {
        refuse(socket, error);
        return;
    }
    // Only a complete valid request restarts the time limit; single bytes trickling in do not.
    if (auto* idle = socket->findChild<QTimer*>())
        idle->start(idleTimeoutMs);
    // Answered before the signal, since a receiver may close the listener and delete this socket
    // with it.
    answer(socket, QJsonObject { { QStringLiteral("ok"), true } });
    emit launched(arguments);
}

void KLauncherListener::refuse(QLocalSocket* socket, const QString& why)
{
    // Drops the readyRead connection to the listener. The deleteLater connection has the socket
    // itself as receiver, so it stays and still frees the socket.
    socket->disconnect(this);
    if (auto* idle = socket->findChild<QTimer*>())
        idle->stop();
    answer(
        socket, QJsonObject { { QStringLiteral("ok"), false }, { QStringLiteral("error"), why } });
    // Whatever is buffered is sent before the connection closes.
    socket->disconnectFromServer();
}

int KLauncherListener::connectionCount() const
{
    return m_server
        ? m_server->findChildren<QLocalSocket*>(QString(), Qt::FindDirectChildrenOnly).size()
        : 0;
}
