#include "cloudforwarding/cloudforwardingfixture.h"

#include "support/waituntil.h"

#include <httplib.h>

#include <QDir>
#include <QFile>

// Owned by the suite: set in SetUpTestSuite and deleted in TearDownTestSuite. cloud() dereferences
// it unchecked, so it may be used only between the two.
CloudForwardingFixture::Cloud* CloudForwardingFixture::s_cloud = nullptr;

namespace {

std::unique_ptr<httplib::Client> cloudClient(quint16 port)
{
    auto http = std::make_unique<httplib::Client>("127.0.0.1", port);
    http->set_connection_timeout(60, 0);
    http->set_read_timeout(60, 0);
    return http;
}

httplib::Headers bearer(const std::string& token)
{
    return { { "Authorization", "Bearer " + token } };
}

} // namespace

void CloudForwardingFixture::SetUpTestSuite()
{
    s_cloud = new Cloud;
    ASSERT_TRUE(s_cloud->dir.isValid());
    s_cloud->process = std::make_unique<KCloudProcess>(
        s_cloud->dir.filePath(QStringLiteral("cloud")),
        QStringList { QStringLiteral("alice:Alice:alice-pw"), QStringLiteral("bob:Bob:bob-pw") });
    ASSERT_TRUE(s_cloud->process->start()) << qPrintable(s_cloud->process->output());
    s_cloud->aliceToken = cloudSignIn("alice", "alice-pw");
    s_cloud->bobToken = cloudSignIn("bob", "bob-pw");
    auto http = cloudClient(s_cloud->process->port());
    const auto uploaded = http->Post("/api/files?name=plan.txt", bearer(s_cloud->aliceToken),
        "the plan", "application/octet-stream");
    ASSERT_TRUE(uploaded && uploaded->status == 200);
    s_cloud->fileId = parsed(uploaded->body)["id"].asInt64();
    const std::string body
        = "{\"fileId\":" + std::to_string(s_cloud->fileId) + ",\"account\":\"bob\"}";
    for (std::string* cid : { &s_cloud->cid, &s_cloud->withdrawnCid }) {
        const auto shared
            = http->Post("/api/shares", bearer(s_cloud->aliceToken), body, "application/json");
        ASSERT_TRUE(shared && shared->status == 200);
        *cid = parsed(shared->body)["cid"].asString();
    }
    const auto withdrawn
        = http->Delete("/api/shares/" + s_cloud->withdrawnCid, bearer(s_cloud->aliceToken));
    ASSERT_TRUE(withdrawn && withdrawn->status == 200);
}

void CloudForwardingFixture::TearDownTestSuite()
{
    delete s_cloud;
    s_cloud = nullptr;
}

void CloudForwardingFixture::TearDown()
{
    // Taken down in the reverse order of startService(): the recorder was built on the channel,
    // and the channel talks to the service.
    m_calls.reset();
    m_channel.reset();
    // Stopped but not reset, because serviceLog() below still reads the log from this object.
    if (m_service)
        m_service->stop();
    if (HasFailure())
        std::fprintf(stderr, "service log:\n%s\n", qPrintable(serviceLog()));
}

std::string CloudForwardingFixture::cloudSignIn(
    const std::string& account, const std::string& password)
{
    // The values are inserted unescaped, so an account or password must not contain quotes or
    // backslashes.
    const std::string body = R"({"account":")" + account + R"(","password":")" + password + "\"}";
    const auto result
        = cloudClient(cloud().process->port())->Post("/api/signin", body, "application/json");
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. Without
    // a response the token is empty.
    EXPECT_TRUE(result && result->status == 200) << "sign-in of " << account;
    return result ? parsed(result->body)["token"].asString() : std::string();
}

Json::Value CloudForwardingFixture::cloudGet(const std::string& token, const std::string& path)
{
    const auto result = cloudClient(cloud().process->port())->Get(path, bearer(token));
    EXPECT_TRUE(result && result->status == 200) << path;
    return result ? parsed(result->body) : Json::Value();
}

