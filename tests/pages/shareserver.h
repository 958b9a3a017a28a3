#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

// The cloud's share endpoints on 127.0.0.1: records each request and answers it with the answer
// set for its method and path (the longest path prefix that matches), else the default one.
class ShareServer : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QByteArray body;
        // The "Authorization" header's value; empty without one.
        QByteArray authorization;
    };

    ShareServer(int status, const QByteArray& body);
    ~ShareServer() override;

    void setAnswer(
        const QByteArray& method, const QByteArray& pathPrefix, int status, const QByteArray& body);
    // The requests of that method, in order.
    QList<Request> requestsOf(const QByteArray& method) const;

    bool isListening() const { return m_server.isListening(); }
    // "http://127.0.0.1:<port>"
    QString base() const;
    QList<Request> requests() const { return m_requests; }

private:
    void onConnection();
    void onReadable(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Request& request);

    struct Answer
    {
        QByteArray method;
        QByteArray pathPrefix;
        int status = 200;
        QByteArray body;
    };

    QTcpServer m_server;
    int m_status;
    QByteArray m_body;
    QList<Answer> m_answers;
    QList<Request> m_requests;
};
