// The one place scheme requests are normalised before a handler sees them: what passes, as
// what, and which spellings of a way out of the served folder are refused.
#include "support/casename.h"

#include "zavlite/webview/kxwebviewschemerequest.h"

#include <gtest/gtest.h>

namespace {

struct RequestCase
{
    const char* name;
    const char* url;
    const char* served; // null: refused
};

std::ostream& operator<<(std::ostream& os, const RequestCase& c)
{
    return os << c.name;
}

class SchemeRequest : public ::testing::TestWithParam<RequestCase>
{ };

} // namespace

TEST_P(SchemeRequest, IsServedNormalisedOrRefused)
{
    const RequestCase& c = GetParam();
    const KxWebViewSchemeRequest request(QUrl(QString::fromUtf8(c.url)));
    // The three views of a request must agree: a refused one has isRefused set, a reason in
    // refusal() and an empty url(), while a served one has no reason. The reason is printed when
    // this check fails.
    EXPECT_EQ(request.isRefused(), c.served == nullptr) << request.refusal().toStdString();
    EXPECT_EQ(request.refusal().isEmpty(), c.served != nullptr);
    if (c.served) {
        // The default form of toString would show "red%20dot" with a real space; full encoding
        // compares the escapes as written.
        EXPECT_EQ(request.url().toString(QUrl::FullyEncoded), QString::fromUtf8(c.served));
    } else {
        EXPECT_TRUE(request.url().isEmpty());
    }
}

// One round of decoding is not enough: "%252e" becomes "%2e" and then ".", and "%25252e" takes
// three rounds. The last row needs seven and would end as a plain "a.", so it is the depth that is
// refused. Parent segments count in the query as well as in the path, and a backslash separates
// like a slash. A one-letter host or "C:" in the path is refused as a drive, while the host
// "images" stays. Single dots are dropped: "/a/./b/./c.png" is served as "/a/b/c.png".
INSTANTIATE_TEST_SUITE_P(SchemeRequest, SchemeRequest,
    ::testing::Values(RequestCase { "PlainPath", "img:///icons/a.png", "img:///icons/a.png" },
        RequestCase {
            "EncodedSpaceStays", "img:///icons/red%20dot.png", "img:///icons/red%20dot.png" },
        RequestCase { "QueryStays", "img:///icons/a.png?size=2", "img:///icons/a.png?size=2" },
        RequestCase { "DomainStays", "img://images/a.png", "img://images/a.png" },
        RequestCase { "SingleDotSegmentsGo", "img:///a/./b/./c.png", "img:///a/b/c.png" },
        RequestCase { "DotsInsideANameStay", "img:///a/..b/c..png", "img:///a/..b/c..png" },
        RequestCase { "ParentSegment", "img:///a/../../etc/passwd", nullptr },
        RequestCase { "ParentSegmentAtTheEnd", "img:///a/..", nullptr },
        RequestCase { "RelativeParentSegment", "img:../etc/passwd", nullptr },
        RequestCase { "EncodedParentSegment", "img:///a/%2e%2e/%2e%2e/etc/passwd", nullptr },
        RequestCase { "UpperCaseEncodedDotAndDot", "img:///a/%2E./etc/passwd", nullptr },
        RequestCase { "DotAndEncodedDot", "img:///a/.%2e/etc/passwd", nullptr },
        RequestCase { "DoubleEncodedParentSegment", "img:///a/%252e%252e/etc/passwd", nullptr },
        RequestCase { "TripleEncodedParentSegment", "img:///a/%25252e%25252e/x", nullptr },
        RequestCase { "EncodedSlashesAroundDots", "img:///a%2F..%2F..%2Fetc/passwd", nullptr },
        RequestCase { "ThreeDots", "img:///a/.../b", nullptr },
        RequestCase { "Backslashes", "img:///a\\..\\..\\etc\\passwd", nullptr },
        RequestCase { "EncodedBackslash", "img:///a%5C..%5Cb", nullptr },
        RequestCase { "ParentSegmentInTheQuery", "img:///a.png?/../../etc/passwd", nullptr },
        RequestCase { "DriveLikeHost", "img://C:/x/a.png", nullptr },
        RequestCase { "OneLetterHost", "img://c/x/a.png", nullptr },
        RequestCase { "DriveInThePath", "img:///C:/x/a.png", nullptr },
        RequestCase { "EncodedNul", "img:///a.png%00.jpg", nullptr },
        RequestCase { "EncodedTooOften", "img:///a%2525252525252e", nullptr }),
    CaseName());
