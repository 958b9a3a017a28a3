/*
 * Runs one test over a table of device lists in two languages. A row switches the language of the
 * texts, asks KSignOutQuestion for them and compares the result with fragments that must or must
 * not occur and with the exact sign-out label. The language is shared state that outlives a case,
 * so the fixture puts it back to en_US afterwards.
 */
#include "demohost/kdemotexts.h"
#include "demohost/ksignoutquestion.h"
#include "support/casename.h"

#include <gtest/gtest.h>

namespace {

// Unicode's FIRST STRONG ISOLATE and POP DIRECTIONAL ISOLATE: text between them gets its own
// direction and cannot reorder the sentence around it.
const QChar fsi(0x2068);
const QChar pdi(0x2069);

QString isolated(const char* name)
{
    return fsi + QString::fromUtf8(name) + pdi;
}

struct QuestionCase
{
    const char* name;
    const char* language;
    QStringList devices;
    // Every one of these is in the question's text, and none of absent.
    QStringList present;
    QStringList absent;
    const char* signOut;
    // GoogleTest prints a parameter through this operator; without it a failure would show the
    // bytes of the struct.
    friend std::ostream& operator<<(std::ostream& os, const QuestionCase& c)
    {
        return os << c.name;
    }
};

class SignOutQuestion : public ::testing::TestWithParam<QuestionCase>
{
protected:
    void TearDown() override { KDemoTexts::setLanguage(QStringLiteral("en_US")); }
};

TEST_P(SignOutQuestion, NamesTheComputersThatWouldBeToldAndKeepsTheUserSignedInByDefault)
{
    KDemoTexts::setLanguage(QString::fromLatin1(GetParam().language));
    const KSignOutQuestion::Texts texts = KSignOutQuestion::textsFor(GetParam().devices);
    for (const QString& part : GetParam().present)
        EXPECT_TRUE(texts.text.contains(part)) << texts.text.toStdString();
    for (const QString& part : GetParam().absent)
        EXPECT_FALSE(texts.text.contains(part)) << texts.text.toStdString();
    EXPECT_EQ(texts.signOut, QString::fromUtf8(GetParam().signOut));
    EXPECT_FALSE(texts.stay.isEmpty());
    // With two equal labels the user could not tell staying from signing out.
    EXPECT_NE(texts.stay, texts.signOut);
}

// The list has one entry per file, so Bob twice gives "2 files" but his name once, while A to D
// give "4 files", the names up to C and an ellipsis.
INSTANTIATE_TEST_SUITE_P(Waiting, SignOutQuestion,
    ::testing::Values(
        QuestionCase { "oneInEnglish", "en_US", { QStringLiteral("Bob's desktop") },
            { isolated("Bob's desktop"), QStringLiteral("withdraws it") }, {}, "Sign out" },
        QuestionCase { "twoToOneComputerNameItOnce", "en_US",
            { QStringLiteral("Bob"), QStringLiteral("Bob") },
            { QStringLiteral("2 files"), isolated("Bob") },
            { isolated("Bob") + QStringLiteral(", ") }, "Sign out" },
        QuestionCase { "manyAreCutAfterThree", "en_US",
            { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D") },
            { QStringLiteral("4 files"), isolated("C") + QStringLiteral("\u2026") },
            { isolated("D") }, "Sign out" },
        QuestionCase { "nameCannotReorderTheSentence", "en_US", { QStringLiteral("\u202Eevil") },
            { isolated("evil") }, { QStringLiteral("\u202E") }, "Sign out" },
        QuestionCase { "oneInChinese", "zh_CN", { QStringLiteral("Bob") },
            { isolated("Bob"), QStringLiteral("撤回") }, { QStringLiteral("Sign out") },
            "退出登录" },
        QuestionCase { "severalInChinese", "zh_CN", { QStringLiteral("A"), QStringLiteral("B") },
            { QStringLiteral("2 个"), isolated("A") + QStringLiteral("、") + isolated("B") }, {},
            "退出登录" }),
    CaseName());

} // namespace
