// The service forwarding the host's cloud calls to the real cloud server program.
#include "cloudforwarding/cloudforwardingfixture.h"
#include "support/casename.h"
#include "support/waituntil.h"

#include <QDirIterator>
#include <QFile>

namespace {

// A service that forwards to the cloud of the fixture.
class CloudForwarding : public CloudForwardingFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(startService({ QStringLiteral("--cloud-url"), cloud().process->url() }))
            << qPrintable(serviceLog());
    }

    // Signs the host in as the account with its cloud token; "stale" is a token the cloud
    // never handed out.
    void signInAs(const std::string& who)
    {
        if (who == "alice")
            signIn(QStringLiteral("alice"), QString::fromStdString(cloud().aliceToken));
        else if (who == "bob")
            signIn(QStringLiteral("bob"), QString::fromStdString(cloud().bobToken));
        else
            signIn(QStringLiteral("bob"), QString(64, QLatin1Char('c')));
    }
};

enum class FileIs { None, Copy, Original };

struct ShareCase
{
    const char* name;
    const char* asker;
    std::string cid; // "<share>" and "<withdrawn>" for the fixture's shares
    const char* apiResult;
    const char* responseKey;
    const char* responseWord;
    FileIs file = FileIs::None;
    friend void PrintTo(const ShareCase& c, std::ostream* out) { *out << c.name; }
};

class CloudForwardingShareLookup : public CloudForwarding,
                                   public ::testing::WithParamInterface<ShareCase>
{ };

TEST_P(CloudForwardingShareLookup, AnswersWhatTheCloudFound)
{
    const ShareCase& c = GetParam();
    signInAs(c.asker);
    const std::string cid = c.cid == "<share>" ? cloud().cid
        : c.cid == "<withdrawn>"               ? cloud().withdrawnCid
                                               : c.cid;
    const KCallRecorder::Reply reply = call(CloudCall::ShareInfo, cid);
    EXPECT_EQ(reply.result.code, 0);
    EXPECT_EQ(apiResult(reply), c.apiResult);
    const Json::Value answer = response(reply);
    EXPECT_EQ(answer[c.responseKey].asString(), c.responseWord) << answer;
    if (c.file == FileIs::None) {
        EXPECT_FALSE(answer.isMember("fileinfo"));
        return;
    }
    const Json::Value info = answer["fileinfo"];
    EXPECT_EQ(info["fname"].asString(), "plan.txt");
    if (c.file == FileIs::Original) {
        EXPECT_EQ(info["id"].asInt64(), cloud().fileId);
        return;
    }
    EXPECT_NE(info["id"].asInt64(), cloud().fileId);
    const Json::Value copy = cloudGet(
        cloud().bobToken, "/api/files/" + std::to_string(info["id"].asInt64()) + "/info");
    EXPECT_EQ(copy["receivedFrom"].asString(), "Alice") << "a copy in the asker's space";
}

INSTANTIATE_TEST_SUITE_P(Cases, CloudForwardingShareLookup,
    ::testing::Values(ShareCase { "AnotherAccountGetsACopy", "bob", "<share>", "ok", "result", "ok",
                          FileIs::Copy },
        ShareCase {
            "OwnerGetsTheOriginal", "alice", "<share>", "ok", "result", "ok", FileIs::Original },
        ShareCase { "Withdrawn", "bob", "<withdrawn>", "ok", "result", "withdrawn" },
        ShareCase { "UnknownCid", "bob", std::string(32, 'f'), "ok", "result", "notFound" },
        // Asked by the owner of file 1: a path that escaped its segment would download it.
        ShareCase { "ParentPathInCid", "alice", "../files/1", "ok", "result", "notFound" },
        ShareCase { "QueryInCid", "alice", "?x", "ok", "result", "notFound" },
        ShareCase { "FragmentInCid", "alice", "#x", "ok", "result", "notFound" },
        ShareCase { "EncodedPathInCid", "alice", "..%2Ffiles%2F1", "ok", "result", "notFound" },
        ShareCase { "StaleToken", "stale", "<share>", "unauthorized", "error", "unauthorized" }),
    CaseName());

struct FileCallCase
{
    const char* name;
    CloudCall call;
    const char* fileId; // "<file>" for Alice's file
    const char* apiResult;
    friend void PrintTo(const FileCallCase& c, std::ostream* out) { *out << c.name; }
};

class CloudForwardingFileCalls : public CloudForwarding,
                                 public ::testing::WithParamInterface<FileCallCase>
{ };

TEST_P(CloudForwardingFileCalls, AnswerWhatTheCloudSaid)
{
    const FileCallCase& c = GetParam();
    signInAs("alice");
    const bool ownFile = std::string(c.fileId) == "<file>";
    const KCallRecorder::Reply reply
        = call(c.call, ownFile ? std::to_string(cloud().fileId) : c.fileId);
    EXPECT_EQ(reply.result.code, 0);
    EXPECT_EQ(apiResult(reply), c.apiResult);
    const Json::Value answer = response(reply);
    if (!ownFile) {
        EXPECT_EQ(answer["error"].asString(), c.apiResult);
        return;
    }
    EXPECT_EQ(answer["fname"].asString(), "plan.txt");
    if (c.call == CloudCall::OpenCloudDisk) {
        EXPECT_EQ(answer["id"].asInt64(), cloud().fileId);
        return;
    }
    EXPECT_EQ(answer["fileId"].asInt64(), cloud().fileId);
    EXPECT_EQ(answer["src"].asString(), "crossAccount");
    const Json::Value items = cloudGet(cloud().aliceToken, "/api/transferhelper");
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[items.size() - 1], answer) << "the item the cloud keeps";
}

