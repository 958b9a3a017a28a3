/*
 * Drives uploads over HTTP and checks what the server then lists, serves and keeps on disk.
 * Parameter tables feed the suites: contents that must come back unchanged, contents over the
 * upload bound, names accepted as data, and names refused. The usual path is a sign-in, an upload,
 * then a look at the file list and the folder of contents, so a refusal has to leave no trace in
 * either. The last two tests cover deletion and a database with an older table layout.
 */
#include "cloudserverfixture.h"

#include "support/casename.h"

#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <random>

namespace {

using CloudServer = CloudServerFixture;

// The size is also the seed, so the same size gives the same bytes in every run and a failure can
// be repeated.
std::string randomBytes(std::size_t size)
{
    std::mt19937 generator(static_cast<unsigned>(size));
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator() & 0xff);
    return bytes;
}

enum class Sending { Raw, Multipart, Chunked };

// Multipart carries the name inside the form part; the other two carry it percent-encoded in the
// query. The call returns once the exchange has ended, and the result is empty when no answer
// came.
httplib::Result send(httplib::Client& http, const std::string& token, Sending sending,
    const std::string& name, const std::string& content)
{
    const httplib::Headers auth = { { "Authorization", "Bearer " + token } };
    if (sending == Sending::Multipart)
        return http.Post(
            "/api/files", auth, { { "file", content, name, "application/octet-stream" } });
    const std::string path = "/api/files?name=" + CloudServerFixture::percentEncoded(name);
    if (sending == Sending::Raw)
        return http.Post(path, auth, content, "application/octet-stream");
    // A content provider without a length makes httplib use chunked transfer encoding, so the
    // server learns the size only by reading. The lambda may hold content by reference because
    // Post does not return before the sending is over.
    return http.Post(
        path, auth,
        [&content](std::size_t offset, httplib::DataSink& sink) {
            // Pieces are at most 65536 bytes: 100000 bytes go out as 65536 and then 34464. Empty
            // content gives a piece of 0 and ends at once.
            const std::size_t piece = std::min<std::size_t>(64 * 1024, content.size() - offset);
            sink.write(content.data() + offset, piece);
            // Without done() the provider would be called again after the last byte, and the body
            // would never be ended.
            if (offset + piece == content.size())
                sink.done();
            // Returning false would abort the request.
            return true;
        },
        "application/octet-stream");
}

struct RoundTripCase
{
    const char* name;
    // A std::string with its own length, so contents may hold zero bytes.
    std::string content;
    Sending sending;
    // GoogleTest finds this through argument-dependent lookup and prints the case's name where it
    // would otherwise dump the struct's bytes.
    friend void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.name; }
};

class CloudServerRoundTrip : public CloudServerFixture,
                             public ::testing::WithParamInterface<RoundTripCase>
{ };

// Follows one file through the upload answer, the list and the download, which must agree on its
// id and size.
TEST_P(CloudServerRoundTrip, DownloadsTheBytesUploaded)
{
    const RoundTripCase& c = GetParam();
    const std::string token = signIn("alice", "alice-pw");
    // The temporary client lives until the end of this full expression, which is long enough for
    // send to finish with it.
    const auto result = send(*client(), token, c.sending, "report.bin", c.content);
    // An empty result means the transport failed; reading the status through it would be invalid,
    // so this check has to be fatal.
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << result->body;
    const Json::Value stored = parsed(result->body);
    const std::int64_t id = stored["id"].asInt64();
    EXPECT_GT(id, 0);
    EXPECT_EQ(stored["fsize"].asInt64(), static_cast<std::int64_t>(c.content.size()));

    const Json::Value list = listFiles(token);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["id"].asInt64(), id);
    EXPECT_EQ(list[0]["fname"].asString(), "report.bin");
    EXPECT_EQ(list[0]["fsize"].asInt64(), static_cast<std::int64_t>(c.content.size()));
    EXPECT_TRUE(list[0]["mtime"].isIntegral());
    // Comparing inside EXPECT_TRUE keeps up to 256 KiB of binary data out of the failure message.
    EXPECT_TRUE(download(token, id) == c.content) << "the downloaded bytes differ";
}

