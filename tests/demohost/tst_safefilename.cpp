/*
 * Checks that KSafeFileName::make turns any of the given names into one usable entry of a folder.
 * Every row must keep the general rules on length, separators, leading dots and control
 * characters, and most rows also fix the exact result. The outcome is then joined to a temporary
 * folder and passed to isDirectlyInside, whose refusals have a test of their own.
 */
#include "demohost/ksafefilename.h"
#include "support/casename.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Case
{
    const char* name;
    QString input;
    // Empty: only the general rules are checked.
    QString expected;
};

class SafeFileName : public ::testing::TestWithParam<Case>
{ };

// Looks for the C0 controls, DEL with the C1 controls, and the bidirectional embeddings and
// overrides U+202A to U+202E.
bool hasControl(const QString& name)
{
    for (const char32_t c : name.toUcs4()) {
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f) || (c >= 0x202a && c <= 0x202e))
            return true;
    }
    return false;
}

TEST_P(SafeFileName, StaysOneEntryInsideTheFolder)
{
    const Case& c = GetParam();
    const QString safe = KSafeFileName::make(c.input);
    if (!c.expected.isEmpty()) {
        EXPECT_EQ(safe, c.expected);
    }
    EXPECT_FALSE(safe.isEmpty());
    // Measured in UTF-8 bytes rather than characters, as file systems commonly limit names.
    EXPECT_LE(safe.toUtf8().size(), KSafeFileName::maxBytes);
    EXPECT_FALSE(safe.contains(QLatin1Char('/')));
    EXPECT_FALSE(safe.contains(QLatin1Char('\\')));
    EXPECT_FALSE(safe.startsWith(QLatin1Char('.')));
    EXPECT_FALSE(hasControl(safe));
    // Whole characters only: the UTF-8 reads back to the same text.
    EXPECT_EQ(QString::fromUtf8(safe.toUtf8()), safe);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    EXPECT_TRUE(KSafeFileName::isDirectlyInside(folder.path(), QDir(folder.path()).filePath(safe)));
}

// In "../../x" the slashes become underscores and the leading dots go, which leaves "_.._x"; a
// name with nothing left becomes "file". Long names are cut before the extension: 250 letters and
// ".docx" make 255 bytes. The wide character takes three bytes, so 83 of them and ".txt" make 253,
// and one more would make 256. The last row has 600 bytes and no extension, and only the general
// rules apply.
INSTANTIATE_TEST_SUITE_P(Names, SafeFileName,
    ::testing::Values(
        Case { "Plain", QStringLiteral("Report 2024.docx"), QStringLiteral("Report 2024.docx") },
        Case { "ParentFolders", QStringLiteral("../../x"), QStringLiteral("_.._x") },
        Case { "Separator", QStringLiteral("a/b"), QStringLiteral("a_b") },
        Case { "Backslash", QStringLiteral("a\\b"), QStringLiteral("a_b") },
        Case { "AbsolutePath", QStringLiteral("/etc/passwd"), QStringLiteral("_etc_passwd") },
        Case { "Hidden", QStringLiteral(".hidden"), QStringLiteral("hidden") },
        Case { "DotDot", QStringLiteral(".."), QStringLiteral("file") },
        Case { "Dot", QStringLiteral("."), QStringLiteral("file") },
        Case { "Empty", QString(), QStringLiteral("file") },
        Case { "Nul", QString(QChar(0)), QStringLiteral("file") },
        Case { "NulInside", QStringLiteral("a") + QChar(0) + QStringLiteral("b.txt"),
            QStringLiteral("ab.txt") },
        Case { "LineBreaks", QStringLiteral("a\nb\r.txt"), QStringLiteral("ab.txt") },
        Case { "RightToLeftOverride", QStringLiteral("evil\u202Etxt.exe"),
            QStringLiteral("eviltxt.exe") },
        Case { "Markup", QStringLiteral("<img src=x onerror=alert(1)>.docx"),
            QStringLiteral("<img src=x onerror=alert(1)>.docx") },
        Case { "ThreeHundredBytes", QString(300, QLatin1Char('a')) + QStringLiteral(".docx"),
            QString(250, QLatin1Char('a')) + QStringLiteral(".docx") },
        Case { "ThreeHundredBytesOfWideCharacters",
            QString(100, QChar(0x6587)) + QStringLiteral(".txt"),
            QString(83, QChar(0x6587)) + QStringLiteral(".txt") },
        Case { "LongNameWithoutExtension", QString(300, QChar(0x00e9)), QString() }),
    CaseName());

// "../x" leaves the folder, "a/b" lies one level too deep, and the folder is no entry of itself.
// The test creates neither of the first two, so the answer has to come from the path.
TEST(SafeFileNameFolder, PathsOutsideOrBelowTheFolderAreNotInside)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QDir dir(folder.path());
    EXPECT_FALSE(
        KSafeFileName::isDirectlyInside(folder.path(), dir.filePath(QStringLiteral("../x"))));
    EXPECT_FALSE(
        KSafeFileName::isDirectlyInside(folder.path(), dir.filePath(QStringLiteral("a/b"))));
    EXPECT_FALSE(KSafeFileName::isDirectlyInside(folder.path(), folder.path()));
}

} // namespace
