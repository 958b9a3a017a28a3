// The image scheme's answers, asked of the handler directly as the kit asks it: the MIME type by
// extension, the picture re-encoded as PNG, the one header, and refusal of paths that climb out.
#include "support/casename.h"
#include "support/logcapture.h"

#include "panels/kimageschemehandler.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSize>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Both the filter for the captured log and the start of the expected line. The checks for an empty
// list prove something only while the handler logs under exactly this text.
const QString kFunction = QStringLiteral("KImageSchemeHandler::getDataFromPath");

// A 1x1 GIF: Qt reads GIF but cannot write it.
const char kGif[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xf9\x04\x01"
                    "\x00\x00\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01"
                    "\x00\x3b";

// What getDataFromPath handed over, owned here as the kit owns it.
struct Answer
{
    // Freed with delete[], so the handler has to allocate the buffer with new char[].
    std::unique_ptr<char[]> data;
    qint32 length = -1;

    // The length is passed because PNG bytes contain zeros, at which a plain C string would end.
    // The bytes are copied, so the result may outlive the Answer.
    QByteArray bytes() const { return data ? QByteArray(data.get(), length) : QByteArray(); }
};

// Starts from null and -1, values no successful answer has. A refusal therefore shows as that
// pair, whether the handler leaves the outputs alone or sets them so itself.
Answer dataOf(KImageSchemeHandler& handler, const QString& url)
{
    char* data = nullptr;
    qint32 length = -1;
    handler.getDataFromPath(url, &data, &length);
    Answer answer;
    answer.data.reset(data);
    answer.length = length;
    return answer;
}

// Files for the requests to name, in a folder of their own that is also the working folder
// while a test runs, so that a relative path would find them.
class ImageFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Read before the working folder changes, since TearDown needs it to go back.
        m_previousCurrent = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
        // This name and the next differ only in letter case, so the file system must tell them
        // apart; otherwise the second picture would replace the first. The sizes, 3x2 and 5x4,
        // show which file was served.
        writePicture(QStringLiteral("icons/a.PNG"), QSize(3, 2), "PNG");
        writePicture(QStringLiteral("icons/a.png"), QSize(5, 4), "PNG");
        writePicture(QStringLiteral("icons/noext"), QSize(2, 2), "PNG");
        writePicture(QStringLiteral("icons/a.xyzzy"), QSize(2, 3), "PNG");
        writePicture(QStringLiteral("photos/a.jpg"), QSize(6, 2), "JPEG");
        // The array holds zero bytes, so its length comes from sizeof, less one for the
        // terminating zero of the literal.
        writeFile(QStringLiteral("my icons/a.gif"), QByteArray(kGif, sizeof(kGif) - 1));
        writeFile(QStringLiteral("notes/a.txt"), QByteArray("not a picture\n"));
        // Places that only a path climbing out of icons/sub, or a relative one, would reach.
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("icons/sub")));
        // A folder literally called "%2e%2e". Decoding "%252e%252e" once gives this name, so a
        // handler that decodes once and looks no further would find a picture here.
        writePicture(QStringLiteral("icons/sub/%2e%2e/a.png"), QSize(1, 1), "PNG");
        // A relative path on a system without drive letters: with the working folder set above,
        // "C:/icons/a.png" leads to this file.
        writePicture(QStringLiteral("C:/icons/a.png"), QSize(1, 1), "PNG");
        writePicture(QStringLiteral("private/shot.png"), QSize(7, 7), "PNG");
    }

    // The files the module names to its pages; private/shot.png is not among them.
    void allowNamedFiles()
    {
        // icons/gone.png is never written and notes/a.txt is no picture, yet both must be
        // accepted: naming a file does not depend on its being there or being readable as an
        // image.
        for (const char* name : { "icons/a.PNG", "icons/a.png", "icons/noext", "icons/a.xyzzy",
                 "photos/a.jpg", "my icons/a.gif", "notes/a.txt", "icons/gone.png" })
            ASSERT_FALSE(m_handler.allow(m_dir.filePath(QLatin1String(name))).isEmpty()) << name;
        ASSERT_EQ(m_handler.allow(QStringLiteral(":/imagescheme/dot.svg")),
            QStringLiteral("crossaccounttransferimg://:/imagescheme/dot.svg"));
    }

    // Leaves the temporary folder before m_dir is destroyed and removes it.
    void TearDown() override { QDir::setCurrent(m_previousCurrent); }

    // "{dir}" in `text` stands for the folder of the files.
    QString expand(const char* text) const
    {
        return QString::fromUtf8(text).replace(QStringLiteral("{dir}"), m_dir.path());
    }

    // GoogleTest builds the fixture anew for each test, so each test gets its own handler and has
    // to name its files to it again.
    KImageSchemeHandler m_handler;
    LogCapture m_log;

