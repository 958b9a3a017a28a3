/*
 * Checks the list the server keeps of files an account has sent to the transfer helper, and the
 * request for a single file's record. The shared fixture signs alice in and uploads one file;
 * send() then posts an item as alice, and items() reads back the list of whichever account the
 * token belongs to. The suites on refused bodies and on file info build on the same fixture.
 */
#include "cloudserverfixture.h"

#include "cloudserver/kcloudstore.h"

#include "support/casename.h"

namespace {

// Alice holds one file.
class CloudServerTransferHelper : public CloudServerFixture
{
protected:
    void SetUp() override
    {
        CloudServerFixture::SetUp();
        // A fatal failure in the base SetUp leaves only that function. Without this test the
        // sign-in below would go on against a server that may not be running.
        if (HasFatalFailure())
            return;
        m_alice = signIn("alice", "alice-pw");
        m_fileId = upload(m_alice, "notes.txt", "twelve bytes");
        ASSERT_GT(m_fileId, 0);
    }

    httplib::Result send(const std::string& body)
    {
        return client()->Post("/api/transferhelper", bearer(m_alice), body, "application/json");
    }

    // Without a reply this records a failure and returns a null value of size 0, so a caller
    // expecting an empty list passes its own check but the test still fails.
    Json::Value items(const std::string& token)
    {
        const auto result = client()->Get("/api/transferhelper", bearer(token));
        EXPECT_TRUE(result && result->status == 200);
        return result ? parsed(result->body) : Json::Value();
    }

    std::string m_alice;
    std::int64_t m_fileId = 0;
};

TEST_F(CloudServerTransferHelper, KeepsWhatWasSentOldestFirst)
{
    const std::string id = std::to_string(m_fileId);
    const auto first = send(R"({"fileId":)" + id + R"(,"src":"crossAccount"})");
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200) << first->body;
    const Json::Value answer = parsed(first->body);
    EXPECT_GT(answer["id"].asInt64(), 0);
    EXPECT_EQ(answer["fileId"].asInt64(), m_fileId);
    EXPECT_EQ(answer["fname"].asString(), "notes.txt");
    EXPECT_EQ(answer["fsize"].asInt64(), 12);
    EXPECT_EQ(answer["src"].asString(), "crossAccount");
    // The item carries the time of the fixture's clock, which the test moves itself, so it can be
    // compared exactly.
    EXPECT_EQ(answer["time"].asInt64(), m_now.load());
    advanceClock(60);
    // The id is sent as text this time: a number and a string of digits are both accepted.
    const auto second = send(R"({"fileId":")" + id + R"(","src":"menu"})");
    ASSERT_TRUE(second && second->status == 200);

    const Json::Value list = items(m_alice);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], answer) << "listed as answered";
    EXPECT_EQ(list[1]["src"].asString(), "menu");
    EXPECT_GT(list[1]["time"].asInt64(), list[0]["time"].asInt64());
    EXPECT_EQ(items(signIn("bob", "bob-pw")).size(), 0u) << "items are their sender's";
}

TEST_F(CloudServerTransferHelper, KeepsOnlyTheNewestItemsOfAnAccount)
{
    const std::string id = std::to_string(m_fileId);
    // Five items over the limit: n0 to n4 are dropped, n5 becomes the first and the item numbered
    // posted - 1 the last. The clock is not advanced between the posts, so their order cannot rest
    // on the time alone.
    const int posted = KCloudStore::MaxTransferItemsPerAccount + 5;
    for (int i = 0; i < posted; ++i) {
        const auto result = send(R"({"fileId":)" + id + R"(,"src":"n)" + std::to_string(i) + "\"}");
        ASSERT_TRUE(result && result->status == 200) << i;
    }
    const Json::Value list = items(m_alice);
    ASSERT_EQ(list.size(), Json::ArrayIndex(KCloudStore::MaxTransferItemsPerAccount));
    EXPECT_EQ(list[0]["src"].asString(), "n5") << "the oldest went";
    EXPECT_EQ(list[list.size() - 1]["src"].asString(), "n" + std::to_string(posted - 1));
}

