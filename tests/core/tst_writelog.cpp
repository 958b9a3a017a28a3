/*
 * Pins down what reaches the log: writeLog maps a numeric level to a logger operation and joins
 * function and message, while KxLoggerLite escapes a text, cuts it at a byte limit and appends it
 * to the log file. The tests read the result back through LogCapture, which is created before the
 * call it has to record. The file tests also read the log file itself and compare it with the
 * captured lines.
 */
#include "core/writelog.h"
#include "support/logcapture.h"

#include "support/casename.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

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

// The message with %2 and %1 would be altered if function and message were joined by chained
// QString::arg calls.
INSTANTIATE_TEST_SUITE_P(Texts, WriteLogText,
    ::testing::Values(
        TextCase { "emptyMessageKeepsColonAndBlank", "", "KCrossAccountTransferMgr::sendMsg",
            "KCrossAccountTransferMgr::sendMsg: " },
        TextCase { "placeholderInMessageStaysUnchanged", R"({"name":"%2 and %1"})", "F::g",
            R"(F::g: {"name":"%2 and %1"})" },
        TextCase { "unicodeIsKeptAsItIs", "文件.docx", "F::g", "F::g: 文件.docx" }),
    CaseName());

} // namespace

namespace {

// What one text becomes on its line: escapes for line breaks and controls, and a backslash
// doubled only where it would read as an escape. Written as the logger is called, with a wide
// string, since a peer's text reaches it that way.
struct EscapeCase
{
    const char* name;
    // Carries its own length, so a case can contain a NUL: the nine-character text of the control
    // case would end after its first letter if it were taken as a plain wide literal.
    std::wstring text;
    const char* written;

    friend std::ostream& operator<<(std::ostream& os, const EscapeCase& c) { return os << c.name; }
};

class LoggerEscaping : public ::testing::TestWithParam<EscapeCase>
{ };

TEST_P(LoggerEscaping, WritesEveryTextAsOneVisibleLine)
{
    const EscapeCase& c = GetParam();
    LogCapture log;
    KxLoggerLite::writeInfo(L"peer", c.text);
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_EQ(log.lines().first().text, QString::fromUtf8(c.written));
}

// A backslash is doubled when the next character would make it read as an escape. In a\\b the
// first one stands before a backslash and becomes two, the second stands before b and stays, which
// gives three. A backslash before a real newline becomes two, followed by \n for the newline.
// C:\Users stays, as U starts no escape. Some literals are split after a hex escape, because the
// compiler would take a following b, c or e as a further hex digit.
INSTANTIATE_TEST_SUITE_P(Texts, LoggerEscaping,
    ::testing::Values(EscapeCase { "plainTextStays", L"device A", "device A" },
        EscapeCase { "newlineCannotStartAForgedLine",
            L"PC\n2024-01-01T00:00:00.000 info [crossaccounttransfer] forged",
            R"(PC\n2024-01-01T00:00:00.000 info [crossaccounttransfer] forged)" },
        EscapeCase { "carriageReturnAndTab", L"a\r\nb\tc", R"(a\r\nb\tc)" },
        EscapeCase { "otherC0ControlsAndDelete", std::wstring(L"a\0b\x1b[2Jc\x7f", 9),
            R"(a\x00b\x1B[2Jc\x7F)" },
        EscapeCase { "c1ControlAndSeparators",
            L"a\x85"
            L"b\x2028"
            L"c\x2029",
            R"(a\u{0085}b\u{2028}c\u{2029})" },
        EscapeCase { "bidiOverride",
            L"gpj.\x202E"
            L"exe",
            R"(gpj.\u{202E}exe)" },
        EscapeCase {
            "loneSurrogate", std::wstring(1, static_cast<wchar_t>(0xD800)), R"(\u{D800})" },
        EscapeCase { "unicodeStays", L"会议室电脑 \U0001F600", "会议室电脑 \U0001F600" },
        EscapeCase { "pathBackslashesStay", L"C:\\Users\\me\\Desktop", R"(C:\Users\me\Desktop)" },
        EscapeCase { "jsonEscapesStay", LR"({"name":"a\"b"})", R"({"name":"a\"b"})" },
        EscapeCase { "backslashBeforeEscapeLetterIsDoubled", LR"(a\nb\tc\xd\u{1}\r)",
            R"(a\\nb\\tc\\xd\\u{1}\\r)" },
        EscapeCase { "backslashBeforeBackslashIsDoubled", LR"(a\\b)", R"(a\\\b)" },
        EscapeCase { "backslashBeforeControlIsDoubled", L"a\\\n", R"(a\\\n)" },
        EscapeCase { "markerCannotBeForged", LR"(\[truncated, 9 more characters])",
            R"(\\[truncated, 9 more characters])" },
        EscapeCase { "trailingBackslashStays", LR"(a\)", R"(a\)" },
        EscapeCase { "emptyText", L"", "" }),
    CaseName());

