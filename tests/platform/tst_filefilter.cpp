/*
 * Checks which file suffixes the installed KFileFilter accepts, with one table row per test, and
 * that the host can replace or clear the process-wide instance. The table tests ask whatever
 * instance is set at that moment, so the replacing test has to put the first one back.
 */
#include "support/casename.h"
#include "zavlite/kfilefilter.h"

#include <gtest/gtest.h>

namespace {

struct SuffixCase
{
    const char* name;
    const char* suffix;
    bool opens;
};

class BuiltInFilter : public ::testing::TestWithParam<SuffixCase>
{ };

TEST_P(BuiltInFilter, OpensOfficeDocumentsTextPdfAndPicturesInAnyLetterCase)
{
    ASSERT_NE(KFileFilter::instance(), nullptr);
    EXPECT_EQ(KFileFilter::instance()->isSupportExt(QString::fromUtf8(GetParam().suffix)),
        GetParam().opens);
}

// A suffix is matched whole and without its dot: "docx" opens, while ".docx" and "docxx" do not.
INSTANTIATE_TEST_SUITE_P(Suffixes, BuiltInFilter,
    ::testing::Values(SuffixCase { "WordDocument", "docx", true },
        SuffixCase { "OldWordDocument", "DOC", true }, SuffixCase { "Spreadsheet", "Xlsx", true },
        SuffixCase { "Csv", "csv", true }, SuffixCase { "Presentation", "pptx", true },
        SuffixCase { "OpenDocumentText", "odt", true }, SuffixCase { "Text", "TXT", true },
        SuffixCase { "Pdf", "pdf", true }, SuffixCase { "Jpeg", "JPEG", true },
        SuffixCase { "Png", "png", true }, SuffixCase { "Empty", "", false },
        SuffixCase { "WithDot", ".docx", false }, SuffixCase { "Archive", "gz", false },
        SuffixCase { "Program", "exe", false }, SuffixCase { "Script", "sh", false },
        SuffixCase { "LongerThanAKnownOne", "docxx", false }),
    CaseName());

TEST(FileFilter, HostMayInstallAnotherFilterOrNone)
{
    KFileFilter* builtIn = KFileFilter::instance();
    // Listed in upper case and asked for in lower case below, so letter case must not matter for a
    // host's own list either.
    KFileFilter archives({ QStringLiteral("ZIP") });
    KFileFilter::setInstance(&archives);
    EXPECT_EQ(KFileFilter::instance(), &archives);
    EXPECT_TRUE(KFileFilter::instance()->isSupportExt(QStringLiteral("zip")));
    EXPECT_FALSE(KFileFilter::instance()->isSupportExt(QStringLiteral("docx")));
    KFileFilter::setInstance(nullptr);
    EXPECT_EQ(KFileFilter::instance(), nullptr);
    // Left at null, the instance would fail the first assertion of a table test run later in this
    // process.
    KFileFilter::setInstance(builtIn);
}

} // namespace
