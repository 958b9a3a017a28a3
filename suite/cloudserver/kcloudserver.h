#pragma once

#include "cloudserver/kblobfolder.h"
#include "cloudserver/kcloudserveroptions.h"
#include "cloudserver/kcloudstore.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

// The cloud server: accounts, their files and the shares between them, over HTTP with JSON
// (API.md). Requests run on the HTTP library's thread pool.
class KCloudServer
{
public:
    // Seconds since the epoch; tests pass their own to let sign-ins expire.
    using Clock = std::function<std::int64_t()>;

    explicit KCloudServer(KCloudServerOptions options, Clock clock = systemClock);
    ~KCloudServer();
    KCloudServer(const KCloudServer&) = delete;
    KCloudServer& operator=(const KCloudServer&) = delete;

    // Opens the data folder, creates the accounts of the options and starts listening.
    bool start(std::string* error);
    void stop();
    int port() const { return m_port; }
    // "ready url=http://<addr>:<port>"
    std::string readyLine() const;

    static std::int64_t systemClock();

private:
    bool openData(std::string* error);
    bool createAccounts(std::string* error);
    bool addSamples(std::string* error);
    bool addSample(const KCloudServerOptions::Sample& sample, std::string* error);
    void addRoutes();
    void guardLimits();

    // Answers 401 and returns nothing when the request carries no live sign-in.
    std::optional<std::string> caller(const httplib::Request& request, httplib::Response& response);
    static std::string presentedToken(const httplib::Request& request);

    void health(httplib::Response& response);
    void signIn(const httplib::Request& request, httplib::Response& response);
    void signOut(const httplib::Request& request, httplib::Response& response);
    void uploadFile(const httplib::Request& request, httplib::Response& response);
    void listFiles(const httplib::Request& request, httplib::Response& response);
    void downloadFile(const httplib::Request& request, httplib::Response& response);
    void fileInfo(const httplib::Request& request, httplib::Response& response);
    void deleteFile(const httplib::Request& request, httplib::Response& response);
    void createShare(const httplib::Request& request, httplib::Response& response);
    void withdrawShare(const httplib::Request& request, httplib::Response& response);
    void fetchShare(const httplib::Request& request, httplib::Response& response);
    void addTransferItem(const httplib::Request& request, httplib::Response& response);
    void listTransferItems(const httplib::Request& request, httplib::Response& response);

    std::optional<KCloudStore::File> ownedFile(std::int64_t id, const std::string& owner);
    // The caller's file the path names; without one the answer (401 or 404) is given already.
    std::optional<KCloudStore::File> requestedFile(
        const httplib::Request& request, httplib::Response& response);
    std::optional<std::int64_t> storeFile(
        const std::string& owner, const std::string& fname, const std::string& content);
    // The sharer's display name, which a copy keeps as where it came from.
    std::string sharerName(const KCloudStore::Share& share);
    std::optional<KCloudStore::File> copyForAsker(
        const KCloudStore::Share& share, const std::string& asker);

    KCloudServerOptions m_options;
    Clock m_clock;
    KCloudStore m_store;
    KBlobFolder m_blobs;
    std::unique_ptr<httplib::Server> m_http;
    std::thread m_listener;
    // One asker asking twice at once still gets one copy.
    std::mutex m_copyMutex;
    int m_port = 0;
};
