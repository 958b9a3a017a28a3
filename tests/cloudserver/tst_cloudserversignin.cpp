/*
 * Talks to a running cloud server over HTTP and checks who can sign in, which credentials open the
 * API and for how long, and how oversized requests are refused. In the table-driven suites one
 * test body reads a row with GetParam(), sends the request it describes and compares the status.
 * The fixture supplies the client, helpers to sign in, upload and share, and a clock the tests can
 * move, so expiry is reached without waiting.
 */
#include "cloudserverfixture.h"

#include "support/casename.h"

#include <QDir>
#include <QFile>

#include <regex>

namespace {

using CloudServer = CloudServerFixture;

struct SignInCase
{
    const char* name;
    std::string body;
    int status;
    friend void PrintTo(const SignInCase& c, std::ostream* out) { *out << c.name; }
};

class CloudServerSignIn : public CloudServerFixture,
                          public ::testing::WithParamInterface<SignInCase>
{ };

TEST_P(CloudServerSignIn, AnswersTheAccountOnlyForItsOwnPassword)
{
    const SignInCase& c = GetParam();
    const auto result = client()->Post("/api/signin", c.body, "application/json");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status) << result->body;
    const Json::Value answer = parsed(result->body);
    // A refusal hands out the token neither in the body nor as a cookie; the checks below need
    // one.
    if (c.status != 200) {
        EXPECT_FALSE(answer.isMember("token"));
        EXPECT_FALSE(result->has_header("Set-Cookie"));
        return;
    }
    const std::string token = answer["token"].asString();
    // regex_match compares the whole string, so a token of 63 or 65 digits, or one with upper-case
    // letters, fails.
    EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{64}"))) << token;
    EXPECT_EQ(answer["account"].asString(), "alice");
    EXPECT_EQ(answer["name"].asString(), "Alice");
    const std::string cookie = result->get_header_value("Set-Cookie");
    EXPECT_NE(cookie.find("cloud_session=" + token), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("SameSite=Lax"), std::string::npos) << cookie;
}

// A readable body with a wrong pair gets 401; one that is not JSON or has no text password gets
// 400. alice-pW differs from the right password only in the case of its last letter, and an
// unknown account gets the same status as a wrong password.
INSTANTIATE_TEST_SUITE_P(Cases, CloudServerSignIn,
    ::testing::Values(
        SignInCase { "RightPassword", R"({"account":"alice","password":"alice-pw"})", 200 },
        SignInCase { "WrongPassword", R"({"account":"alice","password":"alice-pW"})", 401 },
        SignInCase { "OtherAccountsPassword", R"({"account":"alice","password":"bob-pw"})", 401 },
        SignInCase { "UnknownAccount", R"({"account":"mallory","password":"alice-pw"})", 401 },
        SignInCase { "EmptyPassword", R"({"account":"alice","password":""})", 401 },
        SignInCase { "MissingPassword", R"({"account":"alice"})", 400 },
        SignInCase { "PasswordNotText", R"({"account":"alice","password":1})", 400 },
        SignInCase { "NotJson", "account=alice&password=alice-pw", 400 }),
    CaseName());

enum class Credential { None, Bearer, Cookie, WrongBearer, WrongCookie, Truncated, SignedOut };

struct AuthCase
{
    const char* name;
    Credential credential;
    std::int64_t secondsLater;
    int status;
    friend void PrintTo(const AuthCase& c, std::ostream* out) { *out << c.name; }
};

