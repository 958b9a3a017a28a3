#pragma once

#include "cloudserver/kblobfolder.h"
#include "cloudserver/kcloudserveroptions.h"
#include "cloudserver/kcloudstore.h"
#include "cloudserver/kfiledesk.h"
#include "cloudserver/khttplistener.h"
#include "cloudserver/ksharedesk.h"
#include "cloudserver/ksigninthrottle.h"
#include "cloudserver/kstatementsigner.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

// The cloud server: accounts, their files, the shares between them and the statements that
// vouch for their devices, over HTTP or HTTPS with JSON (API.md). Connections are accepted and
// timed by KHttpListener; the HTTP library parses and routes each request.
class KCloudServer
{
public:
    // Seconds since the epoch; tests pass their own to let sign-ins, shares and lock-outs end.
    using Clock = std::function<std::int64_t()>;

    explicit KCloudServer(KCloudServerOptions options, Clock clock = systemClock);
    ~KCloudServer();
    KCloudServer(const KCloudServer&) = delete;
    KCloudServer& operator=(const KCloudServer&) = delete;

    // Opens the data folder and the signing key, creates the accounts of the options and starts
    // listening.
    bool start(std::string* error);
    void stop();
    int port() const { return m_port; }
    // "ready url=http(s)://<addr>:<port>"
    std::string readyLine() const;

    static std::int64_t systemClock();

private:
    bool openData(std::string* error);
    bool openSigningKey(std::string* error);
    bool createAccounts(std::string* error);
    bool addSamples(std::string* error);
    bool addSample(const KCloudServerOptions::Sample& sample, std::string* error);
    bool makeHttp(std::string* error);
    void guardLimits();
    void addRoutes();
    void addShareRoutes();

    // An endpoint of the signed-in caller: 401 before the handler runs without one.
    template<class Handler>
    std::function<void(const httplib::Request&, httplib::Response&)> signedIn(Handler handler);
    // Answers 401 and returns nothing when the request carries no live sign-in.
    std::optional<std::string> caller(const httplib::Request& request, httplib::Response& response);
    static std::string presentedToken(const httplib::Request& request);

    void signIn(const httplib::Request& request, httplib::Response& response);
    void signOut(const httplib::Request& request, httplib::Response& response);
    void cloudKey(httplib::Response& response);
    void registerDevice(const httplib::Request& request, httplib::Response& response);

    KCloudServerOptions m_options;
    Clock m_clock;
    KCloudStore m_store;
    KBlobFolder m_blobs;
    KFileDesk m_files;
    KShareDesk m_shares;
    KStatementSigner m_signer;
    KSignInThrottle m_throttle;
    std::unique_ptr<httplib::Server> m_http;
    KHttpListener::Process m_process;
    std::function<void(int)> m_setServing;
    SSL_CTX* m_tls = nullptr;
    std::unique_ptr<KHttpListener> m_listener;
    int m_port = 0;
};