TEST_F(CloudServerTransferHelper, ItemsOutliveARestart)
{
    ASSERT_TRUE(send(R"({"fileId":)" + std::to_string(m_fileId) + "}"));
    stopServer();
    // The token in m_alice dates from before the stop and is used again below, so the sign-in has
    // to survive the restart along with the item.
    startServer(false);
    ASSERT_FALSE(HasFatalFailure());
    const Json::Value list = items(m_alice);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["fileId"].asInt64(), m_fileId);
    EXPECT_EQ(list[0]["src"].asString(), "") << "src left out";
}

struct BodyCase
{
    const char* name;
    std::string body;
    int status;
    friend void PrintTo(const BodyCase& c, std::ostream* out) { *out << c.name; }
};

class CloudServerTransferHelperBodies : public CloudServerTransferHelper,
                                        public ::testing::WithParamInterface<BodyCase>
{ };

TEST_P(CloudServerTransferHelperBodies, AreRefusedWithoutAnItem)
{
    const auto result = send(GetParam().body);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, GetParam().status) << result->body;
    EXPECT_EQ(items(m_alice).size(), 0u);
}

// Bodies of the wrong form get 400; a well-formed id without a file gets 404. The source of 65
// bytes is one over the limit. In the raw string \n stays a JSON escape, so that body parses and
// only the decoded source holds the line break.
INSTANTIATE_TEST_SUITE_P(Cases, CloudServerTransferHelperBodies,
    ::testing::Values(BodyCase { "NotJson", "fileId=1", 400 },
        BodyCase { "NoFileId", R"({"src":"x"})", 400 },
        BodyCase { "NegativeFileId", R"({"fileId":-1})", 400 },
        BodyCase { "FileIdNotANumber", R"({"fileId":"1; x"})", 400 },
        BodyCase { "SourceNotText", R"({"fileId":1,"src":7})", 400 },
        BodyCase {
            "SourceOver64Bytes", R"({"fileId":1,"src":")" + std::string(65, 's') + "\"}", 400 },
        BodyCase { "SourceWithLineBreak", R"({"fileId":1,"src":"a\nb"})", 400 },
        BodyCase { "UnknownFile", R"({"fileId":999})", 404 }),
    CaseName());

class CloudServerFileInfo : public CloudServerTransferHelper
{ };

TEST_F(CloudServerFileInfo, AnswersTheListedRecordOfOneFile)
{
    const Json::Value info = fileInfo(m_alice, m_fileId);
    EXPECT_EQ(info, listFiles(m_alice)[0]);
    EXPECT_EQ(info["fname"].asString(), "notes.txt");
    EXPECT_EQ(info["fsize"].asInt64(), 12);
    EXPECT_TRUE(info["mtime"].isIntegral());
}

struct InfoPathCase
{
    const char* name;
    const char* path;
    friend void PrintTo(const InfoPathCase& c, std::ostream* out) { *out << c.name; }
};

class CloudServerFileInfoPaths : public CloudServerTransferHelper,
                                 public ::testing::WithParamInterface<InfoPathCase>
{ };

TEST_P(CloudServerFileInfoPaths, AnswerNotFound)
{
    const auto result = client()->Get(GetParam().path, bearer(m_alice));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 404);
    EXPECT_EQ(parsed(result->body)["error"].asString(), "notFound");
}

// A malformed id in the path counts as not found, unlike a malformed fileId in a body, which gets
// 400.
INSTANTIATE_TEST_SUITE_P(Cases, CloudServerFileInfoPaths,
    ::testing::Values(InfoPathCase { "UnknownId", "/api/files/999/info" },
        InfoPathCase { "NotANumber", "/api/files/x1/info" },
        InfoPathCase { "Negative", "/api/files/-1/info" },
        InfoPathCase { "TrailingPart", "/api/files/1/info/x" }),
    CaseName());

} // namespace
