/*
 * Drives the share routes of a running server over HTTP with two accounts, Alice as the sharer and
 * Bob as the asker. The fixture uploads a file as Alice and shares it, so each test starts with a
 * live share id and Bob's space empty. The tests then fetch the share as Bob or Alice, repeatedly,
 * in parallel, after deletions or across a restart, and check the answer together with both
 * accounts' listings. Two parameterised suites cover fetches that yield no copy and Bob's attempts
 * to reach Alice's file directly.
 */
#include "cloudserverfixture.h"

#include "support/casename.h"

#include <regex>
#include <thread>

namespace {

// Alice holds one file and a share of it; Bob is signed in too.
class CloudServerShared : public CloudServerFixture
{
protected:
    // The base set-up comes first because signing in and uploading need the running server. The
    // file is uploaded before it is shared, since the share is made from the file id.
    void SetUp() override
    {
        CloudServerFixture::SetUp();
        // A fatal assertion in the base set-up returns only from that function, so without this
        // check the sign-ins would go on against a server that did not start.
        if (HasFatalFailure())
            return;
        m_alice = signIn("alice", "alice-pw");
        m_bob = signIn("bob", "bob-pw");
        // The name has a space and angle brackets, so the tests that compare it also show that it
        // comes back unescaped.
        m_fileId = upload(m_alice, "plan <v2>.docx", m_content);
        ASSERT_GT(m_fileId, 0);
        m_cid = share(m_alice, m_fileId);
        ASSERT_EQ(m_cid.size(), 32u);
    }

    // The length is given because the text has a zero byte inside: 4 + 1 + 11 = 16 bytes. Built
    // from the literal alone, the string would end at "plan".
    const std::string m_content = std::string("plan\0with a zero", 16);
    std::string m_alice;
    std::string m_bob;
    std::int64_t m_fileId = 0;
    std::string m_cid;
};

TEST_F(CloudServerShared, FetchByAnotherAccountCopiesIntoItsSpace)
{
    const Json::Value answer = fetchShare(m_bob, m_cid);
    ASSERT_EQ(answer["result"].asString(), "ok");
    const Json::Value info = answer["fileinfo"];
    const std::int64_t copyId = info["id"].asInt64();
    // The asker gets a file of its own under a new id, not a reference to Alice's.
    EXPECT_NE(copyId, m_fileId);
    EXPECT_EQ(info["fname"].asString(), "plan <v2>.docx");
    EXPECT_EQ(info["fsize"].asInt64(), static_cast<std::int64_t>(m_content.size()));

    EXPECT_EQ(info["receivedFrom"].asString(), "Alice");
    const Json::Value list = listFiles(m_bob);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["id"].asInt64(), copyId);
    EXPECT_EQ(list[0]["receivedFrom"].asString(), "Alice") << "the sharer's display name";
    EXPECT_EQ(fileInfo(m_bob, copyId)["receivedFrom"].asString(), "Alice");
    EXPECT_FALSE(listFiles(m_alice)[0].isMember("receivedFrom")) << "an own upload";
    EXPECT_FALSE(fileInfo(m_alice, m_fileId).isMember("receivedFrom"));
    // Compared with == inside EXPECT_TRUE, so a failure does not print the content with its zero
    // byte.
    EXPECT_TRUE(download(m_bob, copyId) == m_content);
    // Holding a copy gives Bob no access to the id it was copied from.
    EXPECT_EQ(download(m_bob, m_fileId), "status 404") << "the original stays Alice's";
    EXPECT_EQ(listFiles(m_alice).size(), 1u);
}

// Fetching is idempotent for one asker: the second fetch finds the copy made by the first and adds
// nothing to the listing.
TEST_F(CloudServerShared, FetchedAgainAnswersTheSameCopy)
{
    const std::int64_t first = fetchShare(m_bob, m_cid)["fileinfo"]["id"].asInt64();
    const std::int64_t second = fetchShare(m_bob, m_cid)["fileinfo"]["id"].asInt64();
    EXPECT_EQ(first, second);
    EXPECT_EQ(listFiles(m_bob).size(), 1u);
}

