#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <vector>

class QTcpServer;
class QTcpSocket;

// A stand-in cloud on 127.0.0.1 that keeps every request it is sent and answers each with the
// same bytes once the request is whole, or never when there are none.
class KScriptedCloud : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KScriptedCloud)
public:
    // closeAfter: closes the connection once the answer is written (an answer of unknown length).
    explicit KScriptedCloud(QByteArray answer = {}, bool closeAfter = false);
    ~KScriptedCloud() override;

    bool listen();
    QString url() const;
    int connectionCount() const { return int(m_connections.size()); }
    // The requests' bytes so far, in the order the connections came.
    QByteArray received() const;

    // "HTTP/1.1 <status> X" with a JSON content type and the body's length.
    static QByteArray httpAnswer(int status, const QByteArray& body);

private:
    struct Connection
    {
        QTcpSocket* socket;
        QByteArray bytes;
        bool answered = false;
    };

    void onNewConnection();
    void onReadable(std::size_t index);
    static bool isWholeRequest(const QByteArray& bytes);

    QByteArray m_answer;
    bool m_closeAfter;
    QTcpServer* m_server;
    std::vector<Connection> m_connections;
};
