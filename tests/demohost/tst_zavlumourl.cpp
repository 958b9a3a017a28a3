/*
 * Checks which zavlumo links KZavlumoUrl::openFileId takes: it must return the id as text, or an
 * empty string for a refused link. A table of Case rows feeds one parameterised test, each row
 * pairing a link with the id expected from it. A separate test first passes its links through
 * QUrl, since the encoding decides what characters the parser gets to see.
 */
#include "demohost/kzavlumourl.h"
#include "support/casename.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace {

struct Case
{
    const char* name;
    const char* url;
    // Empty: refused.
    const char* fileId;
};

class ZavlumoUrl : public ::testing::TestWithParam<Case>
{ };

TEST_P(ZavlumoUrl, TakesOnlyTheOpenActionWithADecimalId)
{
    const Case& c = GetParam();
    // QString compares a null and an empty string as equal, so either one counts as a refusal.
    EXPECT_EQ(KZavlumoUrl::openFileId(QString::fromUtf8(c.url)), QString::fromUtf8(c.fileId));
}

// The accepted rows come first: key order, capitals in the scheme and a missing last slash make no
// difference. The rest expect a refusal. The id 1234567890123456789 would still fit a signed
// 64-bit integer, so its row pins a limit on the digits, not an overflow.
INSTANTIATE_TEST_SUITE_P(Links, ZavlumoUrl,
    ::testing::Values(Case { "OpenWithDigits", "zavlumo:////type=open&fileid=123/", "123" },
        Case { "KeysInOtherOrder", "zavlumo:////fileid=7&type=open/", "7" },
        Case { "SchemeInCapitals", "ZAVLUMO:////type=open&fileid=5/", "5" },
        Case { "NoTrailingSlash", "zavlumo:////type=open&fileid=42", "42" },
        Case { "EditType", "zavlumo:////type=edit&fileid=1/", "" },
        Case { "DeleteType", "zavlumo:////type=delete&fileid=1/", "" },
        Case { "NoType", "zavlumo:////fileid=1/", "" },
        Case { "IdWithLetters", "zavlumo:////type=open&fileid=12a/", "" },
        Case { "HexId", "zavlumo:////type=open&fileid=0x1f/", "" },
        Case { "NegativeId", "zavlumo:////type=open&fileid=-1/", "" },
        Case { "ZeroId", "zavlumo:////type=open&fileid=0/", "" },
        Case { "EmptyId", "zavlumo:////type=open&fileid=/", "" },
        Case { "NineteenDigits", "zavlumo:////type=open&fileid=1234567890123456789/", "" },
        Case { "DotDot", "zavlumo:////type=open&fileid=../1/", "" },
        Case { "PathInId", "zavlumo:////type=open&fileid=1/../2/", "" },
        Case { "PercentEncodedSlash", "zavlumo:////type=open&fileid=1%2F2/", "" },
        Case { "PercentEncodedDots", "zavlumo:////type=open&fileid=%2E%2E/", "" },
        Case { "PercentEncodedAmpersand", "zavlumo:////type=open%26fileid=1/", "" },
        Case { "RepeatedType", "zavlumo:////type=open&type=open&fileid=1/", "" },
        Case { "RepeatedId", "zavlumo:////type=open&fileid=1&fileid=2/", "" },
        Case { "ExtraKey", "zavlumo:////type=open&fileid=1&path=x/", "" },
        Case { "Query", "zavlumo:////type=open&fileid=1/?a=b", "" },
        Case { "Fragment", "zavlumo:////type=open&fileid=1/#x", "" },
        Case { "OtherScheme", "https:////type=open&fileid=1/", "" },
        Case { "SchemeOnly", "zavlumo:", "" }),
    CaseName());

// The module hands the link to QDesktopServices as a QUrl; the handler sees its encoded form.
TEST(ZavlumoUrlThroughQUrl, ModulesLinkIsAcceptedAndAnEncodedSlashStaysRefused)
{
    const QUrl good(QStringLiteral("zavlumo:////type=open&fileid=77/"), QUrl::TolerantMode);
    EXPECT_EQ(KZavlumoUrl::openFileId(good.toString(QUrl::FullyEncoded)), QStringLiteral("77"));
    // FullyEncoded keeps %2F as three characters, so the parser meets a percent sign in the id and
    // not 7/7.
    const QUrl bad(QStringLiteral("zavlumo:////type=open&fileid=7%2F7/"), QUrl::TolerantMode);
    EXPECT_EQ(KZavlumoUrl::openFileId(bad.toString(QUrl::FullyEncoded)), QString());
}

} // namespace
