/*
 * Checks two parts of the demo host without starting it: how a command line becomes options or an
 * error, and how a byte count becomes text. Each row of the first table goes through
 * KDemoOptions::parse, and only acceptance and, on refusal, a non-empty error are compared. A
 * separate test looks at the parsed fields, including those the command line left out. The second
 * table compares KDemoTexts::humanSize with exact strings, so a change in rounding or spacing
 * shows up here.
 */
#include "demohost/kdemooptions.h"
#include "demohost/kdemotexts.h"
#include "support/casename.h"

#include <gtest/gtest.h>

namespace {

struct Case
{
    const char* name;
    QStringList arguments;
    bool accepted;
};

class DemoOptions : public ::testing::TestWithParam<Case>
{ };

// The smallest line that parses. Cases append one thing to it, so a refusal comes from what was
// appended; cases about --cloud itself spell out the whole line instead of giving the option
// twice.
const QStringList required { QStringLiteral("--service"), QStringLiteral("/tmp/s.sock"),
    QStringLiteral("--cloud"), QStringLiteral("http://127.0.0.1:8080") };

TEST_P(DemoOptions, RefusesMissingOrMalformedValues)
{
    const Case& c = GetParam();
    QString error;
    // The first entry takes the program name's place, as in argv; the case's own arguments follow
    // it.
    const std::optional<KDemoOptions> options = KDemoOptions::parse(
        QStringList { QStringLiteral("demo") } + c.arguments, &error, nullptr);
    EXPECT_EQ(options.has_value(), c.accepted) << error.toStdString();
    // A refusal has to say why; the wording is left open here.
    if (!c.accepted) {
        EXPECT_FALSE(error.isEmpty());
    }
}

// A lone "/" after the cloud's port is accepted, while "/api" is refused: the cloud is given as an
// origin, not as a page under it.
INSTANTIATE_TEST_SUITE_P(CommandLines, DemoOptions,
    ::testing::Values(Case { "Required", required, true },
        Case { "HttpsCloud",
            { QStringLiteral("--service"), QStringLiteral("s"), QStringLiteral("--cloud"),
                QStringLiteral("https://cloud.example:443/") },
            true },
        Case { "NoService", { QStringLiteral("--cloud"), QStringLiteral("http://h:1") }, false },
        Case { "NoCloud", { QStringLiteral("--service"), QStringLiteral("s") }, false },
        Case { "FtpCloud",
            { QStringLiteral("--service"), QStringLiteral("s"), QStringLiteral("--cloud"),
                QStringLiteral("ftp://h:21") },
            false },
        Case { "CloudWithoutHost",
            { QStringLiteral("--service"), QStringLiteral("s"), QStringLiteral("--cloud"),
                QStringLiteral("http://") },
            false },
        Case { "CloudWithPath",
            { QStringLiteral("--service"), QStringLiteral("s"), QStringLiteral("--cloud"),
                QStringLiteral("http://h:1/api") },
            false },
        Case { "CloudWithUser",
            { QStringLiteral("--service"), QStringLiteral("s"), QStringLiteral("--cloud"),
                QStringLiteral("http://u:p@h:1") },
            false },
        Case { "OtherLanguage",
            required + QStringList { QStringLiteral("--language"), QStringLiteral("fr_FR") },
            false },
        Case { "ChineseLanguage",
            required + QStringList { QStringLiteral("--language"), QStringLiteral("zh_CN") },
            true },
        Case { "OtherPosition",
            required + QStringList { QStringLiteral("--position"), QStringLiteral("top") }, false },
        Case { "PasswordFileWithoutAccount",
            required + QStringList { QStringLiteral("--password-file"), QStringLiteral("/tmp/p") },
            false },
        Case { "CaForHttpsCloud",
            { QStringLiteral("--service"), QStringLiteral("s"), QStringLiteral("--cloud"),
                QStringLiteral("https://127.0.0.1:8443"), QStringLiteral("--cloud-ca"),
                QStringLiteral("/tmp/ca.pem") },
            true },
        // A pinned CA over plain http would promise a check that never happens.
        Case { "CaForHttpCloud",
            required + QStringList { QStringLiteral("--cloud-ca"), QStringLiteral("/tmp/ca.pem") },
            false },
        Case { "StrayArgument", required + QStringList { QStringLiteral("extra") }, false }),
    CaseName());

TEST(DemoOptionsDefaults, LogGoesIntoTheDataFolder)
{
    const std::optional<KDemoOptions> options
        = KDemoOptions::parse(QStringList { QStringLiteral("demo") } + required
                + QStringList { QStringLiteral("--data-dir"), QStringLiteral("/tmp/demo-a") },
            nullptr, nullptr);
    // Stops the test here on a refusal, since the lines below dereference the optional.
    ASSERT_TRUE(options.has_value());
    EXPECT_EQ(options->logPath, QStringLiteral("/tmp/demo-a/host.log"));
    // Neither --language nor --position was given, so these two are the defaults.
    EXPECT_EQ(options->language, QStringLiteral("en_US"));
    EXPECT_EQ(options->position, KDemoOptions::Position::Centred);
}

struct SizeCase
{
    const char* name;
    qint64 bytes;
    const char* text;
};

class HumanSize : public ::testing::TestWithParam<SizeCase>
{ };

TEST_P(HumanSize, UsesUnitsOf1024WithOneDecimalBelowAHundred)
{
    EXPECT_EQ(KDemoTexts::humanSize(GetParam().bytes), QString::fromUtf8(GetParam().text));
}

// The values sit on the edges of the rounding. 102348 / 1024 is 99.949, shown as 99.9, but 102349
// / 1024 is 99.9502, which rounds to 100 and so loses its decimal. 1048575 bytes would round to
// 1024 KB and moves up to 1.0 MB. The qint64 casts come before the shifts because 5 << 30 does not
// fit an int.
INSTANTIATE_TEST_SUITE_P(Sizes, HumanSize,
    ::testing::Values(SizeCase { "Zero", 0, "0 B" }, SizeCase { "BelowAKilobyte", 1023, "1023 B" },
        SizeCase { "OneKilobyte", 1024, "1.0 KB" }, SizeCase { "Fraction", 12700, "12.4 KB" },
        SizeCase { "Hundreds", 150 * 1024, "150 KB" },
        SizeCase { "JustBelowAHundred", 102348, "99.9 KB" },
        SizeCase { "RoundsToAHundred", 102349, "100 KB" },
        SizeCase { "RoundsToTheNextUnit", 1048575, "1.0 MB" },
        SizeCase { "Megabytes", 59978547, "57.2 MB" },
        SizeCase { "WholeMegabytes", 327155712, "312 MB" },
        SizeCase { "Gigabytes", qint64(5) << 30, "5.0 GB" },
        SizeCase { "GigabytesAreTheLargestUnit", qint64(2) << 40, "2048 GB" }),
    CaseName());

} // namespace
