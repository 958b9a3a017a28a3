/*
 * Serves canned HTTP answers on the loopback interface and records the requests it gets. Bytes
 * collect in a property of each socket until a whole request is in; it is then recorded, answered
 * and the connection closed. The constructor's status and body are the fallback when no setAnswer
 * entry fits.
 */
#include "shareserver.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace {

const char* const kHeaderEnd = "\r\n\r\n";

// The value of the header `name` (lower case), empty when the head has none.
QByteArray headerValue(const QByteArray& head, const QByteArray& name)
{
    for (const QByteArray& line : head.split('\n')) {
        const int colon = line.indexOf(':');
        // Trimming the value also drops the '\r' that splitting at '\n' leaves behind.
        if (colon > 0 && line.left(colon).trimmed().toLower() == name)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

} // namespace

ShareServer::ShareServer(int status, const QByteArray& body)
    : m_status(status)
    , m_body(body)
{
    connect(&m_server, &QTcpServer::newConnection, this, &ShareServer::onConnection);
    // Port 0 lets the system pick a free port, which base() reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
}

ShareServer::~ShareServer() = default;

QString ShareServer::base() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

void ShareServer::onConnection()
{
    // One signal can stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

// A request is complete once its head and the body its length names are in.
void ShareServer::onReadable(QTcpSocket* socket)
{
    // A request may arrive in pieces, so each read adds to what came before.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const int headEnd = buffer.indexOf(kHeaderEnd);
    if (headEnd < 0)
        return;
    const QByteArray head = buffer.left(headEnd);
    // Without the header this is 0, and the request is complete at the end of its head.
    const int length = headerValue(head, "content-length").toInt();
    // The 4 is the length of kHeaderEnd: a head of 100 bytes with a body of 20 needs 124.
    if (buffer.size() < headEnd + 4 + length)
        return;
    const QList<QByteArray> requestLine = head.left(head.indexOf('\r')).split(' ');
    Request request;
    // value() gives an empty array where a malformed line has too few parts.
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    request.body = buffer.mid(headEnd + 4, length);
    request.authorization = headerValue(head, "authorization");
    socket->setProperty("buffer", buffer.mid(headEnd + 4 + length));
    answer(socket, request);
}

void ShareServer::setAnswer(
    const QByteArray& method, const QByteArray& pathPrefix, int status, const QByteArray& body)
{
    m_answers.append({ method, pathPrefix, status, body });
}

QList<ShareServer::Request> ShareServer::requestsOf(const QByteArray& method) const
{
    QList<Request> result;
    for (const Request& request : m_requests) {
        if (request.method == method)
            result.append(request);
    }
    return result;
}

void ShareServer::answer(QTcpSocket* socket, const Request& request)
{
    const bool preflight = request.method == "OPTIONS";
    // The browser's own CORS preflights stay out of the record, so tests see only the page's
    // requests.
    if (!preflight)
        m_requests.append(request);
    QByteArray body = preflight ? QByteArray() : m_body;
    int status = preflight ? 204 : m_status;
    // Starting at -1 lets an empty prefix match. The longest prefix wins, "/share/7" over
    // "/share", and between equals the one set first.
    int matched = -1;
    for (const Answer& answer : qAsConst(m_answers)) {
        if (!preflight && answer.method == request.method
            && request.path.startsWith(answer.pathPrefix) && answer.pathPrefix.size() > matched) {
            matched = answer.pathPrefix.size();
            status = answer.status;
            body = answer.body;
        }
    }
    // Browsers refuse a wildcard origin when credentials are allowed, so the origin is named;
    // "null" is what pages without a regular origin send.
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + " X\r\n"
        + "Content-Type: application/json\r\n" + "Access-Control-Allow-Origin: null\r\n"
        + "Access-Control-Allow-Credentials: true\r\n"
        + "Access-Control-Allow-Headers: Content-Type\r\n"
        + "Access-Control-Allow-Methods: GET, POST, DELETE\r\n" + "Content-Length: "
        + QByteArray::number(body.size()) + "\r\n" + "Connection: close\r\n\r\n" + body;
    socket->write(response);
    // Closes only after the pending response has been written.
    socket->disconnectFromHost();
}
