// Requests of a custom scheme served from the kit's scheme handler: type, bytes, redirects.
#include "loopbackserver.h"
#include "support/casename.h"
#include "webviewharness.h"

#include "zavlite/webview/kxwebviewcontainer.h"
#include "zavlite/webview/kxwebviewscheme.h"
#include "zavlite/webview/kxwebviewschemehandler.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QMap>
#include <QSignalSpy>
#include <QtTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Serves fixed answers by request URL and records what the kit asked.
class TestSchemeHandler : public KxWebViewSchemeHandler
{
public:
    QString mimeType(const QString& url) override
    {
        // A URL without a registered type gets a fixed fallback, so a test that ignores the type
        // need not set one.
        return mimeTypes.value(url, QStringLiteral("application/x-unknown"));
    }

    void getDataFromPath(const QString& url, char** data, qint32* length) override
    {
        // Recorded before the lookup, so a request for unknown data still shows that the handler
        // was asked.
        requested.append(url);
        const auto found = bodies.constFind(url);
        // Leaves both outputs untouched, which is how this handler reports that it has no data.
        if (found == bodies.constEnd())
            return;
        *length = qint32(found->size());
        *data = new char[found->size()];
        // The copy goes by length because a body may contain zero bytes. The handler keeps no
        // pointer to the new array, so it passes to the caller, to be released with delete[].
        std::memcpy(*data, found->constData(), size_t(found->size()));
    }

    // Without an entry this is an empty URL, which means no redirect.
    QUrl targetUrl(const QString& url) override { return targets.value(url); }

    QMap<QString, QString> responseHeaders(const QString&) override { return headers; }

    QMap<QString, QString> mimeTypes;
    QMap<QString, QByteArray> bodies;
    QMap<QString, QUrl> targets;
    // The test page has a different origin from the scheme, so its script may read an answer only
    // if this header allows it. A test can add to the map or replace it.
    QMap<QString, QString> headers { { QStringLiteral("Access-Control-Allow-Origin"),
        QStringLiteral("*") } };
    QStringList requested;
};

// Draws the picture in memory, so the test itself decides the size the page has to report.
QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QVariantList byteList(const QByteArray& bytes)
{
    QVariantList list;
    // A plain char may be signed; without the cast the byte 0xfa could come out as -6 instead of
    // 250.
    for (const char byte : bytes)
        list.append(int(static_cast<unsigned char>(byte)));
    return list;
}

// A loaded test page whose container serves "testscheme" from the given handler. Only the pointer
// is passed on, so the handler must outlive this object; the tests declare it first for that
// reason.
class SchemePage
{
public:
    explicit SchemePage(TestSchemeHandler* handler, const QString& domain = {})
    {
        harness.container()->addCustomScheme(
            KxWebViewScheme { QStringLiteral("testscheme"), domain, handler });
        // A constructor cannot use ASSERT, so the outcome is stored and each test asserts it
        // before going on.
        loaded = harness.load(QStringLiteral("scheme.html"));
    }

    QVariantMap request(const QString& url)
    {
        // The URL is pasted into a quoted script string, so it must not contain a single quote,
        // and a backslash meant for the URL has to be doubled.
        harness.runJs(QStringLiteral("requestInto('f', '%1')").arg(url));
        return result(QStringLiteral("f"));
    }

    QVariantMap image(const QString& url)
    {
        harness.runJs(QStringLiteral("imageInto('i', '%1')").arg(url));
        return result(QStringLiteral("i"));
    }

    WebViewHarness harness;
    bool loaded = false;

private:
    QVariantMap result(const QString& key)
    {
        // The expression stays undefined until the page has stored a result under the key. The
        // result is not removed after reading, so a second request under the same key could find
        // the old one.
        const QVariant text = harness.awaitJs(
            QStringLiteral("window.results['%1'] && JSON.stringify(window.results['%1'])")
                .arg(key));
        return QJsonDocument::fromJson(text.toString().toUtf8()).object().toVariantMap();
    }
};

} // namespace