bool CloudForwardingFixture::startService(const QStringList& extraArgs, const QString& userId)
{
    if (!m_dir.isValid())
        return false;
    KServiceProcess::Options options;
    options.dataDir = m_dir.filePath(QStringLiteral("service"));
    options.userId = userId;
    options.userName = userId;
    options.discovery = false;
    options.multicastPort = KServiceProcess::uniquePort();
    options.extraArgs = QStringList { QStringLiteral("--log"), serviceLogPath() } + extraArgs;
    m_service = std::make_unique<KServiceProcess>(options);
    if (!m_service->start())
        return false;
    m_channel = std::make_unique<KChannelCloudSvrProxy>(m_service->socketPath());
    // Made before start(), so that the recorder is in place when the connection comes up.
    m_calls = std::make_unique<KCallRecorder>(*m_channel);
    m_channel->start();
    return waitUntil([this] { return m_channel->isConnected(); }, answerTimeoutMs);
}

QString CloudForwardingFixture::serviceLogPath() const
{
    return m_dir.filePath(QStringLiteral("service.log"));
}

QString CloudForwardingFixture::serviceLog() const
{
    QFile file(serviceLogPath());
    // A log file that cannot be opened counts as empty, so this also works for a service that
    // never got as far as writing one.
    const QString written
        = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    return m_service ? written + m_service->log() : written;
}

void CloudForwardingFixture::signIn(const QString& userId, const QString& token)
{
    m_channel->signIn(userId, userId, token);
    // The user id is compared as well: on a change from one user to another, isLogined() may still
    // be true for the previous one.
    const auto signedIn = [&] {
        KCloudUserInfo info;
        m_channel->getUserInfo(info);
        return m_channel->isLogined() && info.userId == userId;
    };
    // The service takes a sign-in before any call placed after it: they share one socket.
    CAT_TRY_EXPECT(signedIn(), answerTimeoutMs);
}

void CloudForwardingFixture::signOut()
{
    m_channel->signOut();
    CAT_TRY_EXPECT(!m_channel->isLogined(), answerTimeoutMs);
}

QString CloudForwardingFixture::place(CloudCall call, const std::string& argument)
{
    switch (call) {
    case CloudCall::ShareInfo:
        return m_calls->callLumo("getShareInfoByIdV5", { { "id", argument } });
    case CloudCall::TransferHelper:
        // Only the id varies. Name and size are fixed to match the upload of the suite setup: "the
        // plan" is 8 bytes long.
        return m_calls->callLumo("sendFileByTransferHelper",
            { { "fileId", argument }, { "fileName", "plan.txt" }, { "fileSize", "8" },
                { "src", "crossAccount" } });
    case CloudCall::OpenCloudDisk:
        return m_calls->openCloudDisk(argument);
    }
    return QString();
}

KCallRecorder::Reply CloudForwardingFixture::call(CloudCall call, const std::string& argument)
{
    const QString requestId = place(call, argument);
    EXPECT_FALSE(requestId.isEmpty()) << "the channel placed no call";
    EXPECT_TRUE(waitUntil([&] { return m_calls->isAnswered(requestId); }, answerTimeoutMs))
        << "no reply to " << argument;
    const KCallRecorder::Reply reply = m_calls->reply(requestId);
    // Covers the transport only; what the service made of the call is in the result map.
    EXPECT_TRUE(reply.ok) << "the call failed on the way";
    return reply;
}

std::string CloudForwardingFixture::apiResult(const KCallRecorder::Reply& reply)
{
    const auto found = reply.result.resultMap.find("apiResult");
    // The marker keeps a missing entry apart from an empty one.
    return found == reply.result.resultMap.end() ? std::string("<none>") : found->second;
}

Json::Value CloudForwardingFixture::response(const KCallRecorder::Reply& reply)
{
    const auto found = reply.result.resultMap.find("response");
    // A missing entry gives a null value quietly, while text that is not JSON fails the test in
    // parsed().
    return found == reply.result.resultMap.end() ? Json::Value() : parsed(found->second);
}

std::string CloudForwardingFixture::responseText(const KCallRecorder::Reply& reply)
{
    const auto found = reply.result.resultMap.find("response");
    return found == reply.result.resultMap.end() ? std::string("<none>") : found->second;
}

Json::Value CloudForwardingFixture::parsed(const std::string& text)
{
    Json::Value value;
    // newCharReader() hands over ownership, hence the unique_ptr.
    const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    if (!reader->parse(text.data(), text.data() + text.size(), &value, nullptr))
        ADD_FAILURE() << "not JSON: " << text;
    return value;
}