class CloudServerAuthentication : public CloudServerFixture,
                                  public ::testing::WithParamInterface<AuthCase>
{
protected:
    // Turns a credential into request headers. SignedOut also ends the sign-in on the server
    // before it returns the token's header, so the call has an effect beyond its result.
    httplib::Headers headersFor(Credential credential, const std::string& token)
    {
        switch (credential) {
        case Credential::None:
            return {};
        case Credential::Bearer:
            return bearer(token);
        case Credential::Cookie:
            // Another cookie comes first, so the server has to find cloud_session within the
            // header and not just at its start.
            return { { "Cookie", "theme=dark; cloud_session=" + token } };
        case Credential::WrongBearer:
            // Has the length and the characters of a real token but was not issued, so a check of
            // the form alone would let it through.
            return bearer(std::string(64, 'a'));
        case Credential::WrongCookie:
            return { { "Cookie", "cloud_session=" + std::string(64, 'b') } };
        case Credential::Truncated:
            return bearer(token.substr(0, 63));
        case Credential::SignedOut: {
            const auto result = client()->Post("/api/signout", bearer(token), "", "text/plain");
            // EXPECT is needed because ASSERT macros return without a value, which does not
            // compile in a function that returns headers.
            EXPECT_TRUE(result && result->status == 200);
            return bearer(token);
        }
        }
        return {};
    }
};

TEST_P(CloudServerAuthentication, AcceptsOnlyALiveSignIn)
{
    const AuthCase& c = GetParam();
    const std::string token = signIn("alice", "alice-pw");
    // Built before the clock moves, so that a sign-out inside headersFor happens while the token
    // is still live.
    const httplib::Headers headers = headersFor(c.credential, token);
    advanceClock(c.secondsLater);
    const auto result = client()->Get("/api/files", headers);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status) << result->body;
}

// The lifetime excludes its last instant: a token is accepted at kTokenSeconds - 1 and refused at
// exactly kTokenSeconds. Header and cookie are both tried past the end, as each is a separate way
// in.
INSTANTIATE_TEST_SUITE_P(Cases, CloudServerAuthentication,
    ::testing::Values(AuthCase { "Bearer", Credential::Bearer, 0, 200 },
        AuthCase { "Cookie", Credential::Cookie, 0, 200 },
        AuthCase {
            "JustBeforeExpiry", Credential::Bearer, CloudServerFixture::kTokenSeconds - 1, 200 },
        AuthCase { "Expired", Credential::Bearer, CloudServerFixture::kTokenSeconds, 401 },
        AuthCase {
            "ExpiredCookie", Credential::Cookie, CloudServerFixture::kTokenSeconds + 60, 401 },
        AuthCase { "NoToken", Credential::None, 0, 401 },
        AuthCase { "WrongBearer", Credential::WrongBearer, 0, 401 },
        AuthCase { "WrongCookie", Credential::WrongCookie, 0, 401 },
        AuthCase { "TruncatedToken", Credential::Truncated, 0, 401 },
        AuthCase { "SignedOut", Credential::SignedOut, 0, 401 }),
    CaseName());

struct EndpointCase
{
    const char* name;
    const char* method;
    const char* path;
    friend void PrintTo(const EndpointCase& c, std::ostream* out) { *out << c.name; }
};

class CloudServerEndpoints : public CloudServerFixture,
                             public ::testing::WithParamInterface<EndpointCase>
{ };