// The largest cases hold exactly 262144 bytes, so the bound itself is still allowed. In the
// multipart one the whole body is longer than that because of the form's framing, so the bound
// must count the content and not the body. The text with zero bytes needs its explicit length 6;
// otherwise the string would end after "a".
INSTANTIATE_TEST_SUITE_P(Cases, CloudServerRoundTrip,
    ::testing::Values(RoundTripCase { "EmptyRaw", std::string(), Sending::Raw },
        RoundTripCase { "TextRaw", "hello, cloud", Sending::Raw },
        RoundTripCase { "ZeroBytesInsideRaw", std::string("a\0b\0\r\n", 6), Sending::Raw },
        RoundTripCase { "LargestRaw", randomBytes(CloudServerFixture::kMaxUpload), Sending::Raw },
        RoundTripCase { "TextMultipart", "hello, cloud", Sending::Multipart },
        RoundTripCase {
            "LargestMultipart", randomBytes(CloudServerFixture::kMaxUpload), Sending::Multipart },
        RoundTripCase { "BinaryChunked", randomBytes(100 * 1000), Sending::Chunked }),
    CaseName());

struct OversizeCase
{
    const char* name;
    std::int64_t size;
    Sending sending;
    friend void PrintTo(const OversizeCase& c, std::ostream* out) { *out << c.name; }
};

class CloudServerOversize : public CloudServerFixture,
                            public ::testing::WithParamInterface<OversizeCase>
{ };

// A refusal must reach the client as a 413 and not as a broken connection, even when the body is
// far too long. The list and the folder are both checked, since a partly received file could stay
// on disk without being listed.
TEST_P(CloudServerOversize, RefusesWithoutStoringAnything)
{
    const OversizeCase& c = GetParam();
    const std::string token = signIn("alice", "alice-pw");
    const auto result = send(
        *client(), token, c.sending, "big.bin", randomBytes(static_cast<std::size_t>(c.size)));
    ASSERT_TRUE(result) << "no answer: " << httplib::to_string(result.error());
    EXPECT_EQ(result->status, 413);
    EXPECT_EQ(listFiles(token).size(), 0u);
    EXPECT_TRUE(storedContentNames().empty());
}

// One byte over is 262145 and far over is 2097152. In the chunked case no length is announced, so
// the first 262144 bytes look like a permitted upload and only the last one breaks the bound.
INSTANTIATE_TEST_SUITE_P(Cases, CloudServerOversize,
    ::testing::Values(
        OversizeCase { "OneByteOverRaw", CloudServerFixture::kMaxUpload + 1, Sending::Raw },
        OversizeCase {
            "OneByteOverMultipart", CloudServerFixture::kMaxUpload + 1, Sending::Multipart },
        OversizeCase { "OneByteOverChunked", CloudServerFixture::kMaxUpload + 1, Sending::Chunked },
        OversizeCase { "FarOverRaw", 8 * CloudServerFixture::kMaxUpload, Sending::Raw },
        OversizeCase {
            "FarOverMultipart", 8 * CloudServerFixture::kMaxUpload, Sending::Multipart }),
    CaseName());

// Shared by the accepted and the refused names; what is expected depends on the suite that uses
// the case.
struct NameCase
{
    const char* name;
    std::string fname;
    friend void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }
};

class CloudServerFileNames : public CloudServerFixture,
                             public ::testing::WithParamInterface<NameCase>
{ };

// A name must come back byte for byte, with nothing cleaned or escaped, while the file on disk is
// called by its id. That is why "../../etc/passwd" can be accepted: it never becomes part of a
// path.
TEST_P(CloudServerFileNames, AreStoredAndListedAsPlainData)
{
    const NameCase& c = GetParam();
    const std::string token = signIn("alice", "alice-pw");
    const std::int64_t id = upload(token, c.fname, "content");
    ASSERT_GT(id, 0);
    const Json::Value list = listFiles(token);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["fname"].asString(), c.fname);
    EXPECT_EQ(download(token, id), "content");
    EXPECT_EQ(storedContentNames(), std::vector<std::string> { std::to_string(id) })
        << "contents are named by the server's ids only";
}