TEST_F(CloudServerShared, FetchesAtOnceByOneAskerMakeOneCopy)
{
    constexpr int kAskers = 8;
    // Sized before the threads start, so each thread writes an element of its own and the vector
    // never reallocates; no lock is needed. An element stays 0 when its fetch fails.
    std::vector<std::int64_t> ids(kAskers, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kAskers; ++i) {
        // The index is captured by value because the loop changes it while the threads run.
        threads.emplace_back([this, &ids, i] {
            const auto result = client()->Get("/api/shares/" + m_cid, bearer(m_bob));
            if (result && result->status == 200)
                ids[i] = parsed(result->body)["fileinfo"]["id"].asInt64();
        });
    }
    // Joining makes the threads' writes visible here, so ids may be read only after this loop.
    for (auto& thread : threads)
        thread.join();
    // Rules out that all the fetches failed: eight zeros would be equal to each other and pass the
    // loop below.
    EXPECT_GT(ids[0], 0);
    for (std::int64_t id : ids)
        EXPECT_EQ(id, ids[0]);
    EXPECT_EQ(listFiles(m_bob).size(), 1u);
}

// The server must not go on answering with the id of a copy that is gone. After the deletion the
// same share yields a new id with the full content, and the listing holds just that one.
TEST_F(CloudServerShared, FetchAfterTheAskerDeletedItsCopyMakesANewOne)
{
    const std::int64_t first = fetchShare(m_bob, m_cid)["fileinfo"]["id"].asInt64();
    const auto removed = client()->Delete("/api/files/" + std::to_string(first), bearer(m_bob));
    ASSERT_TRUE(removed && removed->status == 200);
    const std::int64_t second = fetchShare(m_bob, m_cid)["fileinfo"]["id"].asInt64();
    EXPECT_NE(second, first);
    EXPECT_TRUE(download(m_bob, second) == m_content);
    EXPECT_EQ(listFiles(m_bob).size(), 1u);
}

TEST_F(CloudServerShared, FetchByItsOwnerAnswersTheOriginalWithoutACopy)
{
    const Json::Value answer = fetchShare(m_alice, m_cid);
    EXPECT_EQ(answer["result"].asString(), "ok");
    EXPECT_EQ(answer["fileinfo"]["id"].asInt64(), m_fileId);
    EXPECT_EQ(answer["fileinfo"]["fname"].asString(), "plan <v2>.docx");
    EXPECT_FALSE(answer["fileinfo"].isMember("receivedFrom"));
    EXPECT_EQ(listFiles(m_alice).size(), 1u);
    // Looks at the stored contents besides the listing, so a second content that no listing shows
    // would be noticed too.
    EXPECT_EQ(storedContentNames().size(), 1u);
}

TEST_F(CloudServerShared, CopyOutlivesTheShareAndTheOriginal)
{
    // The copy has to be taken first: once the share is withdrawn or the original deleted, a fetch
    // answers "withdrawn" and makes none.
    const std::int64_t copyId = fetchShare(m_bob, m_cid)["fileinfo"]["id"].asInt64();
    client()->Delete("/api/shares/" + m_cid, bearer(m_alice));
    client()->Delete("/api/files/" + std::to_string(m_fileId), bearer(m_alice));
    EXPECT_TRUE(download(m_bob, copyId) == m_content);
}

// What Alice does to the share between the set-up and Bob's fetch.
enum class Before { Nothing, Withdraw, DeleteOriginal };

struct ResultCase
{
    const char* name;
    Before before;
    // Empty means the share made by the fixture, whose id is not known when the table is built.
    std::string cid;
    const char* result;
    friend void PrintTo(const ResultCase& c, std::ostream* out) { *out << c.name; }
};

// The fixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class CloudServerShareResults : public CloudServerShared,
                                public ::testing::WithParamInterface<ResultCase>
{ };

TEST_P(CloudServerShareResults, AnswerTheWordWithoutACopy)
{
    const ResultCase& c = GetParam();
    if (c.before == Before::Withdraw) {
        const auto result = client()->Delete("/api/shares/" + m_cid, bearer(m_alice));
        // Without this check a failed withdrawal would show up later as an unexpected "ok" from
        // the fetch.
        ASSERT_TRUE(result && result->status == 200);
    }
    if (c.before == Before::DeleteOriginal) {
        const auto result
            = client()->Delete("/api/files/" + std::to_string(m_fileId), bearer(m_alice));
        ASSERT_TRUE(result && result->status == 200);
    }
    const Json::Value answer = fetchShare(m_bob, c.cid.empty() ? m_cid : c.cid);
    EXPECT_EQ(answer["result"].asString(), c.result);
    // Any word other than "ok" has to come without file details, and the listing below proves that
    // no copy was made on the side.
    EXPECT_FALSE(answer.isMember("fileinfo"));
    EXPECT_EQ(listFiles(m_bob).size(), 0u);
}

