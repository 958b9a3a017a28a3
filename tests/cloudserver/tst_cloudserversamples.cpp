/*
 * Checks the files that a server puts into an account's space when it starts. The fixture writes a
 * sample to its own folder and registers it before the base class brings the server up. The tests
 * then restart the server over the same data, or start a second one with a sample that it has to
 * refuse.
 */
#include "cloudserverfixture.h"

#include "support/casename.h"

#include <fstream>

namespace {

// A sample file on disk, put into Alice's space by the option --sample.
class CloudServerSamples : public CloudServerFixture
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running.
        ASSERT_TRUE(m_samplesDir.isValid());
        m_path = m_samplesDir.filePath(QStringLiteral("Welcome guide.txt")).toStdString();
        std::ofstream(m_path, std::ios::binary) << m_content;
        // Must come before the base SetUp, because a server gets its samples when it is started.
        m_samples = { { "alice", m_path } };
        CloudServerFixture::SetUp();
    }

    QTemporaryDir m_samplesDir;
    std::string m_path;
    const std::string m_content = "read me first";
};

// The first pass sees the server from SetUp, the second one a restart with the same samples. A
// repeated upload would make the list two long. Bob's empty list shows that the sample goes to the
// named account only.
TEST_F(CloudServerSamples, AreUploadedOnceAcrossRestarts)
{
    for (int start = 0; start < 2; ++start) {
        if (start > 0) {
            stopServer();
            startServer();
            ASSERT_FALSE(HasFatalFailure());
        }
        const std::string alice = signIn("alice", "alice-pw");
        const Json::Value list = listFiles(alice);
        ASSERT_EQ(list.size(), 1u) << "start " << start;
        EXPECT_EQ(list[0]["fname"].asString(), "Welcome guide.txt");
        EXPECT_EQ(download(alice, list[0]["id"].asInt64()), m_content);
        EXPECT_EQ(listFiles(signIn("bob", "bob-pw")).size(), 0u);
    }
}

// The name decides, not the content: Alice's own file under the sample's name must neither be
// replaced nor gain a second one beside it.
TEST_F(CloudServerSamples, AnotherFileOfTheNameKeepsTheSampleOut)
{
    const std::string alice = signIn("alice", "alice-pw");
    const auto first = listFiles(alice)[0]["id"].asInt64();
    ASSERT_TRUE(client()->Delete("/api/files/" + std::to_string(first), bearer(alice)));
    // Had the delete above not removed the sample, the final list would hold two files.
    ASSERT_GT(upload(alice, "Welcome guide.txt", "her own"), 0);
    stopServer();
    startServer();
    ASSERT_FALSE(HasFatalFailure());
    const Json::Value list = listFiles(alice);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(download(alice, list[0]["id"].asInt64()), "her own");
}

struct RefusedCase
{
    const char* name;
    const char* account;
    const char* path; // "<sample>" for the sample of the fixture
    friend void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }
};

class CloudServerRefusedSamples : public CloudServerSamples,
                                  public ::testing::WithParamInterface<RefusedCase>
{ };

// The error has to contain the sample's path, so that whoever starts the server can tell which
// sample stopped it.
TEST_P(CloudServerRefusedSamples, KeepTheServerFromStarting)
{
    const RefusedCase& c = GetParam();
    // The second server works on the same data folder, so the first must be gone.
    stopServer();
    KCloudServerOptions options;
    options.dataDir = dataDir();
    options.passwordIterations = 1000;
    // The sample has 13 bytes, well over this bound.
    options.maxUploadBytes = 4;
    // The real path is known only once SetUp has run, after the table was built. Converting to
    // std::string compares the text; two const char pointers would compare addresses.
    const std::string path = std::string(c.path) == "<sample>" ? m_path : c.path;
    // No accounts are given, so only alice and bob, stored by the fixture's server, are known.
    options.samples = { { c.account, path } };
    KCloudServer server(options);
    std::string error;
    EXPECT_FALSE(server.start(&error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
}

// The case over the bound uses Bob, because Alice already holds a file of that name from SetUp.
INSTANTIATE_TEST_SUITE_P(Cases, CloudServerRefusedSamples,
    ::testing::Values(RefusedCase { "MissingFile", "alice", "/nonexistent/guide.txt" },
        RefusedCase { "AFolder", "alice", "/tmp" },
        RefusedCase { "UnknownAccount", "mallory", "<sample>" },
        RefusedCase { "OverTheUploadBound", "bob", "<sample>" }),
    CaseName());

} // namespace
