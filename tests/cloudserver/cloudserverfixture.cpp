#include "cloudserverfixture.h"

#include "cloudserver/kcloudlog.h"

#include <QDir>

namespace {

// Generous: CI runs everything under AddressSanitizer on two cores.
constexpr int kClientTimeoutSeconds = 60;

} // namespace

void CloudServerFixture::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    // The log of each test stays with its data, out of the test's output.
    KCloudLog::setFile(m_dir.filePath(QStringLiteral("cloud.log")).toStdString());
    startServer();
}

void CloudServerFixture::TearDown()
{
    stopServer();
}

void CloudServerFixture::startServer(bool withAccounts)
{
    KCloudServerOptions options;
    options.dataDir = dataDir();
    options.maxUploadBytes = kMaxUpload;
    options.tokenSeconds = kTokenSeconds;
    // The work factor only slows the tests down; what is stored has the same form.
    options.passwordIterations = 1000;
    // Every request of a test comes from 127.0.0.1, some of them at once from many threads.
    options.connectionsPerAddress = 32;
    if (withAccounts)
        options.accounts = { { "alice", "Alice", "alice-pw" }, { "bob", "Bob", "bob-pw" },
            { "carol", "Carol \"C\" \\ \xc3\xa9", "carol-pw" } };
    options.samples = m_samples;
    options.tlsCert = m_certPath;
    options.tlsKey = m_keyPath;
    if (m_configure)
        m_configure(options);
    m_server = std::make_unique<KCloudServer>(options, [this] { return m_now.load(); });
    std::string error;
    ASSERT_TRUE(m_server->start(&error)) << error;
    ASSERT_GT(m_server->port(), 0);
}

void CloudServerFixture::stopServer()
{
    if (m_server)
        m_server->stop();
    m_server.reset();
}

std::unique_ptr<httplib::Client> CloudServerFixture::client() const
{
    const std::string origin = "127.0.0.1:" + std::to_string(m_server->port());
    auto http
        = std::make_unique<httplib::Client>((m_caPath.empty() ? "http://" : "https://") + origin);
    if (!m_caPath.empty()) {
        http->set_ca_cert_path(m_caPath.c_str());
        http->enable_server_certificate_verification(true);
    }
    http->set_connection_timeout(kClientTimeoutSeconds, 0);
    http->set_read_timeout(kClientTimeoutSeconds, 0);
    http->set_write_timeout(kClientTimeoutSeconds, 0);
    return http;
}

std::string CloudServerFixture::signIn(const std::string& account, const std::string& password)
{
    Json::Value body(Json::objectValue);
    body["account"] = account;
    body["password"] = password;
    const auto result = client()->Post(
        "/api/signin", Json::writeString(Json::StreamWriterBuilder(), body), "application/json");
    EXPECT_TRUE(result && result->status == 200) << "sign-in of " << account;
    return result ? parsed(result->body)["token"].asString() : std::string();
}

httplib::Headers CloudServerFixture::bearer(const std::string& token)
{
    return { { "Authorization", "Bearer " + token } };
}

httplib::Result CloudServerFixture::uploadRaw(
    const std::string& token, const std::string& name, const std::string& content)
{
    return client()->Post("/api/files?name=" + percentEncoded(name), bearer(token), content,
        "application/octet-stream");
}

std::int64_t CloudServerFixture::upload(
    const std::string& token, const std::string& name, const std::string& content)
{
    const auto result = uploadRaw(token, name, content);
    if (!result || result->status != 200)
        return 0;
    return parsed(result->body)["id"].asInt64();
}

Json::Value CloudServerFixture::listFiles(const std::string& token)
{
    const auto result = client()->Get("/api/files", bearer(token));
    EXPECT_TRUE(result && result->status == 200);
    return result ? parsed(result->body) : Json::Value();
}

std::string CloudServerFixture::download(const std::string& token, std::int64_t id)
{
    const auto result = client()->Get("/api/files/" + std::to_string(id), bearer(token));
    if (!result)
        return "no answer";
    return result->status == 200 ? result->body : "status " + std::to_string(result->status);
}

std::string CloudServerFixture::share(
    const std::string& token, std::int64_t id, const std::string& account)
{
    const std::string body
        = "{\"fileId\":" + std::to_string(id) + ",\"account\":\"" + account + "\"}";
    const auto result = client()->Post("/api/shares", bearer(token), body, "application/json");
    if (!result || result->status != 200)
        return std::string();
    return parsed(result->body)["cid"].asString();
}

Json::Value CloudServerFixture::fetchShare(const std::string& token, const std::string& cid)
{
    const auto result = client()->Get("/api/shares/" + cid, bearer(token));
    EXPECT_TRUE(result && result->status == 200) << "share " << cid;
    return result ? parsed(result->body) : Json::Value();
}

Json::Value CloudServerFixture::fileInfo(const std::string& token, std::int64_t id)
{
    const auto result = client()->Get("/api/files/" + std::to_string(id) + "/info", bearer(token));
    if (!result || result->status != 200)
        return Json::Value();
    return parsed(result->body);
}

std::vector<std::string> CloudServerFixture::storedContentNames() const
{
    std::vector<std::string> names;
    const QDir files(m_dir.filePath(QStringLiteral("files")));
    for (const QString& name : files.entryList(QDir::Files | QDir::Hidden | QDir::System))
        names.push_back(name.toStdString());
    return names;
}

Json::Value CloudServerFixture::parsed(const std::string& body)
{
    Json::Value value;
    std::string errors;
    const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    if (!reader->parse(body.data(), body.data() + body.size(), &value, &errors))
        ADD_FAILURE() << "not JSON: " << body;
    return value;
}

std::string CloudServerFixture::percentEncoded(const std::string& text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0f]);
        }
    }
    return out;
}
