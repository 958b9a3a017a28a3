/*
 * Checks how KLauncherText::parse takes a label and a file name out of a single launcher argument.
 * The accepted form is a fixed prefix, a label, an item, an empty field and the name, with
 * ampersands between them. Each row builds one argument and compares both parts, or expects no
 * result at all.
 */
#include "demohost/klaunchertext.h"
#include "support/casename.h"

#include <gtest/gtest.h>

namespace {

// Ends in the first of the four ampersands, so a row's own text supplies the other three.
const char* const prefix = "/meridian plugin://pageStartPage?showDevicesFile&";

struct Case
{
    const char* name;
    // Appended to the prefix unless it starts with '/'.
    const char* text;
    bool accepted;
    const char* label;
    const char* fileName;
};

class LauncherText : public ::testing::TestWithParam<Case>
{ };

TEST_P(LauncherText, ReadsTheLabelAndEverythingAfterTheFourthAmpersandAsTheName)
{
    const Case& c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    const QString argument
        = text.startsWith(QLatin1Char('/')) ? text : QString::fromUtf8(prefix) + text;
    const std::optional<KLauncherText::StartPage> page = KLauncherText::parse({ argument });
    // Fatal on a mismatch, so the comparisons below run only for a page that was expected and is
    // there.
    ASSERT_EQ(page.has_value(), c.accepted);
    if (!page)
        return;
    EXPECT_EQ(page->label, QString::fromUtf8(c.label));
    EXPECT_EQ(page->fileName, QString::fromUtf8(c.fileName));
}

// Fields are split before percent-decoding: in "x%26y&item&&n.txt" the encoded ampersand separates
// nothing and the label is "x&y". After the fourth ampersand nothing is split any more, so
// "a&b.docx" stays whole. An empty label, item or name is refused, and so is a third field that is
// not empty, as in "L&item&n.txt".
INSTANTIATE_TEST_SUITE_P(Texts, LauncherText,
    ::testing::Values(Case { "ModulesForm",
                          "shares\\shared file&share@virutal_item\\linkfiles@virutal_item&&a.docx",
                          true, "shares\\shared file", "a.docx" },
        Case { "RawAmpersandInName", "L&item&&a&b.docx", true, "L", "a&b.docx" },
        Case { "AmpersandsAtTheNamesEnd", "L&item&&a&&", true, "L", "a&&" },
        Case { "EncodedAmpersandInName", "L&item&&a%26b.docx", true, "L", "a&b.docx" },
        Case { "EncodedPercentInName", "L&item&&100%25.txt", true, "L", "100%.txt" },
        Case { "EncodedAmpersandInLabel", "x%26y&item&&n.txt", true, "x&y", "n.txt" },
        Case { "NonAsciiName", "L&item&&报告 2024.docx", true, "L", "报告 2024.docx" },
        Case { "NoName", "L&item&&", false, "", "" },
        Case { "NoEmptyField", "L&item&n.txt", false, "", "" },
        Case { "NoItem", "L&&&n.txt", false, "", "" },
        Case { "NoLabel", "&item&&n.txt", false, "", "" },
        Case { "OnlyTheLabel", "L", false, "", "" },
        Case { "NothingAfterThePrefix", "", false, "", "" },
        Case { "OtherPage", "/meridian plugin://pageOther?showDevicesFile&L&item&&n.txt", false, "",
            "" },
        Case { "OtherProgram", "/other plugin://pageStartPage?showDevicesFile&L&item&&n.txt", false,
            "", "" }),
    CaseName());

// The same valid text is used throughout, so only the number of arguments decides.
TEST(LauncherTextArguments, OnlyASingleArgumentIsARequest)
{
    const QString text = QString::fromUtf8(prefix) + QStringLiteral("L&item&&n.txt");
    EXPECT_TRUE(KLauncherText::parse({ text }).has_value());
    EXPECT_FALSE(KLauncherText::parse({}).has_value());
    EXPECT_FALSE(KLauncherText::parse({ text, text }).has_value());
}

} // namespace