TEST(CustomScheme, RequestFromTheLocalPageGetsTheHandlersTypeAndBytes)
{
    TestSchemeHandler handler;
    const QString url = QStringLiteral("testscheme:///data/blob.bin");
    // The length is given because the third byte is zero and would otherwise end the text there.
    // The last byte, 0xfa, must reach the page as 250.
    handler.bodies.insert(url, QByteArray("\x01\x02\x00\xfa", 4));
    handler.mimeTypes.insert(url, QStringLiteral("application/x-test"));
    SchemePage page(&handler);
    ASSERT_TRUE(page.loaded);

    const QVariantMap result = page.request(url);
    EXPECT_EQ(result.value(QStringLiteral("status")).toInt(), 200);
    EXPECT_EQ(
        result.value(QStringLiteral("type")).toString(), QStringLiteral("application/x-test"));
    EXPECT_EQ(result.value(QStringLiteral("bytes")).toList(), (QVariantList { 1, 2, 0, 250 }));
    EXPECT_EQ(handler.requested, QStringList { url });
}

TEST(CustomScheme, PictureLoadsIntoAnImage)
{
    TestSchemeHandler handler;
    const QString url = QStringLiteral("testscheme:///icons/red%20dot.png");
    handler.bodies.insert(url, pngBytes(3, 2));
    handler.mimeTypes.insert(url, QStringLiteral("image/png"));
    SchemePage page(&handler);
    ASSERT_TRUE(page.loaded);

    // The page asks with a plain space while the body is registered under %20, so the picture
    // loads only if the URL is encoded on the way.
    const QVariantMap result = page.image(QStringLiteral("testscheme:///icons/red dot.png"));
    EXPECT_EQ(result.value(QStringLiteral("width")).toInt(), 3);
    EXPECT_EQ(result.value(QStringLiteral("height")).toInt(), 2);
    // The handler is given the URL in its percent-encoded form.
    EXPECT_EQ(handler.requested, QStringList { url });
}

TEST(CustomScheme, ContentTypeHeaderReplacesTheMimeType)
{
    TestSchemeHandler handler;
    const QString url = QStringLiteral("testscheme:///data/text");
    handler.bodies.insert(url, QByteArray("hi"));
    handler.mimeTypes.insert(url, QStringLiteral("application/x-test"));
    // Written in lower case on purpose: the header has to be recognised whatever its letter case,
    // and then wins over the registered type.
    handler.headers.insert(QStringLiteral("content-type"), QStringLiteral("text/plain"));
    SchemePage page(&handler);
    ASSERT_TRUE(page.loaded);

    EXPECT_EQ(
        page.request(url).value(QStringLiteral("type")).toString(), QStringLiteral("text/plain"));
}

namespace {

// A request that must fail, the domain the scheme is registered with, and whether the handler may
// see the request at all. An empty domain means the scheme names none.
struct NotFoundCase
{
    const char* name;
    const char* domain;
    const char* url;
    bool asked; // whether the handler was asked for bytes
};

std::ostream& operator<<(std::ostream& os, const NotFoundCase& c)
{
    return os << c.name;
}

class NotFound : public ::testing::TestWithParam<NotFoundCase>
{ };

} // namespace

TEST_P(NotFound, FailsTheRequest)
{
    const NotFoundCase& c = GetParam();
    TestSchemeHandler handler;
    // The only body there is. The wrong-host case asks for the same file name under another host,
    // so it fails because of the host.
    handler.bodies.insert(QStringLiteral("testscheme://images/a.bin"), QByteArray("a"));
    SchemePage page(&handler, QString::fromUtf8(c.domain));
    ASSERT_TRUE(page.loaded);

    const QVariantMap result = page.request(QString::fromUtf8(c.url));
    EXPECT_TRUE(result.contains(QStringLiteral("failed")));
    // Separates two kinds of failure: a URL refused before the handler is asked, and a handler
    // that was asked but had no data.
    EXPECT_EQ(!handler.requested.isEmpty(), c.asked);
}