private:
    void writePicture(const QString& name, const QSize& size, const char* format)
    {
        // The tests compare only the size of a picture, so pictures that must be told apart need
        // different sizes.
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        // QImage::save does not create missing folders.
        ensureFolder(name);
        ASSERT_TRUE(image.save(m_dir.filePath(name), format)) << name.toStdString();
    }

    void writeFile(const QString& name, const QByteArray& bytes)
    {
        ensureFolder(name);
        QFile file(m_dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
        file.write(bytes);
    }

    void ensureFolder(const QString& name)
    {
        // mkpath also succeeds when the folder is already there, so several files can share one.
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QFileInfo(name).path()));
    }

    QTemporaryDir m_dir;
    QString m_previousCurrent;
};

// An empty size selects the branch of the test that expects no data; loadedPath is not read then
// and may be null.
struct Case
{
    const char* name;
    const char* url; // "{dir}": the folder of the files
    const char* mimeType;
    QSize size; // of the picture served; empty when nothing is
    const char* loadedPath; // the path the log line names; null when nothing is served
};

// GoogleTest prints the parameter of a failed test through this operator; without it the message
// would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const Case& c)
{
    return os << c.name;
}

class Request : public ImageFiles, public ::testing::WithParamInterface<Case>
{
protected:
    void SetUp() override
    {
        ImageFiles::SetUp();
        allowNamedFiles();
    }
};

} // namespace

