#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QTcpServer;
class QTcpSocket;

// A stand-in cloud on 127.0.0.1 that keeps every request it is sent and answers each with the
// same bytes once the request is whole, or never when there are none. The service's own calls
// about this device (GET /api/cloudkey, POST /api/devices) go to the device handler instead and
// are kept apart, so that what a test counts is only the host's calls.
class KScriptedCloud : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KScriptedCloud)
public:
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QByteArray head; // the request line and headers
        QByteArray body;
    };
    // The whole answer to a device call; empty: none.
    using DeviceHandler = std::function<QByteArray(const Request& request)>;

    // closeAfter: closes the connection once the answer is written (an answer of unknown length).
    explicit KScriptedCloud(QByteArray answer = {}, bool closeAfter = false);
    ~KScriptedCloud() override;

    bool listen();
    // HTTPS with this certificate and key (PEM files) instead.
    bool listenTls(const QString& certificatePath, const QString& keyPath);
    QString url() const;
    void setDeviceHandler(DeviceHandler handler) { m_deviceHandler = std::move(handler); }
    // Connections that carried a host's call.
    int connectionCount() const;
    // The host's calls' bytes so far, in the order they came.
    QByteArray received() const;
    std::vector<Request> deviceRequests() const { return m_deviceRequests; }

    // "HTTP/1.1 <status> X" with a JSON content type and the body's length.
    static QByteArray httpAnswer(int status, const QByteArray& body);

private:
    struct Connection
    {
        QTcpSocket* socket;
        QByteArray pending;
        bool carriedCall = false;
    };

    void onNewConnection();
    void onReadable(std::size_t index);
    // The first whole request of bytes, taken off them; false while none is whole.
    static bool takeRequest(QByteArray& bytes, Request* request, QByteArray* raw);
    static bool isDeviceCall(const Request& request);

    QByteArray m_answer;
    bool m_closeAfter;
    bool m_tls = false;
    QTcpServer* m_server;
    std::vector<Connection> m_connections;
    QByteArray m_received;
    std::vector<Request> m_deviceRequests;
    DeviceHandler m_deviceHandler;
};