const QString marker = QStringLiteral("\\[truncated, ");

// The text before the marker and the count the marker gives; the whole text and -1 when it
// has none.
std::pair<QString, long long> splitMarker(const QString& written)
{
    // Searches from the end, where the logger puts the marker: aaa\[truncated, 9 more characters]
    // gives aaa and 9.
    const int at = written.lastIndexOf(marker);
    if (at < 0)
        return { written, -1 };
    const QString count = written.mid(at + marker.size()).section(QLatin1Char(' '), 0, 0);
    return { written.left(at), count.toLongLong() };
}

bool hasLoneSurrogate(const QString& text)
{
    for (int i = 0; i < text.size(); ++i) {
        // A high surrogate followed by a low one is a complete pair, and both units are skipped. A
        // surrogate met in another position has lost its partner, for example a high one at the
        // end of the text.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (text.at(i).isSurrogate())
            return true;
    }
    return false;
}

QString written(const std::wstring& text)
{
    LogCapture log;
    KxLoggerLite::writeInfo(L"peer", text);
    return log.lines().isEmpty() ? QString() : log.lines().first().text;
}

TEST(LoggerCap, TextThatFitsIsWrittenWhole)
{
    const std::wstring text(KxLoggerLite::maxTextBytes, L'a');
    EXPECT_EQ(written(text), QString::fromStdWString(text));
}

TEST(LoggerCap, TenMegabyteContentBecomesOneCappedLineWithACount)
{
    const std::wstring text(10 * 1024 * 1024, L'a');
    const QString line = written(text);
    EXPECT_LE(line.toUtf8().size(), KxLoggerLite::maxTextBytes);
    const auto [kept, count] = splitMarker(line);
    EXPECT_TRUE(line.endsWith(QStringLiteral(" more characters]")));
    EXPECT_EQ(kept, QString(kept.size(), QLatin1Char('a')));
    // Kept and omitted characters must add up to the 10485760 that went in. Without a marker the
    // count would be -1 and the sum would not match.
    EXPECT_EQ(kept.size() + count, static_cast<long long>(text.size()));
}

// Characters of one to four UTF-8 bytes (the last two surrogate pairs in UTF-16) after every
// offset: the cut never splits one, and the count covers exactly what was left out.
TEST(LoggerCap, CutsAtACharacterBoundary)
{
    const std::wstring wide[] = { L"é", L"文", L"\U0001F600", L"a\U0001F600" };
    for (const std::wstring& unit : wide) {
        // The leading letters shift the characters against the byte limit, so for a four-byte
        // character the four offsets try the cut at each position inside it.
        for (size_t offset = 0; offset < 4; ++offset) {
            std::wstring text(offset, L'a');
            while (text.size() < 3 * KxLoggerLite::maxTextBytes)
                text += unit;
            const QString line = written(text);
            SCOPED_TRACE(
                QString::fromStdWString(unit).toStdString() + " after " + std::to_string(offset));
            EXPECT_LE(line.toUtf8().size(), KxLoggerLite::maxTextBytes);
            EXPECT_FALSE(hasLoneSurrogate(line));
            const auto [kept, count] = splitMarker(line);
            const QString original = QString::fromStdWString(text);
            EXPECT_TRUE(original.startsWith(kept));
            // Compared in code points, since QString::size counts a character made of a surrogate
            // pair twice.
            EXPECT_EQ(kept.toUcs4().size() + count, original.toUcs4().size());
        }
    }
}

