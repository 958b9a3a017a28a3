#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

// A small HTTP/1.0 server on 127.0.0.1 for pages to talk to: answers GET requests from a table
// of paths and records every path asked for. It understands just what the tests' pages send.
class LoopbackServer : public QObject
{
    Q_OBJECT
public:
    struct Answer
    {
        QByteArray type;
        QByteArray body;
        // When set, the answer is a redirect there instead.
        QByteArray location;
    };

    explicit LoopbackServer(QObject* parent = nullptr);
    ~LoopbackServer() override;

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    // "http://<host>:<port><path>".
    QString url(const QString& path, const QString& host = QStringLiteral("127.0.0.1")) const;

    void serve(const QString& path, const QByteArray& type, const QByteArray& body);
    void redirect(const QString& path, const QString& location);
    // Lets pages of any origin read the answers and send an Authorization header (the
    // preflight is answered like any other request).
    void allowCrossOrigin() { m_crossOrigin = true; }

    // Paths asked for, without the query, in order.
    QStringList requested;
    // The value of the header `name` (any letter case) of each request for `path`, in order;
    // an empty value for a request without it.
    QList<QByteArray> headerValues(const QString& path, const QByteArray& name) const;

signals:
    void requestArrived(const QString& path);

private:
    void onConnection();
    void onReadable(QTcpSocket* socket);

    QTcpServer m_server;
    QMap<QString, Answer> m_answers;
    // The head of each request, beside `requested`.
    QList<QByteArray> m_heads;
    bool m_crossOrigin = false;
};
