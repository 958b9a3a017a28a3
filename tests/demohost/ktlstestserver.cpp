/*
 * Serves fixed answers over TLS from a background thread. The constructor binds a free port,
 * starts the loop and waits for it to run; the destructor stops and joins it. Request handlers run
 * on httplib's threads, so the count is atomic and the saved header is guarded by a mutex.
 */
#include "ktlstestserver.h"

#include <httplib.h>

#include <chrono>

const QByteArray KTlsTestServer::fileContent = QByteArrayLiteral("pinned content\n");

KTlsTestServer::KTlsTestServer(const QString& certPath, const QString& keyPath)
    : m_server(std::make_unique<httplib::SSLServer>(
        certPath.toLocal8Bit().constData(), keyPath.toLocal8Bit().constData()))
{
    // Returning here leaves the port at 0, which isListening reports as false.
    if (!m_server->is_valid())
        return;
    m_server->set_pre_routing_handler([this](const httplib::Request& request,
                                          httplib::Response& response) {
        // The pages read it from a local document, which the engine sends no CORS for.
        response.set_header("Access-Control-Allow-Origin", "*");
        if (request.has_header("Authorization")) {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_authorization = QByteArray::fromStdString(request.get_header_value("Authorization"));
        }
        // Unhandled passes the request on to the routes below.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    m_server->Post("/api/signin", [this](const httplib::Request&, httplib::Response& response) {
        // Each route raises the count itself; a new route must do so too, or requests() misses it.
        ++m_requests;
        response.set_content(
            R"({"token":"tok","account":"a","name":"Alice","expires":0})", "application/json");
    });
    m_server->Get("/api/files", [this](const httplib::Request&, httplib::Response& response) {
        ++m_requests;
        response.set_content("[]", "application/json");
    });
    m_server->Get("/api/files/1", [this](const httplib::Request&, httplib::Response& response) {
        ++m_requests;
        response.set_header("Content-Disposition", "attachment; filename=\"pinned.txt\"");
        response.set_content(fileContent.toStdString(), "application/octet-stream");
    });
    // Binding before the thread starts makes the port known to url() at once.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0) {
        m_port = 0;
        return;
    }
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // A stop before the loop runs would be lost and the join would wait for ever.
    for (int i = 0; i < 10000 && !m_server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

KTlsTestServer::~KTlsTestServer()
{
    // No thread was started if the constructor returned early.
    if (m_thread.joinable()) {
        m_server->stop();
        m_thread.join();
    }
}

QUrl KTlsTestServer::url(const QString& host) const
{
    return QUrl(QStringLiteral("https://%1:%2").arg(host).arg(m_port));
}

QByteArray KTlsTestServer::lastAuthorization() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_authorization;
}
