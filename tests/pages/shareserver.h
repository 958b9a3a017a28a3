#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

// The cloud's share endpoint on 127.0.0.1: records each request and answers every one with the
// same status and body.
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

    bool isListening() const { return m_server.isListening(); }
    // "http://127.0.0.1:<port>"
    QString base() const;
    QList<Request> requests() const { return m_requests; }

private:
    void onConnection();
    void onReadable(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Request& request);

    QTcpServer m_server;
    int m_status;
    QByteArray m_body;
    QList<Request> m_requests;
};