// Deleting the original gives the same word as withdrawing the share. The 32 letters f have the
// length of a real share id but match none. In the last row %2F is an encoded slash, so the id
// stays one path segment in the URL and decodes to ../../cloud.db.
INSTANTIATE_TEST_SUITE_P(Cases, CloudServerShareResults,
    ::testing::Values(ResultCase { "Withdrawn", Before::Withdraw, "", "withdrawn" },
        ResultCase { "OriginalDeleted", Before::DeleteOriginal, "", "withdrawn" },
        ResultCase { "Missing", Before::Nothing, std::string(32, 'f'), "notFound" },
        ResultCase { "NotACid", Before::Nothing, "..%2F..%2Fcloud.db", "notFound" }),
    CaseName());

struct ForeignCase
{
    const char* name;
    const char* method;
    // <id> and <cid> are filled in while the test runs, since both ids exist only after the
    // set-up.
    const char* path;
    int status;
    friend void PrintTo(const ForeignCase& c, std::ostream* out) { *out << c.name; }
};

class CloudServerForeignFile : public CloudServerShared,
                               public ::testing::WithParamInterface<ForeignCase>
{ };

TEST_P(CloudServerForeignFile, IsOutOfReachOfAnotherAccount)
{
    const ForeignCase& c = GetParam();
    std::string path = std::regex_replace(c.path, std::regex("<id>"), std::to_string(m_fileId));
    path = std::regex_replace(path, std::regex("<cid>"), m_cid);
    // One body serves both POST rows, as each names the file by fileId; the GET and DELETE rows do
    // not send it.
    const std::string body = R"({"fileId":)" + std::to_string(m_fileId) + R"(,"account":"carol"})";
    const std::string method = c.method;
    // Any method other than GET or DELETE is sent as a POST, so a new row with another verb needs
    // a branch here.
    httplib::Result result = method == "GET" ? client()->Get(path, bearer(m_bob))
        : method == "DELETE"                 ? client()->Delete(path, bearer(m_bob))
                             : client()->Post(path, bearer(m_bob), body, "application/json");
    // A request that got no response has no status to read, so this has to stop the test before
    // the next line.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status) << result->body;
    // A refusal alone is not enough: the file, the share and Bob's empty listing have to be as
    // they were, in case the server acted before it answered.
    EXPECT_TRUE(download(m_alice, m_fileId) == m_content);
    EXPECT_EQ(fetchShare(m_alice, m_cid)["result"].asString(), "ok") << "the share stands";
    EXPECT_EQ(listFiles(m_bob).size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, CloudServerForeignFile,
    ::testing::Values(ForeignCase { "Download", "GET", "/api/files/<id>", 404 },
        ForeignCase { "Delete", "DELETE", "/api/files/<id>", 404 },
        ForeignCase { "Share", "POST", "/api/shares", 404 },
        ForeignCase { "WithdrawShare", "DELETE", "/api/shares/<cid>", 404 },
        ForeignCase { "FileInfo", "GET", "/api/files/<id>/info", 404 },
        ForeignCase { "SendToTransferHelper", "POST", "/api/transferhelper", 404 }),
    CaseName());

// Alice signs in again with her password, which shows that the accounts persist. Bob goes on with
// the token from the set-up, which shows that sign-ins persist too.
TEST_F(CloudServerShared, RestartKeepsAccountsFilesAndShares)
{
    const std::int64_t copyId = fetchShare(m_bob, m_cid)["fileinfo"]["id"].asInt64();
    stopServer();
    startServer(false);
    // Assertions inside startServer return only from there, so a failed start has to be caught
    // here.
    ASSERT_FALSE(HasFatalFailure());

    const std::string alice = signIn("alice", "alice-pw");
    const Json::Value list = listFiles(alice);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["fname"].asString(), "plan <v2>.docx");
    EXPECT_TRUE(download(alice, m_fileId) == m_content);
    // Getting the old copy's id means that the record of who fetched what was kept; without it
    // this fetch would make a second copy.
    EXPECT_EQ(fetchShare(m_bob, m_cid)["fileinfo"]["id"].asInt64(), copyId)
        << "the sign-in and the copy from before the restart";
    EXPECT_TRUE(download(m_bob, copyId) == m_content);
    EXPECT_EQ(listFiles(m_bob)[0]["receivedFrom"].asString(), "Alice");
}

} // namespace