TEST_P(Request, AnswersTypeAndPngBytes)
{
    const Case& c = GetParam();
    const QString url = expand(c.url);

    // Checked before the branch because the type does not depend on the data: the missing
    // icons/gone.png is still answered with image/png.
    EXPECT_EQ(m_handler.mimeType(url), QString::fromUtf8(c.mimeType));
    const Answer answer = dataOf(m_handler, url);
    // A default QSize is -1 by -1, which counts as empty.
    if (c.size.isEmpty()) {
        EXPECT_EQ(answer.data, nullptr);
        EXPECT_EQ(answer.length, -1);
        EXPECT_EQ(m_log.textsOf({ kFunction }), QStringList());
        return;
    }
    ASSERT_NE(answer.data, nullptr);
    EXPECT_TRUE(answer.bytes().startsWith("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(QImage::fromData(answer.bytes(), "PNG").size(), c.size);
    // The whole list is compared, so a second line from the function fails the test too. The path
    // is expected decoded and without its query: "my%20icons" in the URL is "my icons" here.
    EXPECT_EQ(m_log.textsOf({ kFunction }),
        QStringList { kFunction + QStringLiteral(": load img path:") + expand(c.loadedPath) });
}

// The sizes tell which file answered. With "?v=2" the 5x4 picture is still found, but the type
// falls back to text/html, as for an unknown extension. The last three cases point at a file that
// exists and is named, so only the prefix can be the reason for refusing them.
INSTANTIATE_TEST_SUITE_P(ImageScheme, Request,
    ::testing::Values(
        Case { "UpperCaseExtensionIsLowered", "crossaccounttransferimg://{dir}/icons/a.PNG",
            "image/png", QSize(3, 2), "{dir}/icons/a.PNG" },
        Case { "QueryIsCutForTheFileButKeptForTheType",
            "crossaccounttransferimg://{dir}/icons/a.png?v=2", "text/html", QSize(5, 4),
            "{dir}/icons/a.png" },
        Case { "PercentEncodedSpaceIsDecoded", "crossaccounttransferimg://{dir}/my%20icons/a.gif",
            "image/gif", QSize(1, 1), "{dir}/my icons/a.gif" },
        Case { "NoExtension", "crossaccounttransferimg://{dir}/icons/noext", "text/html",
            QSize(2, 2), "{dir}/icons/noext" },
        Case { "ExtensionTheTableLacks", "crossaccounttransferimg://{dir}/icons/a.xyzzy",
            "text/html", QSize(2, 3), "{dir}/icons/a.xyzzy" },
        Case { "JpegIsServedAsPngBytesLabelledJpeg", "crossaccounttransferimg://{dir}/photos/a.jpg",
            "image/jpeg", QSize(6, 2), "{dir}/photos/a.jpg" },
        Case { "QtResourcePath", "crossaccounttransferimg://:/imagescheme/dot.svg", "image/svg+xml",
            QSize(4, 2), ":/imagescheme/dot.svg" },
        Case { "QtResourcePathAsTheEngineHandsItOver",
            "crossaccounttransferimg:///imagescheme/dot.svg", "image/svg+xml", QSize(4, 2),
            ":/imagescheme/dot.svg" },
        Case { "TextFileIsNoPicture", "crossaccounttransferimg://{dir}/notes/a.txt", "text/plain",
            QSize(), nullptr },
        Case { "MissingFile", "crossaccounttransferimg://{dir}/icons/gone.png", "image/png",
            QSize(), nullptr },
        Case { "OtherScheme", "testscheme://{dir}/icons/a.png", "text/html", QSize(), nullptr },
        Case { "PrefixInOtherLetterCase", "CrossAccountTransferImg://{dir}/icons/a.png",
            "text/html", QSize(), nullptr },
        Case { "PrefixWithoutBothSlashes", "crossaccounttransferimg:{dir}/icons/a.png", "text/html",
            QSize(), nullptr }),
    CaseName());

namespace {

// A request that only its URL describes.
struct UrlCase
{
    const char* name;
    const char* url; // "{dir}": the folder of the files
};

std::ostream& operator<<(std::ostream& os, const UrlCase& c)
{
    return os << c.name;
}

class Traversal : public ImageFiles, public ::testing::WithParamInterface<UrlCase>
{
protected:
    void SetUp() override
    {
        ImageFiles::SetUp();
        allowNamedFiles();
    }
};

} // namespace

// Each URL names a picture that exists, reached by leaving icons/sub or by a relative path.
TEST_P(Traversal, IsRefusedWithoutDataOrLog)
{
    const QString url = expand(GetParam().url);

    // The type tells a refusal from a failed load: a named but missing .png gets image/png, a
    // refused one text/html.
    EXPECT_EQ(m_handler.mimeType(url), QStringLiteral("text/html"));
    const Answer answer = dataOf(m_handler, url);
    EXPECT_EQ(answer.data, nullptr);
    EXPECT_EQ(answer.length, -1);
    EXPECT_EQ(m_log.textsOf({ kFunction }), QStringList());
}

// Most of these lead to icons/a.png, which is named, so it is the form of the path that must be
// refused. "%252e" becomes "%2e" after one decoding and "." after two; "%25252e" needs three. A
// path cut at the zero byte of "%00" would end as icons/a.png.
INSTANTIATE_TEST_SUITE_P(ImageScheme, Traversal,
    ::testing::Values(UrlCase { "DotDot", "crossaccounttransferimg://{dir}/icons/sub/../a.png" },
        UrlCase { "EncodedDotDot", "crossaccounttransferimg://{dir}/icons/sub/%2e%2e/a.png" },
        UrlCase {
            "UpperCaseEncodedDotDot", "crossaccounttransferimg://{dir}/icons/sub/%2E%2E/a.png" },
        UrlCase { "EncodedDotAndDot", "crossaccounttransferimg://{dir}/icons/sub/%2e./a.png" },
        UrlCase {
            "DoubleEncodedDotDot", "crossaccounttransferimg://{dir}/icons/sub/%252e%252e/a.png" },
        UrlCase {
            "EncodedSlashBeforeTheFile", "crossaccounttransferimg://{dir}/icons/sub/..%2fa.png" },
        UrlCase { "Backslashes", "crossaccounttransferimg://{dir}/icons/sub\\..\\a.png" },
        UrlCase { "EncodedBackslashes", "crossaccounttransferimg://{dir}/icons/sub%5c..%5ca.png" },
        UrlCase { "DriveLikeHost", "crossaccounttransferimg://C:/icons/a.png" },
        UrlCase { "RelativePath", "crossaccounttransferimg://icons/a.png" },
        UrlCase { "ControlCharacter", "crossaccounttransferimg://{dir}/icons/a.png%00.png" },
        UrlCase { "TripleEncodedDotDot",
            "crossaccounttransferimg://{dir}/icons/sub/%25252e%25252e/a.png" }),
    CaseName());

namespace {

// Needs no files: the test asks only for headers and a redirect, on a handler to which nothing was
// named.
class EveryRequest : public ::testing::TestWithParam<UrlCase>
{ };

} // namespace

// Without an Access-Control-Allow-Origin header a page cannot read a picture back through a
// canvas; it can still show it.
TEST_P(EveryRequest, GetsNoHeaderAndNoRedirect)
{
    KImageSchemeHandler handler;
    const QString url = QString::fromUtf8(GetParam().url);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside
    // QMap<QString, QString>.
    EXPECT_EQ(handler.responseHeaders(url), (QMap<QString, QString>()));
    EXPECT_TRUE(handler.targetUrl(url).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(ImageScheme, EveryRequest,
    ::testing::Values(UrlCase { "Picture", "crossaccounttransferimg:///usr/share/x.png" },
        UrlCase { "OtherScheme", "https://example.invalid/x.png" },
        UrlCase { "Refused", "crossaccounttransferimg:///a/../x.png" }),
    CaseName());

namespace {

// Readable pictures the module never named: a page asking for them by path gets nothing.
class NotNamed : public ImageFiles, public ::testing::WithParamInterface<UrlCase>
{ };

} // namespace

TEST_P(NotNamed, IsRefusedWithoutDataOrLog)
{
    // Other files are named first, so the refusals below are not merely those of a handler that
    // knows no names at all.
    allowNamedFiles();
    const QString url = expand(GetParam().url);
    EXPECT_EQ(m_handler.mimeType(url), QStringLiteral("text/html"));
    const Answer answer = dataOf(m_handler, url);
    EXPECT_EQ(answer.data, nullptr);
    EXPECT_EQ(m_log.textsOf({ kFunction }), QStringList());
}

// Not all of these files exist, so the text/html check is what shows a refusal rather than a
// failed load. The climbing skin icon would resolve to :/imagescheme/dot.svg, which is named, and
// must be refused all the same.
INSTANTIATE_TEST_SUITE_P(ImageScheme, NotNamed,
    ::testing::Values(
        UrlCase { "PrivateScreenshot", "crossaccounttransferimg://{dir}/private/shot.png" },
        UrlCase { "NamedFileWithAnotherCase", "crossaccounttransferimg://{dir}/ICONS/a.png" },
        UrlCase { "FolderOfANamedFile", "crossaccounttransferimg://{dir}/icons" },
        UrlCase {
            "SkinIconFolderOnDisk", "crossaccounttransferimg://{dir}/shared/format_icon/a.png" },
        UrlCase { "SkinIconNameThatClimbs",
            "crossaccounttransferimg://:/shared/format_icon/%2e%2e/%2e%2e/imagescheme/dot.svg" },
        UrlCase {
            "SkinIconInASubfolder", "crossaccounttransferimg://:/shared/format_icon/x/dot.svg" }),
    CaseName());

// The same URL is asked before and after allow, so the naming alone makes the difference.
TEST_F(ImageFiles, NothingIsServedBeforeTheModuleNamesIt)
{
    const QString url = expand("crossaccounttransferimg://{dir}/icons/a.png");
    EXPECT_EQ(dataOf(m_handler, url).data, nullptr);
    // allow returns the URL under which the file is then served.
    EXPECT_EQ(m_handler.allow(expand("{dir}/icons/a.png")), url);
    EXPECT_NE(dataOf(m_handler, url).data, nullptr);
    // An empty result means the path was not accepted. Since a missing file can be named, it is
    // the relative form that counts here, and the ".." in the next check, whose target does exist.
    EXPECT_TRUE(m_handler.allow(QStringLiteral("relative/a.png")).isEmpty());
    EXPECT_TRUE(m_handler.allow(expand("{dir}/icons/../private/shot.png")).isEmpty());
}