// The dot segments appear plain, encoded, half encoded and doubly encoded: %252e decodes to %2e
// and only then to a dot. The four backslashes become two in the C++ string and a single one in
// the page's script.
INSTANTIATE_TEST_SUITE_P(CustomScheme, NotFound,
    ::testing::Values(NotFoundCase { "NoDataFromTheHandler", "", "testscheme:///missing", true },
        NotFoundCase {
            "HostOtherThanTheSchemesDomain", "images", "testscheme://other/a.bin", false },
        NotFoundCase { "DotDotSegments", "", "testscheme:///a/../../etc/passwd", false },
        NotFoundCase { "EncodedDotDot", "", "testscheme:///a/%2e%2e/%2e%2e/etc/passwd", false },
        NotFoundCase { "EncodedDotAndDot", "", "testscheme:///a/%2E./etc/passwd", false },
        NotFoundCase { "DoubleEncodedDotDot", "", "testscheme:///a/%252e%252e/etc/passwd", false },
        NotFoundCase { "Backslashes", "", "testscheme:///a\\\\..\\\\etc/passwd", false },
        NotFoundCase { "DriveLikeHost", "", "testscheme://C:/x/a.bin", false }),
    CaseName());

TEST(CustomScheme, HostThatIsTheSchemesDomainIsServed)
{
    TestSchemeHandler handler;
    handler.bodies.insert(QStringLiteral("testscheme://images/a.bin"), QByteArray("a"));
    SchemePage page(&handler, QStringLiteral("images"));
    ASSERT_TRUE(page.loaded);
    // The counterpart of the wrong-host case above: the same domain and body, but now with the
    // matching host, so the bytes arrive.
    EXPECT_EQ(page.request(QStringLiteral("testscheme://images/a.bin"))
                  .value(QStringLiteral("bytes"))
                  .toList(),
        byteList("a"));
}

TEST(CustomScheme, TargetUrlRedirectsTheRequest)
{
    TestSchemeHandler handler;
    const QString from = QStringLiteral("testscheme:///old");
    const QString to = QStringLiteral("testscheme:///new");
    handler.targets.insert(from, QUrl(to));
    handler.bodies.insert(to, QByteArray("new"));
    // The old URL has a body of its own, so the bytes show whether the redirect was followed.
    handler.bodies.insert(from, QByteArray("old"));
    SchemePage page(&handler);
    ASSERT_TRUE(page.loaded);

    const QVariantMap result = page.request(from);
    EXPECT_EQ(result.value(QStringLiteral("url")).toString(), to);
    EXPECT_EQ(result.value(QStringLiteral("bytes")).toList(), byteList("new"));
    // Only the target is listed, so the handler was not asked for the data of the old URL.
    EXPECT_EQ(handler.requested, QStringList { to });
}

TEST(CustomScheme, WhenTheNewestContainerIsGoneTheEarlierOnesHandlerServesAgain)
{
    const QString url = QStringLiteral("testscheme:///who");
    TestSchemeHandler first;
    first.bodies.insert(url, QByteArray("first"));
    SchemePage page(&first);
    ASSERT_TRUE(page.loaded);
    {
        // Declared before the page that uses it, so at the end of the block the page and its
        // container go first and the handler after them.
        auto second = std::make_unique<TestSchemeHandler>();
        second->bodies.insert(url, QByteArray("second"));
        SchemePage other(second.get());
        ASSERT_TRUE(other.loaded);
        // The request comes from the first page, yet the second handler answers: the container
        // registered last serves the scheme for both pages.
        EXPECT_EQ(page.request(url).value(QStringLiteral("bytes")).toList(), byteList("second"));
    }
    // Removes the stored answer, since the next request uses the same key and could otherwise read
    // "second" again.
    page.harness.runJs(QStringLiteral("delete window.results['f']"));
    EXPECT_EQ(page.request(url).value(QStringLiteral("bytes")).toList(), byteList("first"));
}

