// Cloud calls the service answers itself, and the requests it makes, seen from a scripted cloud.
#include "cloudforwarding/cloudforwardingfixture.h"
#include "cloudforwarding/kscriptedcloud.h"
#include "support/casename.h"
#include "support/waituntil.h"

#include <QTcpServer>

namespace {

constexpr int mib = 1 << 20;

// A port on loopback nobody listens on.
quint16 closedPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 1;
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

enum class Stand { None, ClosedPort, Silent, OversizedWithLength, OversizedUntilClose };

struct UnsentCase
{
    const char* name;
    Stand cloud;
    bool signIn;
    CloudCall call;
    std::string argument;
    int code;
    const char* apiResult; // nullptr: an empty map
    friend void PrintTo(const UnsentCase& c, std::ostream* out) { *out << c.name; }
};

class CloudForwardingUnsent : public CloudForwardingFixture,
                              public ::testing::WithParamInterface<UnsentCase>
{
protected:
    std::unique_ptr<KScriptedCloud> m_cloud;
};

TEST_P(CloudForwardingUnsent, AreAnsweredWithoutTheCloudsWord)
{
    const UnsentCase& c = GetParam();
    QStringList args;
    const QByteArray big(2 * mib, 'x');
    if (c.cloud == Stand::ClosedPort)
        args << QStringLiteral("--cloud-url")
             << QStringLiteral("http://127.0.0.1:") + QString::number(closedPort());
    if (c.cloud == Stand::Silent)
        m_cloud = std::make_unique<KScriptedCloud>();
    if (c.cloud == Stand::OversizedWithLength)
        m_cloud = std::make_unique<KScriptedCloud>(KScriptedCloud::httpAnswer(200, big));
    if (c.cloud == Stand::OversizedUntilClose) {
        m_cloud = std::make_unique<KScriptedCloud>(
            QByteArrayLiteral("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n") + big, true);
    }
    if (m_cloud) {
        ASSERT_TRUE(m_cloud->listen());
        args << QStringLiteral("--cloud-url") << m_cloud->url();
    }
    ASSERT_TRUE(startService(args)) << qPrintable(serviceLog());
    if (c.signIn)
        signIn(QStringLiteral("alice"), QStringLiteral("a-token"));

    const KCallRecorder::Reply reply = call(c.call, c.argument);
    EXPECT_EQ(reply.result.code, c.code);
    if (!c.apiResult) {
        EXPECT_TRUE(reply.result.resultMap.empty());
    } else {
        EXPECT_EQ(apiResult(reply), c.apiResult);
    }
    if (c.code == 0) {
        EXPECT_EQ(responseText(reply), "{\"error\":\"badRequest\"}");
    }
    if (c.cloud == Stand::Silent && c.code != 9) {
        EXPECT_EQ(m_cloud->connectionCount(), 0) << "the cloud heard of the call";
    }
}

const std::string share32 = std::string(32, 'a');

INSTANTIATE_TEST_SUITE_P(Cases, CloudForwardingUnsent,
    ::testing::Values(UnsentCase { "NotSignedIn", Stand::Silent, false, CloudCall::ShareInfo,
                          share32, 2, nullptr },
        UnsentCase { "NotSignedInOpenCloudDisk", Stand::Silent, false, CloudCall::OpenCloudDisk,
            "1", 2, nullptr },
        UnsentCase {
            "NoCloudShareInfo", Stand::None, true, CloudCall::ShareInfo, share32, 9, "noCloud" },
        UnsentCase { "NoCloudTransferHelper", Stand::None, true, CloudCall::TransferHelper, "1", 9,
            "noCloud" },
        UnsentCase { "NoCloudOpenCloudDisk", Stand::None, true, CloudCall::OpenCloudDisk, "1", 9,
            "noCloud" },
        UnsentCase { "UnreachableShareInfo", Stand::ClosedPort, true, CloudCall::ShareInfo, share32,
            9, "networkError" },
        UnsentCase { "UnreachableTransferHelper", Stand::ClosedPort, true,
            CloudCall::TransferHelper, "1", 9, "networkError" },
        UnsentCase { "UnreachableOpenCloudDisk", Stand::ClosedPort, true, CloudCall::OpenCloudDisk,
            "1", 9, "networkError" },
        UnsentCase { "SilentCloudTimesOut", Stand::Silent, true, CloudCall::ShareInfo, share32, 9,
            "networkError" },
        UnsentCase { "AnswerOverOneMiB", Stand::OversizedWithLength, true, CloudCall::ShareInfo,
            share32, 9, "networkError" },
        UnsentCase { "AnswerOverOneMiBOfUnknownLength", Stand::OversizedUntilClose, true,
            CloudCall::OpenCloudDisk, "1", 9, "networkError" },
        UnsentCase { "EmptyCid", Stand::Silent, true, CloudCall::ShareInfo, "", 0, "badRequest" },
        UnsentCase {
            "DotDotCid", Stand::Silent, true, CloudCall::ShareInfo, "..", 0, "badRequest" },
        UnsentCase { "TransferHelperIdWithMore", Stand::Silent, true, CloudCall::TransferHelper,
            "1; x", 0, "badRequest" },
        UnsentCase { "TransferHelperEmptyId", Stand::Silent, true, CloudCall::TransferHelper, "", 0,
            "badRequest" },
        UnsentCase { "TransferHelperNegativeId", Stand::Silent, true, CloudCall::TransferHelper,
            "-1", 0, "badRequest" },
        UnsentCase { "TransferHelperIdOf19Digits", Stand::Silent, true, CloudCall::TransferHelper,
            std::string(19, '9'), 0, "badRequest" },
        UnsentCase { "OpenCloudDiskIdWithMore", Stand::Silent, true, CloudCall::OpenCloudDisk,
            "1; x", 0, "badRequest" },
        UnsentCase { "OpenCloudDiskEmptyId", Stand::Silent, true, CloudCall::OpenCloudDisk, "", 0,
            "badRequest" },
        UnsentCase { "OpenCloudDiskNegativeId", Stand::Silent, true, CloudCall::OpenCloudDisk, "-1",
            0, "badRequest" },
        UnsentCase { "OpenCloudDiskPathId", Stand::Silent, true, CloudCall::OpenCloudDisk, "1/../2",
            0, "badRequest" }),
    CaseName());

struct RequestCase
{
    const char* name;
    CloudCall call;
    std::string argument;
    const char* requestLine;
    const char* body = nullptr;
    friend void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.name; }
};

