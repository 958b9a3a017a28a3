#include "cloudserverfixture.h"

#include "support/casename.h"

#include <QFile>

#include <sqlite3.h>

namespace {

// Within the sign-in's lifetime, so that the same sign-ins see a share expire.
constexpr std::int64_t kShareSeconds = 1800;

// Alice shares one file with Bob; Carol is signed in too and may have learnt the share id.
class CloudServerBoundShare : public CloudServerFixture
{
protected:
    void SetUp() override
    {
        m_configure = [](KCloudServerOptions& options) {
            options.shareSeconds = kShareSeconds;
        };
        CloudServerFixture::SetUp();
        if (HasFatalFailure())
            return;
        m_alice = signIn("alice", "alice-pw");
        m_bob = signIn("bob", "bob-pw");
        m_carol = signIn("carol", "carol-pw");
        m_fileId = upload(m_alice, "offer.pdf", "the offer");
        m_cid = share(m_alice, m_fileId, "bob");
        ASSERT_EQ(m_cid.size(), 32u);
    }

    const std::string& tokenOf(const std::string& who) const
    {
        return who == "alice" ? m_alice : who == "bob" ? m_bob : m_carol;
    }
    Json::Value status(const std::string& token)
    {
        const auto result = client()->Get("/api/shares/" + m_cid + "/status", bearer(token));
        EXPECT_TRUE(result);
        if (!result || result->status != 200)
            return Json::Value(result ? result->status : 0);
        return parsed(result->body);
    }

    std::string m_alice;
    std::string m_bob;
    std::string m_carol;
    std::int64_t m_fileId = 0;
    std::string m_cid;
};

TEST_F(CloudServerBoundShare, AnswersItsExpiryAndRefusesAShareWithoutAnAccount)
{
    const std::string fileId = std::to_string(m_fileId);
    const auto made = client()->Post("/api/shares", bearer(m_alice),
        R"({"fileId":)" + fileId + R"(,"account":"bob"})", "application/json");
    ASSERT_TRUE(made && made->status == 200);
    EXPECT_EQ(parsed(made->body)["expires"].asInt64(), m_now + kShareSeconds);
    for (const std::string& body :
        { R"({"fileId":)" + fileId + "}", R"({"fileId":)" + fileId + R"(,"account":7})",
            R"({"fileId":)" + fileId + R"(,"account":"a/b"})" }) {
        const auto result
            = client()->Post("/api/shares", bearer(m_alice), body, "application/json");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 400) << body;
    }
}

enum class Before { Nothing, BobTakes, CarolAsks, Expire, BobTakesThenExpire, Withdraw };

struct FetchCase
{
    const char* name;
    Before before;
    const char* asker;
    const char* result;
    // The asker's files afterwards.
    unsigned files;
    friend void PrintTo(const FetchCase& c, std::ostream* out) { *out << c.name; }
};

class CloudServerBoundShareFetch : public CloudServerBoundShare,
                                   public ::testing::WithParamInterface<FetchCase>
{ };

TEST_P(CloudServerBoundShareFetch, HandsTheFileToItsAccountOnlyOnceAndInTime)
{
    const FetchCase& c = GetParam();
    std::int64_t bobsCopy = 0;
    if (c.before == Before::BobTakes || c.before == Before::BobTakesThenExpire)
        bobsCopy = fetchShare(m_bob, m_cid)["fileinfo"]["id"].asInt64();
    if (c.before == Before::CarolAsks) {
        EXPECT_EQ(fetchShare(m_carol, m_cid)["result"].asString(), "notFound");
    }
    if (c.before == Before::Expire || c.before == Before::BobTakesThenExpire)
        advanceClock(kShareSeconds);
    if (c.before == Before::Withdraw) {
        ASSERT_TRUE(client()->Delete("/api/shares/" + m_cid, bearer(m_alice)));
    }

    const Json::Value answer = fetchShare(tokenOf(c.asker), m_cid);
    EXPECT_EQ(answer["result"].asString(), c.result);
    EXPECT_EQ(listFiles(tokenOf(c.asker)).size(), c.files);
    if (bobsCopy != 0 && std::string(c.asker) == "bob") {
        EXPECT_EQ(answer["fileinfo"]["id"].asInt64(), bobsCopy) << "the same copy";
    }
    EXPECT_EQ(listFiles(m_carol).size(), 0u) << "no one else ever gets a copy";
}

INSTANTIATE_TEST_SUITE_P(Cases, CloudServerBoundShareFetch,
    ::testing::Values(FetchCase { "BoundAccountTakesIt", Before::Nothing, "bob", "ok", 1 },
        FetchCase { "BoundAccountAsksAgain", Before::BobTakes, "bob", "ok", 1 },
        FetchCase { "AnotherAccount", Before::Nothing, "carol", "notFound", 0 },
        FetchCase { "AnotherAccountAfterItWasTaken", Before::BobTakes, "carol", "notFound", 0 },
        FetchCase { "BoundAccountAfterAnotherAsked", Before::CarolAsks, "bob", "ok", 1 },
        FetchCase { "OwnerGetsTheOriginal", Before::BobTakes, "alice", "ok", 1 },
        FetchCase { "ExpiredBeforeItWasTaken", Before::Expire, "bob", "expired", 0 },
        FetchCase { "AnotherAccountAfterExpiry", Before::Expire, "carol", "notFound", 0 },
        FetchCase { "TakenThenExpired", Before::BobTakesThenExpire, "bob", "ok", 1 },
        FetchCase { "WithdrawnToTheBoundAccount", Before::Withdraw, "bob", "withdrawn", 0 },
        FetchCase { "WithdrawnToAnotherAccount", Before::Withdraw, "carol", "notFound", 0 }),
    CaseName());

