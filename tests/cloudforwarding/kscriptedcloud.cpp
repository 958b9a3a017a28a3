#include "cloudforwarding/kscriptedcloud.h"

#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

namespace {

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Its connections are TLS sockets already encrypting when they are handed out.
class TlsServer : public QTcpServer
{
public:
    TlsServer(QSslCertificate certificate, QSslKey key, QObject* parent)
        : QTcpServer(parent)
        , m_certificate(std::move(certificate))
        , m_key(std::move(key))
    { }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setLocalCertificate(m_certificate);
        socket->setPrivateKey(m_key);
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        addPendingConnection(socket);
        socket->startServerEncryption();
    }

private:
    QSslCertificate m_certificate;
    QSslKey m_key;
};

} // namespace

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

bool KScriptedCloud::listenTls(const QString& certificatePath, const QString& keyPath)
{
    const QSslCertificate certificate(contentsOf(certificatePath), QSsl::Pem);
    const QSslKey key(contentsOf(keyPath), QSsl::Ec, QSsl::Pem);
    if (certificate.isNull() || key.isNull())
        return false;
    delete m_server;
    m_server = new TlsServer(certificate, key, this);
    connect(m_server, &QTcpServer::newConnection, this, &KScriptedCloud::onNewConnection);
    m_tls = true;
    return listen();
}

QString KScriptedCloud::url() const
{
    return (m_tls ? QStringLiteral("https://127.0.0.1:") : QStringLiteral("http://127.0.0.1:"))
        + QString::number(m_server->serverPort());
}

int KScriptedCloud::connectionCount() const
{
    return int(std::count_if(m_connections.begin(), m_connections.end(),
        [](const Connection& connection) { return connection.carriedCall; }));
}

QByteArray KScriptedCloud::received() const
{
    return m_received;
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
    connection.pending += connection.socket->readAll();
    Request request;
    QByteArray raw;
    while (takeRequest(connection.pending, &request, &raw)) {
        if (isDeviceCall(request)) {
            m_deviceRequests.push_back(request);
            const QByteArray answer = m_deviceHandler ? m_deviceHandler(request) : QByteArray();
            if (!answer.isEmpty())
                connection.socket->write(answer);
            continue;
        }
        connection.carriedCall = true;
        m_received += raw;
        if (m_answer.isEmpty())
            continue;
        connection.socket->write(m_answer);
        if (m_closeAfter) {
            connection.socket->disconnectFromHost();
            return;
        }
    }
}

bool KScriptedCloud::takeRequest(QByteArray& bytes, Request* request, QByteArray* raw)
{
    const int headEnd = bytes.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    static const QRegularExpression length(QStringLiteral("\r\ncontent-length: *(\\d+)\r\n"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match
        = length.match(QString::fromLatin1(bytes.left(headEnd + 2)));
    const int bodyBytes = match.hasMatch() ? match.captured(1).toInt() : 0;
    const int whole = headEnd + 4 + bodyBytes;
    if (bytes.size() < whole)
        return false;
    const QByteArray head = bytes.left(headEnd + 2);
    const QList<QByteArray> line = head.left(head.indexOf("\r\n")).split(' ');
    request->method = line.value(0);
    request->path = line.value(1);
    request->head = head;
    request->body = bytes.mid(headEnd + 4, bodyBytes);
    *raw = bytes.left(whole);
    bytes.remove(0, whole);
    return true;
}

bool KScriptedCloud::isDeviceCall(const Request& request)
{
    return (request.method == "GET" && request.path == "/api/cloudkey")
        || (request.method == "POST" && request.path == "/api/devices");
}
