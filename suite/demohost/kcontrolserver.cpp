#include "demohost/kcontrolserver.h"

#include "common/kpeercredentials.h"
#include "common/ksocketfolder.h"
#include "common/kstalesocket.h"
#include "zavlite/kxloggerlite.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QList>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <memory>

struct KControlServer::Connection
{
    QByteArray buffer;
    QList<QByteArray> lines;
    // A command has not answered yet.
    bool busy = false;
    // runNext is on the stack: answers given at once do not recurse into it.
    bool running = false;
};

KControlServer::KControlServer(QObject* parent)
    : QObject(parent)
    , m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &KControlServer::onNewConnection);
}

KControlServer::~KControlServer()
{
    qDeleteAll(m_connections);
}

bool KControlServer::listen(const QString& path, QString* error)
{
    // A live host's socket stays where it is: removing it would cut that host off.
    QString taken;
    if (!KSocketFolder::prepare(path, error))
        return false;
    if (KStaleSocket::clear(path, &taken) == KStaleSocket::Outcome::Taken) {
        if (error)
            *error = taken;
        return false;
    }
    if (!m_server->listen(path)) {
        if (error)
            *error = m_server->errorString();
        return false;
    }
    // The socket options make it owner-only on creation; this holds also where they do not.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    m_path = path;
    return true;
}

void KControlServer::addCommand(const QString& name, Command command)
{
    m_commands.insert(name, std::move(command));
}

QJsonObject KControlServer::failure(const QString& why)
{
    return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), why } };
}

void KControlServer::onNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // The commands drive this host as its user would: nobody else may give them.
        QString who;
        if (!KPeerCredentials::isOwnUser(socket->socketDescriptor(), &who)) {
            KxLoggerLite::writeInfo(L"demohost.control",
                QStringLiteral("refused a control client of %1").arg(who).toStdWString());
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_connections.insert(socket, new Connection);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadable(socket); });
        // The socket goes on a later turn of the event loop: this can run inside its write.
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            delete m_connections.take(socket);
            socket->deleteLater();
        });
    }
}

void KControlServer::onReadable(QLocalSocket* socket)
{
    Connection* connection = m_connections.value(socket);
    if (!connection)
        return;
    connection->buffer += socket->readAll();
    int newline;
    while ((newline = connection->buffer.indexOf('\n')) >= 0) {
        if (newline > maxLineBytes)
            break;
        connection->lines.append(connection->buffer.left(newline));
        connection->buffer.remove(0, newline + 1);
    }
    const int pendingNewline = connection->buffer.indexOf('\n');
    const bool overlong = pendingNewline > maxLineBytes
        || (pendingNewline < 0 && connection->buffer.size() > maxLineBytes);
    // A client that does not wait for its answers is not served without bound either.
    if (overlong || connection->lines.size() > maxQueuedLines) {
        connection->buffer.clear();
        connection->lines.clear();
        socket->disconnectFromServer();
        return;
    }
    runNext(socket);
}

void KControlServer::runNext(QLocalSocket* socket)
{
    Connection* connection = m_connections.value(socket);
    if (!connection || connection->running)
        return;
    connection->running = true;
    while (connection && !connection->busy && !connection->lines.isEmpty()) {
        connection->busy = true;
        dispatch(socket, connection->lines.takeFirst());
        // An answer's write can drop the connection (the socket itself is deleted later).
        connection = m_connections.value(socket);
    }
    if (connection)
        connection->running = false;
}

void KControlServer::dispatch(QLocalSocket* socket, const QByteArray& line)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return answer(socket, failure(QStringLiteral("badJson")));
    const QJsonObject request = document.object();
    const QString name = request.value(QLatin1String("cmd")).toString();
    const auto command = m_commands.constFind(name);
    if (command == m_commands.constEnd())
        return answer(socket, failure(QStringLiteral("unknownCommand")));
    auto answered = std::make_shared<bool>(false);
    QPointer<QLocalSocket> guarded(socket);
    QPointer<KControlServer> self(this);
    (*command)(request, [self, guarded, answered](const QJsonObject& reply) {
        if (*answered || !self || !guarded)
            return;
        *answered = true;
        self->answer(guarded, reply);
    });
}

void KControlServer::answer(QLocalSocket* socket, const QJsonObject& answer)
{
    if (!m_connections.contains(socket))
        return;
    // Writing to a client that has gone emits disconnected at once, whose handler forgets the
    // connection: it is looked up again after every call that can emit.
    const QPointer<QLocalSocket> guarded(socket);
    socket->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
    if (guarded && m_connections.contains(socket))
        socket->flush();
    Connection* connection = guarded ? m_connections.value(socket) : nullptr;
    if (!connection)
        return;
    connection->busy = false;
    runNext(socket);
}