// A cloud that answers every request with 200 {}.
class CloudForwardingRequests : public CloudForwardingFixture,
                                public ::testing::WithParamInterface<RequestCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_cloud.listen());
        ASSERT_TRUE(startService({ QStringLiteral("--cloud-url"), m_cloud.url() }))
            << qPrintable(serviceLog());
    }

    KScriptedCloud m_cloud { KScriptedCloud::httpAnswer(200, "{}") };
};

TEST_P(CloudForwardingRequests, CarryTheTokenAndTheArgumentInItsPlace)
{
    const RequestCase& c = GetParam();
    const QString token = QStringLiteral("0123456789abcdef0123456789abcdef");
    signIn(QStringLiteral("alice"), token);
    const KCallRecorder::Reply reply = call(c.call, c.argument);
    EXPECT_EQ(apiResult(reply), "ok");
    EXPECT_EQ(responseText(reply), "{}");
    const QByteArray request = m_cloud.received();
    EXPECT_TRUE(request.startsWith(c.requestLine)) << request.constData();
    EXPECT_TRUE(request.contains("\r\nAuthorization: Bearer " + token.toLatin1() + "\r\n"))
        << request.constData();
    if (c.body) {
        EXPECT_TRUE(request.endsWith(QByteArray("\r\n\r\n") + c.body)) << request.constData();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CloudForwardingRequests,
    ::testing::Values(RequestCase { "ShareInfo", CloudCall::ShareInfo, share32,
                          "GET /api/shares/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa HTTP/1.1\r\n" },
        RequestCase { "ShareInfoOfAPath", CloudCall::ShareInfo, "../files/1",
            "GET /api/shares/..%2Ffiles%2F1 HTTP/1.1\r\n" },
        RequestCase { "ShareInfoOfQueryAndFragment", CloudCall::ShareInfo, "?x=1#y %",
            "GET /api/shares/%3Fx%3D1%23y%20%25 HTTP/1.1\r\n" },
        RequestCase { "TransferHelper", CloudCall::TransferHelper, "123456789012345678",
            "POST /api/transferhelper HTTP/1.1\r\n",
            R"({"fileId":123456789012345678,"src":"crossAccount"})" },
        RequestCase { "OpenCloudDisk", CloudCall::OpenCloudDisk, "42",
            "GET /api/files/42/info HTTP/1.1\r\n" }),
    CaseName());

struct AnswerCase
{
    const char* name;
    int status;
    const char* body;
    const char* apiResult;
    friend void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }
};

