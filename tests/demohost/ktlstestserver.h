#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class SSLServer;
}

// A small HTTPS stand-in for the cloud on 127.0.0.1, on a thread of its own: answers the
// sign-in of any account, an empty file list and file 1's content, with the certificate and
// key it is given, and counts the requests that got through the handshake.
class KTlsTestServer
{
public:
    static const QByteArray fileContent;

    KTlsTestServer(const QString& certPath, const QString& keyPath);
    ~KTlsTestServer();
    KTlsTestServer(const KTlsTestServer&) = delete;
    KTlsTestServer& operator=(const KTlsTestServer&) = delete;

    bool isListening() const { return m_port > 0; }
    // "https://<host>:<port>".
    QUrl url(const QString& host = QStringLiteral("127.0.0.1")) const;
    int requests() const { return m_requests; }
    // The Authorization header of the last request that had one, or empty.
    QByteArray lastAuthorization() const;

private:
    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<int> m_requests { 0 };
    mutable std::mutex m_mutex;
    QByteArray m_authorization;
};
