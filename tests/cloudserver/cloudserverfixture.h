#pragma once

#include "cloudserver/kcloudserver.h"

#include <httplib.h>
#include <json/json.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// A cloud server on 127.0.0.1 (any port) over a temporary data folder, with the accounts alice,
// bob and carol (whose name holds a quote, a backslash and an accent) and a clock the test moves.
class CloudServerFixture : public ::testing::Test
{
public:
    static constexpr std::int64_t kMaxUpload = 256 * 1024;
    static constexpr std::int64_t kTokenSeconds = 3600;

    static Json::Value parsed(const std::string& body);
    static std::string percentEncoded(const std::string& text);

protected:
    void SetUp() override;
    void TearDown() override;

    // Starts a server over the same data folder; with no accounts, only those stored before.
    void startServer(bool withAccounts = true);
    void stopServer();
    void advanceClock(std::int64_t seconds) { m_now += seconds; }

    // Over HTTPS, pinned to the test CA, when the fixture serves HTTPS.
    std::unique_ptr<httplib::Client> client() const;
    // The token of a sign-in that must succeed.
    std::string signIn(const std::string& account, const std::string& password);
    static httplib::Headers bearer(const std::string& token);
    // Stores content under name as a raw body; the new file's id, 0 when refused.
    std::int64_t upload(
        const std::string& token, const std::string& name, const std::string& content);
    httplib::Result uploadRaw(
        const std::string& token, const std::string& name, const std::string& content);
    Json::Value listFiles(const std::string& token);
    // The content as downloaded, or the HTTP status as text when it is not 200.
    std::string download(const std::string& token, std::int64_t id);
    // The new share's id, bound to account; empty when refused.
    std::string share(
        const std::string& token, std::int64_t id, const std::string& account = "bob");
    Json::Value fetchShare(const std::string& token, const std::string& cid);
    // The file's record from /api/files/<id>/info; null when it is not 200.
    Json::Value fileInfo(const std::string& token, std::int64_t id);
    // Every name in the folder of file contents.
    std::vector<std::string> storedContentNames() const;
    std::string dataDir() const { return m_dir.path().toStdString(); }

    // Given to every server startServer starts.
    std::vector<KCloudServerOptions::Sample> m_samples;
    // Changes the options of every server startServer starts.
    std::function<void(KCloudServerOptions&)> m_configure;
    // Set: the server serves HTTPS with the certificate and key, and clients pin the CA.
    std::string m_caPath;
    std::string m_certPath;
    std::string m_keyPath;
    QTemporaryDir m_dir;
    std::atomic<std::int64_t> m_now { 1800000000 };
    std::unique_ptr<KCloudServer> m_server;
};
