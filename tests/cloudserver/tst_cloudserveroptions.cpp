/*
 * Feeds KCloudServerOptions::parse tables of command lines and checks which ones it accepts and
 * what the accepted ones yield. The first suite puts a program name in front of a row's arguments,
 * then compares the parsed fields with the row, whose member defaults restate the values expected
 * when an option is absent. The second suite writes a JSON text to a temporary file, hands its
 * path over through --accounts-file, and expects either both accounts or a refusal.
 */
#include "cloudserver/kcloudserveroptions.h"

#include "support/casename.h"

#include <QTemporaryDir>

#include <fstream>

namespace {

// Rows fill the members by position, so a row that sets a late member has to spell out those
// before it. "StatementsForFiveMinutes" repeats 12 * 3600, "" and 24 * 3600 just to reach its 300.
// A new member therefore belongs at the end, with a default.
struct OptionsCase
{
    const char* name;
    std::vector<std::string> arguments;
    bool accepted;
    // Checked only when accepted.
    std::string firstAccount = {};
    // Compared only when firstAccount is not empty.
    std::string firstPassword = {};
    // Unlike the durations below, this default is not the parser's, so an accepted row has to
    // state it: 12 * 3600 when it gives no --token-hours.
    std::int64_t tokenSeconds = 0;
    // Empty skips the sample check; otherwise the sample's account has to be "alice".
    std::string samplePath = {};
    std::int64_t shareSeconds = 24 * 3600;
    std::int64_t statementSeconds = 3600;
    int headerSeconds = 10;
    int connectionsPerAddress = 8;
    // GoogleTest finds this by argument-dependent lookup and prints the row's name in messages
    // instead of a dump of its members.
    friend void PrintTo(const OptionsCase& c, std::ostream* out) { *out << c.name; }
};

class CloudServerOptions : public ::testing::TestWithParam<OptionsCase>
{ };

TEST_P(CloudServerOptions, ParseTheCommandLine)
{
    const OptionsCase& c = GetParam();
    // The rows hold only what follows the program name, so it is added here, as in argv.
    std::vector<std::string> arguments { "crossaccounttransfer-cloud" };
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    KCloudServerOptions options;
    std::string error;
    // Has to be fatal: after a wrong verdict the checks below would compare options that mean
    // nothing for the row.
    ASSERT_EQ(KCloudServerOptions::parse(arguments, &options, &error), c.accepted) << error;
    if (!c.accepted) {
        // A refusal has to say why; the wording is left open.
        EXPECT_FALSE(error.empty());
        return;
    }
    // These run for every accepted row, so a row that sets one option also proves that the other
    // limits kept their defaults.
    EXPECT_EQ(options.tokenSeconds, c.tokenSeconds);
    EXPECT_EQ(options.shareSeconds, c.shareSeconds);
    EXPECT_EQ(options.statementSeconds, c.statementSeconds);
    EXPECT_EQ(options.headerSeconds, c.headerSeconds);
    EXPECT_EQ(options.connectionsPerAddress, c.connectionsPerAddress);
    if (!c.samplePath.empty()) {
        // Guards the index below, which would be undefined on an empty vector.
        ASSERT_EQ(options.samples.size(), 1u);
        EXPECT_EQ(options.samples[0].account, "alice");
        EXPECT_EQ(options.samples[0].path, c.samplePath);
    }
    if (c.firstAccount.empty())
        return;
    ASSERT_FALSE(options.accounts.empty());
    EXPECT_EQ(options.accounts[0].id, c.firstAccount);
    EXPECT_EQ(options.accounts[0].password, c.firstPassword);
}

// Values are split at the leading colons only: "alice:Alice:a:b:c" gives the id "alice" and the
// password "a:b:c", and "alice:/tmp/a:b.txt" gives the path "/tmp/a:b.txt". Hours may be
// fractions, 0.5 * 3600 = 1800 seconds. 65536 is one more than the largest port number.
INSTANTIATE_TEST_SUITE_P(Cases, CloudServerOptions,
    ::testing::Values(OptionsCase { "Defaults", {}, true, "", "", 12 * 3600 },
        OptionsCase { "PasswordWithColons", { "--account", "alice:Alice:a:b:c" }, true, "alice",
            "a:b:c", 12 * 3600 },
        OptionsCase { "HalfAnHour", { "--token-hours", "0.5" }, true, "", "", 1800 },
        OptionsCase { "SamplePathWithColons", { "--sample", "alice:/tmp/a:b.txt" }, true, "", "",
            12 * 3600, "/tmp/a:b.txt" },
        OptionsCase {
            "SharesForTwoHours", { "--share-hours", "2" }, true, "", "", 12 * 3600, "", 7200 },
        OptionsCase { "StatementsForFiveMinutes", { "--statement-minutes", "5" }, true, "", "",
            12 * 3600, "", 24 * 3600, 300 },
        OptionsCase { "ConnectionLimits",
            { "--header-seconds", "3", "--max-connections-per-address", "2" }, true, "", "",
            12 * 3600, "", 24 * 3600, 3600, 3, 2 },
        OptionsCase { "CertificateWithKey", { "--tls-cert", "c.pem", "--tls-key", "k.pem" }, true,
            "", "", 12 * 3600 },
        OptionsCase { "CertificateWithoutKey", { "--tls-cert", "c.pem" }, false },
        OptionsCase { "KeyWithoutCertificate", { "--tls-key", "k.pem" }, false },
        OptionsCase { "ZeroShareHours", { "--share-hours", "0" }, false },
        OptionsCase { "ZeroStatementMinutes", { "--statement-minutes", "0" }, false },
        OptionsCase { "ZeroHeaderSeconds", { "--header-seconds", "0" }, false },
        OptionsCase { "NoConnectionsPerAddress", { "--max-connections-per-address", "0" }, false },
        OptionsCase { "SampleWithoutPath", { "--sample", "alice:" }, false },
        OptionsCase { "SampleWithoutAccount", { "--sample", "/tmp/a.txt" }, false },
        OptionsCase { "SampleOfABadAccountId", { "--sample", "a/b:/tmp/a.txt" }, false },
        OptionsCase { "AccountWithoutPassword", { "--account", "alice:Alice" }, false },
        OptionsCase { "EmptyPassword", { "--account", "alice:Alice:" }, false },
        OptionsCase { "AccountIdWithSlash", { "--account", "../x:X:pw" }, false },
        OptionsCase { "PortTooLarge", { "--port", "65536" }, false },
        OptionsCase { "PortNotANumber", { "--port", "80a" }, false },
        OptionsCase { "ZeroTokenHours", { "--token-hours", "0" }, false },
        OptionsCase { "ZeroUploadBound", { "--max-upload-bytes", "0" }, false },
        OptionsCase { "MissingValue", { "--data-dir" }, false },
        OptionsCase { "UnknownOption", { "--verbose", "1" }, false },
        OptionsCase {
            "MissingAccountsFile", { "--accounts-file", "/nonexistent/accounts.json" }, false }),
    CaseName());

struct AccountsFileCase
{
    const char* name;
    // Becomes the whole content of the file, byte for byte.
    const char* text;
    bool accepted;
    friend void PrintTo(const AccountsFileCase& c, std::ostream* out) { *out << c.name; }
};

class CloudServerAccountsFile : public ::testing::TestWithParam<AccountsFileCase>
{ };

TEST_P(CloudServerAccountsFile, GivesAccountsOnlyWhenEveryEntryIsWhole)
{
    const AccountsFileCase& c = GetParam();
    // Removes the directory and the file in it when the test ends, also after a failed assertion.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("accounts.json")).toStdString();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before parse opens it.
    std::ofstream(path) << c.text;
    KCloudServerOptions options;
    std::string error;
    EXPECT_EQ(KCloudServerOptions::parse({ "cloud", "--accounts-file", path }, &options, &error),
        c.accepted)
        << error;
    if (c.accepted) {
        // The second entry is the one compared, which shows that reading goes on past the first
        // and keeps the order. Its password "bob:pw" stays whole, colon included.
        ASSERT_EQ(options.accounts.size(), 2u);
        EXPECT_EQ(options.accounts[1].id, "bob");
        EXPECT_EQ(options.accounts[1].name, "Bob B.");
        EXPECT_EQ(options.accounts[1].password, "bob:pw");
    }
}

// In the raw strings \n is a backslash and an n, so it is the JSON reader that turns it into the
// line break for which the name is refused. "NotJson" holds the form that --account takes, which
// does not work in a file.
INSTANTIATE_TEST_SUITE_P(Cases, CloudServerAccountsFile,
    ::testing::Values(AccountsFileCase { "TwoAccounts",
                          R"([{"id":"alice","name":"Alice","password":"a"},)"
                          R"({"id":"bob","name":"Bob B.","password":"bob:pw"}])",
                          true },
        AccountsFileCase { "NotAList", R"({"id":"alice","name":"Alice","password":"a"})", false },
        AccountsFileCase { "PasswordMissing", R"([{"id":"alice","name":"Alice"}])", false },
        AccountsFileCase {
            "NameWithLineBreak", R"([{"id":"a","name":"A\nB","password":"a"}])", false },
        AccountsFileCase { "NotJson", "alice:Alice:a", false }),
    CaseName());

} // namespace
