#include "core/writelog.h"
#include "support/logcapture.h"

#include "support/casename.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct LevelCase
{
    const char* name;
    int level;
    std::optional<KxLoggerLite::Level> written;

    friend std::ostream& operator<<(std::ostream& os, const LevelCase& c) { return os << c.name; }
};

class WriteLogLevel : public ::testing::TestWithParam<LevelCase>
{ };

TEST_P(WriteLogLevel, ChoosesTheLoggerOperationOrWritesNothing)
{
    const LevelCase& c = GetParam();
    LogCapture log;
    writeLog(QStringLiteral("message"), QStringLiteral("Klass::method"), c.level);
    if (!c.written) {
        EXPECT_TRUE(log.lines().isEmpty());
        return;
    }
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_EQ(log.lines().first().level, *c.written);
    EXPECT_EQ(log.lines().first().category, QStringLiteral("crossaccounttransfer"));
    EXPECT_EQ(log.lines().first().text, QStringLiteral("Klass::method: message"));
}

INSTANTIATE_TEST_SUITE_P(Levels, WriteLogLevel,
    ::testing::Values(LevelCase { "info", 0, KxLoggerLite::Level::Info },
        LevelCase { "error", 1, KxLoggerLite::Level::Error },
        LevelCase { "warning", 2, KxLoggerLite::Level::Warning },
        LevelCase { "three", 3, std::nullopt }, LevelCase { "minusOne", -1, std::nullopt }),
    CaseName());

struct TextCase
{
    const char* name;
    const char* message;
    const char* function;
    const char* expected;

    friend std::ostream& operator<<(std::ostream& os, const TextCase& c) { return os << c.name; }
};

class WriteLogText : public ::testing::TestWithParam<TextCase>
{ };

TEST_P(WriteLogText, WritesFunctionColonBlankMessage)
{
    const TextCase& c = GetParam();
    LogCapture log;
    writeLog(QString::fromUtf8(c.message), QString::fromUtf8(c.function));
    EXPECT_EQ(log.texts(), QStringList { QString::fromUtf8(c.expected) });
}

INSTANTIATE_TEST_SUITE_P(Texts, WriteLogText,
    ::testing::Values(
        TextCase { "emptyMessageKeepsColonAndBlank", "", "KCrossAccountTransferMgr::sendMsg",
            "KCrossAccountTransferMgr::sendMsg: " },
        TextCase { "placeholderInMessageStaysUnchanged", R"({"name":"%2 and %1"})", "F::g",
            R"(F::g: {"name":"%2 and %1"})" },
        TextCase { "unicodeIsKeptAsItIs", "文件.docx", "F::g", "F::g: 文件.docx" }),
    CaseName());

} // namespace
