#include "cloudforwarding/kscriptedcloud.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

KScriptedCloud::KScriptedCloud(QByteArray answer, bool closeAfter)
    : m_answer(std::move(answer))
    , m_closeAfter(closeAfter)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &KScriptedCloud::onNewConnection);
}

KScriptedCloud::~KScriptedCloud()
{
    for (Connection& connection : m_connections)
        connection.socket->disconnect(this);
}

bool KScriptedCloud::listen()
{
    return m_server->listen(QHostAddress::LocalHost, 0);
}

QString KScriptedCloud::url() const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(m_server->serverPort());
}

QByteArray KScriptedCloud::received() const
{
    QByteArray all;
    for (const Connection& connection : m_connections)
        all += connection.bytes;
    return all;
}

QByteArray KScriptedCloud::httpAnswer(int status, const QByteArray& body)
{
    return QByteArrayLiteral("HTTP/1.1 ") + QByteArray::number(status)
        + QByteArrayLiteral(" X\r\nContent-Type: application/json\r\nContent-Length: ")
        + QByteArray::number(body.size()) + QByteArrayLiteral("\r\n\r\n") + body;
}

void KScriptedCloud::onNewConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        const std::size_t index = m_connections.size();
        m_connections.push_back({ socket, {} });
        connect(socket, &QTcpSocket::readyRead, this, [this, index] { onReadable(index); });
        onReadable(index);
    }
}

void KScriptedCloud::onReadable(std::size_t index)
{
    Connection& connection = m_connections[index];
    connection.bytes += connection.socket->readAll();
    if (connection.answered || m_answer.isEmpty() || !isWholeRequest(connection.bytes))
        return;
    connection.answered = true;
    connection.socket->write(m_answer);
    if (m_closeAfter)
        connection.socket->disconnectFromHost();
}

bool KScriptedCloud::isWholeRequest(const QByteArray& bytes)
{
    const int headEnd = bytes.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    static const QRegularExpression length(QStringLiteral("\r\ncontent-length: *(\\d+)\r\n"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match
        = length.match(QString::fromLatin1(bytes.left(headEnd + 2)));
    const int bodyBytes = match.hasMatch() ? match.captured(1).toInt() : 0;
    return bytes.size() >= headEnd + 4 + bodyBytes;
}