class CloudForwardingHttpAnswers : public CloudForwardingFixture,
                                   public ::testing::WithParamInterface<AnswerCase>
{ };

TEST_P(CloudForwardingHttpAnswers, NameTheirOutcomeInOneWord)
{
    const AnswerCase& c = GetParam();
    KScriptedCloud cloud(KScriptedCloud::httpAnswer(c.status, c.body));
    ASSERT_TRUE(cloud.listen());
    ASSERT_TRUE(startService({ QStringLiteral("--cloud-url"), cloud.url() }))
        << qPrintable(serviceLog());
    signIn(QStringLiteral("alice"), QStringLiteral("a-token"));
    const KCallRecorder::Reply reply = call(CloudCall::OpenCloudDisk, "7");
    EXPECT_EQ(reply.result.code, 0);
    EXPECT_EQ(apiResult(reply), c.apiResult);
    EXPECT_EQ(responseText(reply), c.body);
}

INSTANTIATE_TEST_SUITE_P(Cases, CloudForwardingHttpAnswers,
    ::testing::Values(AnswerCase { "Created", 201, R"({"error":"ignored"})", "ok" },
        AnswerCase { "ErrorWord", 403, R"({"error":"forbidden"})", "forbidden" },
        AnswerCase { "NoJson", 500, "<html>oops</html>", "http500" },
        AnswerCase { "ErrorNotAWord", 503, R"({"error":"<b>down</b>"})", "http503" },
        AnswerCase { "ErrorNotText", 400, R"({"error":4})", "http400" },
        AnswerCase { "BadRequest", 400, R"({"error":"badRequest"})", "badRequest" },
        AnswerCase { "Conflict", 409, R"({"error":"conflict"})", "conflict" },
        AnswerCase { "Redirect", 302, "{}", "http302" },
        AnswerCase {
            "Utf8Body", 404, "{\"error\":\"notFound\",\"x\":\"\xe6\x8a\xa5\"}", "notFound" }),
    CaseName());

class CloudForwardingBusy : public CloudForwardingFixture
{ };

TEST_F(CloudForwardingBusy, CallsBeyondThoseInFlightAreAnsweredAtOnce)
{
    KScriptedCloud silent;
    ASSERT_TRUE(silent.listen());
    ASSERT_TRUE(startService({ QStringLiteral("--cloud-url"), silent.url() }))
        << qPrintable(serviceLog());
    signIn(QStringLiteral("alice"), QStringLiteral("a-token"));
    constexpr int inFlight = 64;
    QStringList ids;
    for (int i = 0; i < inFlight; ++i)
        ids << place(CloudCall::ShareInfo, share32);
    const KCallRecorder::Reply extra = call(CloudCall::ShareInfo, share32);
    EXPECT_EQ(extra.result.code, 9);
    EXPECT_EQ(apiResult(extra), "busy");
    EXPECT_EQ(m_calls->answerCount(), 1) << "the others wait for the cloud";
    // Each of those ends by its own timeout.
    CAT_TRY_ASSERT(m_calls->answerCount() == inFlight + 1, 3 * answerTimeoutMs);
    for (const QString& id : qAsConst(ids))
        EXPECT_EQ(apiResult(m_calls->reply(id)), "networkError");
}

} // namespace