TEST_F(CloudServerBoundShare, StatusSaysTakenOnlyOnceTheBoundAccountFetched)
{
    Json::Value answer = status(m_alice);
    EXPECT_EQ(answer["result"].asString(), "ok");
    EXPECT_EQ(answer["account"].asString(), "bob");
    EXPECT_FALSE(answer["taken"].asBool());
    EXPECT_FALSE(answer["expired"].asBool());
    EXPECT_FALSE(answer["withdrawn"].asBool());

    fetchShare(m_carol, m_cid);
    fetchShare(m_alice, m_cid);
    EXPECT_FALSE(status(m_alice)["taken"].asBool()) << "neither another account nor the owner";
    fetchShare(m_bob, m_cid);
    EXPECT_TRUE(status(m_alice)["taken"].asBool());

    advanceClock(kShareSeconds);
    ASSERT_TRUE(client()->Delete("/api/shares/" + m_cid, bearer(m_alice)));
    answer = status(m_alice);
    EXPECT_TRUE(answer["taken"].asBool());
    EXPECT_TRUE(answer["expired"].asBool());
    EXPECT_TRUE(answer["withdrawn"].asBool());
}

TEST_F(CloudServerBoundShare, AShareForTheOwnersOwnAccountIsTakenFromTheStart)
{
    m_cid = share(m_alice, m_fileId, "alice");
    EXPECT_TRUE(status(m_alice)["taken"].asBool());
    EXPECT_EQ(fetchShare(m_bob, m_cid)["result"].asString(), "notFound");
}

TEST_F(CloudServerBoundShare, StatusIsTheOwnersAlone)
{
    EXPECT_EQ(status(m_bob), Json::Value(404));
    EXPECT_EQ(status(m_carol), Json::Value(404));
    m_cid = std::string(32, 'e');
    EXPECT_EQ(status(m_alice), Json::Value(404));
}

TEST_F(CloudServerBoundShare, SharesFromBeforeBindingServeOnlyTheirOwner)
{
    stopServer();
    // The shares table as the server made it before shares had an account.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dataDir() + "/cloud.db").c_str(), &db), SQLITE_OK);
    const std::string oldCid(32, 'a');
    const std::string sql = "DROP TABLE shares; CREATE TABLE shares (cid TEXT PRIMARY KEY,"
                            " owner TEXT NOT NULL, file_id INTEGER NOT NULL, created INTEGER NOT"
                            " NULL, withdrawn INTEGER NOT NULL DEFAULT 0);"
                            " INSERT INTO shares VALUES ('"
        + oldCid + "', 'alice', " + std::to_string(m_fileId) + ", 1, 0);";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    startServer();
    ASSERT_FALSE(HasFatalFailure());

    for (const std::string* token : { &m_bob, &m_carol })
        EXPECT_EQ(fetchShare(*token, oldCid)["result"].asString(), "notFound");
    EXPECT_EQ(fetchShare(m_alice, oldCid)["fileinfo"]["id"].asInt64(), m_fileId);
    m_cid = oldCid;
    const Json::Value answer = status(m_alice);
    EXPECT_EQ(answer["account"].asString(), "");
    EXPECT_FALSE(answer["taken"].asBool());
    EXPECT_EQ(listFiles(m_bob).size(), 0u);
    const std::string fresh = share(m_alice, m_fileId, "bob");
    EXPECT_EQ(fetchShare(m_bob, fresh)["result"].asString(), "ok")
        << "new shares after the upgrade";
}

TEST_F(CloudServerBoundShare, NoTokenShareIdOrPasswordReachesTheLog)
{
    fetchShare(m_bob, m_cid);
    fetchShare(m_carol, m_cid);
    status(m_alice);
    client()->Delete("/api/shares/" + m_cid, bearer(m_alice));
    // A password typed where the account goes.
    client()->Post(
        "/api/signin", R"({"account":"secret-pw-typed","password":"x"})", "application/json");
    client()->Post(
        "/api/signin", R"({"account":"alice","password":"wrong-pw"})", "application/json");
    client()->Get("/api/files/" + m_alice, bearer(m_alice));
    stopServer();
    QFile log(QString::fromStdString(dataDir() + "/cloud.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const std::string text = log.readAll().toStdString();
    ASSERT_NE(text.find("/api/shares/<cid>/status"), std::string::npos) << text;
    for (const std::string& secret : { m_alice, m_bob, m_carol, m_cid, std::string("alice-pw"),
             std::string("secret-pw-typed"), std::string("wrong-pw") })
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
}

} // namespace