INSTANTIATE_TEST_SUITE_P(Cases, CloudForwardingFileCalls,
    ::testing::Values(
        FileCallCase { "TransferHelperOwnFile", CloudCall::TransferHelper, "<file>", "ok" },
        FileCallCase {
            "TransferHelperUnknownFile", CloudCall::TransferHelper, "999999", "notFound" },
        FileCallCase { "OpenCloudDiskOwnFile", CloudCall::OpenCloudDisk, "<file>", "ok" },
        FileCallCase {
            "OpenCloudDiskUnknownFile", CloudCall::OpenCloudDisk, "999999", "notFound" }),
    CaseName());

TEST_F(CloudForwarding, EachSignInReplacesTheToken)
{
    signInAs("alice");
    EXPECT_EQ(response(call(CloudCall::ShareInfo, cloud().cid))["fileinfo"]["id"].asInt64(),
        cloud().fileId);
    signInAs("bob");
    EXPECT_NE(response(call(CloudCall::ShareInfo, cloud().cid))["fileinfo"]["id"].asInt64(),
        cloud().fileId)
        << "Bob's copy, not Alice's original";
}

TEST_F(CloudForwarding, SignOutForgetsTheToken)
{
    signInAs("alice");
    EXPECT_EQ(apiResult(call(CloudCall::ShareInfo, cloud().cid)), "ok");
    signOut();
    const KCallRecorder::Reply signedOut = call(CloudCall::ShareInfo, cloud().cid);
    EXPECT_EQ(signedOut.result.code, 2);
    EXPECT_TRUE(signedOut.result.resultMap.empty());
    signIn(QStringLiteral("alice"), QString());
    EXPECT_EQ(apiResult(call(CloudCall::ShareInfo, cloud().cid)), "unauthorized")
        << "a sign-in without a token sends none";
}

TEST_F(CloudForwarding, TokenStaysOutOfTheLogAndTheDataFolder)
{
    signInAs("bob");
    EXPECT_EQ(apiResult(call(CloudCall::ShareInfo, cloud().cid)), "ok");
    EXPECT_EQ(apiResult(call(CloudCall::TransferHelper, "999999")), "notFound");
    EXPECT_EQ(apiResult(call(CloudCall::OpenCloudDisk, "1; x")), "badRequest");
    signInAs("stale");
    EXPECT_EQ(apiResult(call(CloudCall::ShareInfo, cloud().cid)), "unauthorized");
    m_service->stop();

    const QByteArray token = QByteArray::fromStdString(cloud().bobToken);
    QFile log(serviceLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray logged = log.readAll();
    EXPECT_TRUE(logged.contains("getShareInfoByIdV5 answered ok")) << "the calls were logged";
    EXPECT_FALSE(logged.contains(token));
    EXPECT_FALSE(logged.contains(QByteArray(64, 'c')));
    EXPECT_FALSE(m_service->log().toUtf8().contains(token));
    QDirIterator files(m_dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(file.fileName());
        EXPECT_FALSE(file.readAll().contains(token)) << qPrintable(file.fileName());
    }
}

class CloudForwardingStartUser : public CloudForwardingFixture
{ };

TEST_F(CloudForwardingStartUser, HasNoTokenToSend)
{
    ASSERT_TRUE(startService(
        { QStringLiteral("--cloud-url"), cloud().process->url() }, QStringLiteral("alice")));
    CAT_TRY_ASSERT(m_channel->isLogined(), answerTimeoutMs);
    const KCallRecorder::Reply reply
        = call(CloudCall::OpenCloudDisk, std::to_string(cloud().fileId));
    EXPECT_EQ(reply.result.code, 0);
    EXPECT_EQ(apiResult(reply), "unauthorized");
}

struct UrlCase
{
    const char* name;
    const char* url;
    friend void PrintTo(const UrlCase& c, std::ostream* out) { *out << c.name; }
};

class CloudForwardingCloudUrl : public CloudForwardingFixture,
                                public ::testing::WithParamInterface<UrlCase>
{ };

TEST_P(CloudForwardingCloudUrl, ThatIsNoHttpOriginKeepsTheServiceFromStarting)
{
    EXPECT_FALSE(startService({ QStringLiteral("--cloud-url"), QLatin1String(GetParam().url) }));
    EXPECT_TRUE(m_service->log().contains(QStringLiteral("--cloud-url takes http://")))
        << qPrintable(m_service->log());
}

INSTANTIATE_TEST_SUITE_P(Cases, CloudForwardingCloudUrl,
    ::testing::Values(UrlCase { "OtherScheme", "ftp://127.0.0.1:21" },
        UrlCase { "NoHost", "http://" }, UrlCase { "NoScheme", "127.0.0.1:8080" },
        UrlCase { "UserInfo", "http://user:secret@127.0.0.1:8080" },
        UrlCase { "Path", "http://127.0.0.1:8080/api" },
        UrlCase { "Query", "http://127.0.0.1:8080/?x=1" },
        UrlCase { "BadPort", "http://127.0.0.1:99999" }),
    CaseName());

} // namespace
