/*
 * Answers page requests over plain TCP from a table of paths. Each connection is watched until the
 * head of its request is complete; then the path and head are recorded, requestArrived is emitted,
 * and a 404, 302 or 200 reply is written before the connection closes. The public list of paths
 * and the private list of heads grow together, so the same index means the same request in both,
 * which headerValues depends on.
 */
#include "loopbackserver.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>

LoopbackServer::LoopbackServer(QObject* parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackServer::onConnection);
    // No port is given, so the system picks a free one, which port() reads back.
    m_server.listen(QHostAddress::LocalHost);
}

LoopbackServer::~LoopbackServer() = default;

QString LoopbackServer::url(const QString& path, const QString& host) const
{
    // The path is filled in last, so an escape such as %20 in it cannot be taken for a place
    // marker by a later arg.
    return QStringLiteral("http://%1:%2%3").arg(host).arg(port()).arg(path);
}

void LoopbackServer::serve(const QString& path, const QByteArray& type, const QByteArray& body)
{
    // A second answer for the same path replaces the first. The key must be the percent-encoded
    // path without a query, since that is what onReadable looks up.
    m_answers.insert(path, Answer { type, body, {} });
}

void LoopbackServer::redirect(const QString& path, const QString& location)
{
    m_answers.insert(path, Answer { {}, {}, location.toUtf8() });
}

QList<QByteArray> LoopbackServer::headerValues(const QString& path, const QByteArray& name) const
{
    QList<QByteArray> values;
    // `requested` is public and a test may change it, so both sizes bound the index.
    for (int i = 0; i < requested.size() && i < m_heads.size(); ++i) {
        if (requested.at(i) != path)
            continue;
        QByteArray value;
        const QList<QByteArray> lines = m_heads.at(i).split('\n');
        for (const QByteArray& line : lines) {
            const int colon = line.indexOf(':');
            // Splitting at the line feed leaves a carriage return on each line, which trimmed
            // removes. If a header is repeated, the last one wins.
            if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
                value = line.mid(colon + 1).trimmed();
        }
        values.append(value);
    }
    return values;
}

void LoopbackServer::onConnection()
{
    // One signal may stand for several waiting connections, so they are taken until none is left.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void LoopbackServer::onReadable(QTcpSocket* socket)
{
    // Requests are answered once their head is complete; bodies are not read.
    const QByteArray head = socket->peek(socket->bytesAvailable());
    // The bytes are only peeked at, so a head that arrives in pieces is seen from its start each
    // time. The property stops a second answer when more bytes follow the head.
    if (!head.contains("\r\n\r\n") || socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);
    const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
    // For "GET /a%20b?x=1 HTTP/1.1" the path is "/a%20b": the query goes, the escapes stay.
    const QString path = words.size() > 1
        ? QUrl(QString::fromLatin1(words.at(1))).path(QUrl::FullyEncoded)
        : QString();
    requested.append(path);
    m_heads.append(head.left(head.indexOf("\r\n\r\n")));
    // Emitted after both lists have grown, so a directly connected slot can call headerValues, and
    // before the lookup, so it can still register the answer.
    emit requestArrived(path);

    QByteArray reply;
    const auto found = m_answers.constFind(path);
    if (found == m_answers.constEnd()) {
        reply = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n";
    } else if (!found->location.isEmpty()) {
        reply = "HTTP/1.0 302 Found\r\nLocation: " + found->location + "\r\nContent-Length: 0\r\n";
    } else {
        reply = "HTTP/1.0 200 OK\r\nContent-Type: " + found->type
            + "\r\nContent-Length: " + QByteArray::number(found->body.size()) + "\r\n";
    }
    if (m_crossOrigin)
        reply
            += "Access-Control-Allow-Origin: *\r\nAccess-Control-Allow-Headers: Authorization\r\n";
    reply += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    if (found != m_answers.constEnd())
        reply += found->body;
    socket->write(reply);
    // Closes only after the pending reply has been written; the disconnected signal then deletes
    // the socket.
    socket->disconnectFromHost();
}