INSTANTIATE_TEST_SUITE_P(Cases, CloudServerFileNames,
    ::testing::Values(NameCase { "ParentFolders", "../../etc/passwd" }, NameCase { "DotDot", ".." },
        NameCase { "Separators", "a/b\\c" }, NameCase { "AbsolutePath", "/tmp/x" },
        NameCase { "Quotes", "\"quoted\" 'single' `back`" },
        NameCase { "Html", "<script>alert(1)</script>&amp;" },
        NameCase { "Sql", "x'); DROP TABLE files;--" },
        NameCase { "Chinese", "\xe6\x8a\xa5\xe5\x91\x8a.docx" }),
    CaseName());

class CloudServerRefusedNames : public CloudServerFixture,
                                public ::testing::WithParamInterface<NameCase>
{ };

// Uses uploadRaw because upload reduces a refusal to 0 and would hide the status.
TEST_P(CloudServerRefusedNames, AnswerBadRequestAndStoreNothing)
{
    const std::string token = signIn("alice", "alice-pw");
    const auto result = uploadRaw(token, GetParam().fname, "content");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 400);
    EXPECT_EQ(listFiles(token).size(), 0u);
    EXPECT_TRUE(storedContentNames().empty());
}

// The zero byte case needs its length 3 to reach past the zero. The byte 0xff occurs nowhere in
// valid UTF-8, and the long name has 1025 bytes.
INSTANTIATE_TEST_SUITE_P(Cases, CloudServerRefusedNames,
    ::testing::Values(NameCase { "Empty", "" }, NameCase { "LineBreak", "a\nb" },
        NameCase { "ZeroByte", std::string("a\0b", 3) }, NameCase { "BrokenUtf8", "a\xff" },
        NameCase { "TooLong", std::string(1025, 'n') }),
    CaseName());

// Keeps a second file, so that a delete removing too much is noticed as well as one removing too
// little.
TEST_F(CloudServer, DeletedFileLeavesListAndDisk)
{
    const std::string token = signIn("alice", "alice-pw");
    const std::int64_t kept = upload(token, "kept", "1");
    const std::int64_t gone = upload(token, "gone", "2");
    const auto result = client()->Delete("/api/files/" + std::to_string(gone), bearer(token));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    const Json::Value list = listFiles(token);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["id"].asInt64(), kept);
    EXPECT_EQ(download(token, gone), "status 404");
    EXPECT_EQ(storedContentNames(), std::vector<std::string> { std::to_string(kept) });
}

// Puts a database whose files table has no column for the sharer in place of the server's own,
// then expects a start to cope with its row.
TEST_F(CloudServer, FilesOfADatabaseFromBeforeCopiesWereMarkedStayListed)
{
    // The server must let go of the database before its files are removed and written anew.
    stopServer();
    const QString db = m_dir.filePath(QStringLiteral("cloud.db"));
    // The write-ahead log and the shared-memory file go too, because SQLite could otherwise apply
    // a leftover log to the new database.
    for (const char* suffix : { "", "-wal", "-shm" })
        QFile::remove(db + QLatin1String(suffix));
    sqlite3* old = nullptr;
    ASSERT_EQ(sqlite3_open(db.toUtf8().constData(), &old), SQLITE_OK);
    const char* schema = "CREATE TABLE files (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                         " owner TEXT NOT NULL, fname TEXT NOT NULL, fsize INTEGER NOT NULL,"
                         " mtime INTEGER NOT NULL);"
                         "INSERT INTO files VALUES (1, 'alice', 'old.txt', 3, 1700000000);";
    // Not fatal, so that the handle is closed below even when the statements fail.
    EXPECT_EQ(sqlite3_exec(old, schema, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(old);
    // Contents are found by id: row 1 belongs to files/1, and its 3 bytes match the fsize in the
    // row. The temporary stream closes the file at the end of the statement, before the server
    // starts.
    std::ofstream(dataDir() + "/files/1", std::ios::binary) << "old";

    // The accounts are given again, since the rebuilt database brings none.
    startServer();
    // A fatal failure in a helper leaves only that helper, so the test has to stop itself.
    ASSERT_FALSE(HasFatalFailure());
    const Json::Value list = listFiles(signIn("alice", "alice-pw"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["fname"].asString(), "old.txt");
    // A row without a recorded sharer counts as the owner's upload, and the key is left out
    // altogether.
    EXPECT_FALSE(list[0].isMember("receivedFrom"));
}

} // namespace