TEST_P(CloudServerEndpoints, RefuseRequestsWithoutSignIn)
{
    const EndpointCase& c = GetParam();
    // A valid sign-in sets up a real file and share, so a 401 cannot stem from a missing target,
    // and gives the checks at the end a token that works.
    const std::string token = signIn("alice", "alice-pw");
    const std::int64_t id = upload(token, "kept.txt", "kept");
    const std::string cid = share(token, id);
    std::string path = c.path;
    path = std::regex_replace(path, std::regex("<id>"), std::to_string(id));
    path = std::regex_replace(path, std::regex("<cid>"), cid);
    const std::string body = R"({"fileId":)" + std::to_string(id) + "}";
    const httplib::Headers wrong = bearer(std::string(64, 'c'));

    const std::string method = c.method;
    httplib::Result result = method == "GET" ? client()->Get(path, wrong)
        : method == "DELETE"                 ? client()->Delete(path, wrong)
                             : client()->Post(path, wrong, body, "application/json");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 401);
    EXPECT_EQ(parsed(result->body)["error"].asString(), "unauthorized");
    // The valid token still works after the refused sign-out, the file and the share are still
    // there after the refused deletions, and a count of one shows that no upload was stored.
    EXPECT_EQ(download(token, id), "kept") << "the refused request changed nothing";
    EXPECT_EQ(fetchShare(token, cid)["result"].asString(), "ok");
    EXPECT_EQ(listFiles(token).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, CloudServerEndpoints,
    ::testing::Values(EndpointCase { "SignOut", "POST", "/api/signout" },
        EndpointCase { "Upload", "POST", "/api/files?name=x" },
        EndpointCase { "List", "GET", "/api/files" },
        EndpointCase { "Download", "GET", "/api/files/<id>" },
        EndpointCase { "DeleteFile", "DELETE", "/api/files/<id>" },
        EndpointCase { "CreateShare", "POST", "/api/shares" },
        EndpointCase { "FetchShare", "GET", "/api/shares/<cid>" },
        EndpointCase { "WithdrawShare", "DELETE", "/api/shares/<cid>" },
        EndpointCase { "FileInfo", "GET", "/api/files/<id>/info" },
        EndpointCase { "SendToTransferHelper", "POST", "/api/transferhelper" },
        EndpointCase { "ListTransferHelper", "GET", "/api/transferhelper" }),
    CaseName());

TEST_F(CloudServer, HealthAnswersWithoutSignIn)
{
    const auto result = client()->Get("/api/health");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(parsed(result->body)["result"].asString(), "ok");
}

TEST_F(CloudServer, StoresNeitherPasswordsNorTokensInTheClear)
{
    const std::string token = signIn("alice", "alice-pw");
    // Stopped first so that the server no longer writes to the files while they are read.
    stopServer();
    QByteArray stored;
    const QDir dir(m_dir.path());
    // The pattern also matches files whose names go on after cloud.db, so text left in a side file
    // of the database is found too.
    for (const QString& name : dir.entryList({ QStringLiteral("cloud.db*") }, QDir::Files)) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        stored += file.readAll();
    }
    // With nothing read, the three checks below would pass without having looked at anything.
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_FALSE(stored.contains("alice-pw"));
    EXPECT_FALSE(stored.contains("bob-pw"));
    EXPECT_FALSE(stored.contains(QByteArray::fromStdString(token)));
}

} // namespace

namespace {

struct BoundCase
{
    const char* name;
    int extraHeaders;
    std::size_t passwordBytes;
    int status;
    friend void PrintTo(const BoundCase& c, std::ostream* out) { *out << c.name; }
};

class CloudServerRequestBounds : public CloudServerFixture,
                                 public ::testing::WithParamInterface<BoundCase>
{ };

TEST_P(CloudServerRequestBounds, RefuseOverlongRequests)
{
    const BoundCase& c = GetParam();
    httplib::Headers headers;
    for (int i = 0; i < c.extraHeaders; ++i)
        headers.emplace("X-Filler-" + std::to_string(i), "x");
    // A run of the letter p is not alice's password, so a request within the bounds reaches the
    // password check and ends in 401.
    const std::string body
        = R"({"account":"alice","password":")" + std::string(c.passwordBytes, 'p') + "\"}";
    const auto result = client()->Post("/api/signin", headers, body, "application/json");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status) << result->body;
}

// In the last row the password alone fills 65536 bytes and the JSON around it adds 33, so the body
// of 65569 bytes is over 64 KiB and gets 413 instead of the ordinary 401.
INSTANTIATE_TEST_SUITE_P(Cases, CloudServerRequestBounds,
    ::testing::Values(BoundCase { "Ordinary", 8, 16, 401 },
        BoundCase { "TooManyHeaders", 80, 16, 431 },
        BoundCase { "BodyOver64KiB", 0, 64 * 1024, 413 }),
    CaseName());

} // namespace
