// The MIME table the image scheme labels its answers with: exactly the agreed extensions, and
// the values the pages rely on, spelled as they were agreed.
#include "support/casename.h"

#include "panels/mimetypetable.h"

#include <QFile>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// One extension a line, as agreed with the page bundle.
QStringList agreedExtensions()
{
    // The list is read from the Qt resources of the test binary. If it cannot be opened the result
    // is empty, and the size check in the test below stops there.
    QFile file(QStringLiteral(":/imagescheme/mimetypekeys.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // Text mode turns CRLF into LF, so no extension keeps a carriage return, and skipping empty
    // parts drops what follows the last newline.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Set order is arbitrary; sorting makes the list in a failure message stable.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

TEST(MimeTypeTable, HoldsExactlyTheAgreedExtensions)
{
    const QStringList agreed = agreedExtensions();
    // Stops the test when the list did not load, as each key of the table would otherwise be
    // reported as extra.
    ASSERT_EQ(agreed.size(), 481);
    const QStringList keys = mimeTypeTable().keys();
    const QSet<QString> keySet(keys.cbegin(), keys.cend());
    const QSet<QString> agreedSet(agreed.cbegin(), agreed.cend());
    // subtract changes the set it is called on, hence the temporary copies. Taking the difference
    // both ways tells extra extensions from missing ones.
    EXPECT_EQ(sorted(QSet<QString>(keySet).subtract(agreedSet).values()), QStringList())
        << "extensions that should not be there";
    EXPECT_EQ(sorted(QSet<QString>(agreedSet).subtract(keySet).values()), QStringList())
        << "extensions that are missing";
    // Catches a repeated line in the agreed list: 481 lines with one repeat make a set of 480,
    // which could equal the table's keys, but the table would then have 480 keys.
    EXPECT_EQ(keys.size(), 481);
}

namespace {

struct Row
{
    const char* name;
    const char* mimeType;
};

// Makes googletest name the extension in a failure message.
std::ostream& operator<<(std::ostream& os, const Row& row)
{
    return os << row.name;
}

class AgreedRow : public ::testing::TestWithParam<Row>
{ };

} // namespace

TEST_P(AgreedRow, KeepsItsValue)
{
    const Row& row = GetParam();
    // A missing key gives an empty string, so a lost row fails here as well as a changed one.
    EXPECT_EQ(
        mimeTypeTable().value(QString::fromLatin1(row.name)), QString::fromLatin1(row.mimeType));
}

// Each case is named after its extension.
INSTANTIATE_TEST_SUITE_P(MimeTypeTable, AgreedRow,
    ::testing::Values(Row { "png", "image/png" }, Row { "jpg", "image/jpeg" },
        Row { "jpeg", "image/jpeg" }, Row { "jpe", "image/jpeg" }, Row { "jpz", "image/jpeg" },
        Row { "jfif", "image/pipeg" }, Row { "gif", "image/gif" }, Row { "ifm", "image/gif" },
        Row { "bmp", "image/bmp" }, Row { "ico", "image/x-icon" }, Row { "svg", "image/svg+xml" },
        Row { "tif", "image/tiff" }, Row { "tiff", "image/tiff" },
        Row { "wbmp", "image/vnd.wap.wbmp" }, Row { "ani", "application/octet-stream" },
        Row { "cur", "application/octet-stream" }, Row { "exe", "application/octet-stream" },
        Row { "htm", "text/html" }, Row { "html", "text/html" }, Row { "stm", "text/html" },
        Row { "txt", "text/plain" }, Row { "xml", "text/xml" }, Row { "json", "application/json" },
        Row { "pdf", "application/pdf" }, Row { "doc", "application/msword" },
        Row { "docx", "application/vndopenxmlformats-officedocumentwordprocessingmldocument" },
        Row { "xls", "application/vnd.ms-excel" },
        Row { "xlsx", "application/vndopenxmlformats-officedocumentspreadsheetmlsheet" },
        Row { "ppt", "application/vnd.ms-powerpoint" },
        Row { "pptx", "application/vndopenxmlformats-officedocumentpresentationmlpresentation" },
        Row { "zor", "application/vndms-works" }, Row { "flv", "flv-application/octet-stream" },
        Row { "mp3", "audio/x-mpeg" }, Row { "323", "text/h323" }),
    CaseName());