namespace {

QByteArray schemePageText()
{
    QFile file(WebViewHarness::pagePath(QStringLiteral("scheme.html")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The value of `script` in `page`, once the page has answered.
QVariant evaluate(QWebEnginePage* page, const QString& script)
{
    // The callback runs later and writes to these locals by reference, so the function has to wait
    // for it before returning.
    QVariant value;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant& result) {
        value = result;
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
    return value;
}

QVariantMap requestFrom(QWebEnginePage* page, const QString& url)
{
    // Only starts the request; the value of this call is not used, as the result is stored by the
    // page later.
    evaluate(page, QStringLiteral("requestInto('f', '%1')").arg(url));
    QDeadlineTimer deadline(20000);
    QVariant text;
    // Asks again until a result exists or 20 seconds have passed. After a timeout the map is empty
    // and has no "failed" entry, so a page that never answered does not count as a refused
    // request.
    while (!text.isValid() && !deadline.hasExpired()) {
        text = evaluate(
            page, QStringLiteral("window.results['f'] && JSON.stringify(window.results['f'])"));
    }
    return QJsonDocument::fromJson(text.toString().toUtf8()).object().toVariantMap();
}

} // namespace

TEST(CustomScheme, PageInAViewOutsideTheKitCannotReadTheScheme)
{
    LoopbackServer server;
    ASSERT_TRUE(server.isListening());
    server.serve(QStringLiteral("/scheme.html"), "text/html", schemePageText());
    TestSchemeHandler handler;
    handler.bodies.insert(QStringLiteral("testscheme:///secret"), QByteArray("secret"));
    // Registers the scheme and its handler in this process first; without it, the request from the
    // other view would fail merely because nothing serves the scheme.
    SchemePage page(&handler);
    ASSERT_TRUE(page.loaded);

    // Another web view of the host, as any part of the process may have.
    QWebEngineView other;
    QSignalSpy finished(other.page(), &QWebEnginePage::loadFinished);
    other.load(QUrl(server.url(QStringLiteral("/scheme.html"))));
    ASSERT_TRUE(finished.wait(20000));
    const QVariantMap result = requestFrom(other.page(), QStringLiteral("testscheme:///secret"));
    EXPECT_TRUE(result.contains(QStringLiteral("failed")));
    // Shows that the handler was not asked for the data, which says more than that the page could
    // not read a reply.
    EXPECT_TRUE(handler.requested.isEmpty());
}

TEST(CustomScheme, PageOfAnAllowedHostInTheContainerCannotReadTheScheme)
{
    LoopbackServer server;
    ASSERT_TRUE(server.isListening());
    server.serve(QStringLiteral("/scheme.html"), "text/html", schemePageText());
    TestSchemeHandler handler;
    handler.bodies.insert(QStringLiteral("testscheme:///secret"), QByteArray("secret"));
    SchemePage page(&handler);
    ASSERT_TRUE(page.loaded);
    // Lets the container open the loopback page at all. The test then shows that being an allowed
    // host does not bring access to the scheme.
    page.harness.container()->addAllowedHosts({ QStringLiteral("127.0.0.1") });

    QSignalSpy finished(page.harness.page(), &QWebEnginePage::loadFinished);
    // Replaces the local page in the same container, so the difference from the successful
    // requests is where the document came from.
    page.harness.page()->load(QUrl(server.url(QStringLiteral("/scheme.html"))));
    ASSERT_TRUE(finished.wait(20000));
    const QVariantMap result
        = requestFrom(page.harness.page(), QStringLiteral("testscheme:///secret"));
    EXPECT_TRUE(result.contains(QStringLiteral("failed")));
    EXPECT_TRUE(handler.requested.isEmpty());
}