TEST(LoggerCap, NeverSplitsAnEscape)
{
    // A newline is written as two characters, so this text exceeds the limit although its raw
    // length equals it.
    const QString line = written(std::wstring(KxLoggerLite::maxTextBytes, L'\n'));
    const auto [kept, count] = splitMarker(line);
    // A cut inside an escape would leave an odd length; halving rounds down, so the repeated text
    // would be one character short and differ.
    EXPECT_EQ(kept, QStringLiteral("\\n").repeated(kept.size() / 2));
    EXPECT_EQ(kept.size() / 2 + count, KxLoggerLite::maxTextBytes);
}

// The marker starts with a backslash: one left right before it by the cut is doubled, so
// that it still reads as a backslash.
TEST(LoggerCap, BackslashBeforeTheMarkerIsDoubled)
{
    // A first write measures how many letters remain in front of the marker. The second text then
    // has its backslash at the last of these places, followed by b, before which a backslash would
    // otherwise stay single.
    std::wstring text = written(std::wstring(KxLoggerLite::maxTextBytes + 1, L'a')).toStdWString();
    const size_t kept = splitMarker(QString::fromStdWString(text)).first.size();
    text = std::wstring(kept - 1, L'a') + L"\\" + std::wstring(KxLoggerLite::maxTextBytes, L'b');
    EXPECT_TRUE(written(text).startsWith(
        QString(static_cast<int>(kept) - 1, QLatin1Char('a')) + QStringLiteral("\\\\") + marker));
}

TEST(LoggerCap, CategoryIsEscapedAndCapped)
{
    LogCapture log;
    KxLoggerLite::writeInfo(L"a\nb", L"text");
    KxLoggerLite::writeInfo(std::wstring(100000, L'c'), L"text");
    ASSERT_EQ(log.lines().size(), 2);
    EXPECT_EQ(log.lines().at(0).category, QStringLiteral("a\\nb"));
    EXPECT_LE(log.lines().at(1).category.toUtf8().size(), KxLoggerLite::maxCategoryBytes);
    EXPECT_TRUE(log.lines().at(1).category.endsWith(QStringLiteral(" more characters]")));
}

// The host's log file, pointed at a fresh file for one test.
class LoggerFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The log file setting is shared by the whole process, so the earlier path is kept for
        // TearDown to put back.
        m_previous = KxLoggerLite::logFile();
        ASSERT_TRUE(KxLoggerLite::setLogFile(m_dir.filePath(QStringLiteral("host.log"))));
    }
    // Runs before m_dir is destroyed, so the logger has been pointed elsewhere by the time the
    // folder is removed.
    void TearDown() override { KxLoggerLite::setLogFile(m_previous); }

    QStringList fileLines() const
    {
        QFile file(m_dir.filePath(QStringLiteral("host.log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // The newline that ends the last line yields one more, empty element: "a\nb\n" gives three
        // entries.
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    }

    QTemporaryDir m_dir;
    QString m_previous;
};

TEST_F(LoggerFile, HoldsOneLinePerCallWithTheTextTheSinkSaw)
{
    LogCapture log;
    KxLoggerLite::writeInfo(L"peer", L"PC\n2024-01-01 info [peer] forged\r");
    KxLoggerLite::writeWarning(L"peer", std::wstring(1024 * 1024, L'x') + L"\n");
    ASSERT_EQ(log.lines().size(), 2);

    const QStringList lines = fileLines();
    // Two lines and the empty rest after the final newline; a raw newline from either message
    // would raise the count.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines.at(2).isEmpty());
    EXPECT_TRUE(lines.at(0).endsWith(QStringLiteral(" info [peer] ") + log.lines().at(0).text));
    EXPECT_TRUE(lines.at(1).endsWith(QStringLiteral(" warning [peer] ") + log.lines().at(1).text));
    // The 64 bytes leave room for what stands in front of the text on the line, such as the level
    // and the category.
    EXPECT_LE(lines.at(1).toUtf8().size(), KxLoggerLite::maxTextBytes + 64);
}

} // namespace
