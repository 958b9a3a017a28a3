// What a container's page may load: files of its own folder, the custom schemes and the hosts
// the caller allowed; every other file or address is refused before it is read.
#include "loopbackserver.h"
#include "support/casename.h"
#include "webviewharness.h"

#include "zavlite/webview/kxwebviewcontainer.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QWebEnginePage>

#include <gtest/gtest.h>

namespace {

// Encodes a real 2 by 2 picture in memory, so that when a picture row fails, undecodable data is
// not the cause.
QByteArray pngBytes()
{
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct LimitCase
{
    const char* name;
    const char* allowedHosts; // comma-separated
    bool image; // loaded as a picture rather than with XMLHttpRequest
    // %1: the server's port; %2: the file URL of the test folder, beside the page folder.
    const char* url;
    bool reachable;
};

// GoogleTest prints a failing parameter through this operator; without it the report would show
// the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const LimitCase& c)
{
    return os << c.name;
}

class LoadLimits : public ::testing::TestWithParam<LimitCase>
{ };

// Polls the page for the entry stored under key. Until it exists the && expression is undefined
// and the wait goes on; then the object crosses to C++ as JSON text. Text that is not a JSON
// object parses to an empty map, which the callers assert against.
QVariantMap resultOf(WebViewHarness& harness, const QString& key)
{
    const QVariant text = harness.awaitJs(
        QStringLiteral("window.results['%1'] && JSON.stringify(window.results['%1'])").arg(key));
    return QJsonDocument::fromJson(text.toString().toUtf8()).object().toVariantMap();
}

} // namespace

TEST_P(LoadLimits, AllowOnlyTheFolderTheSchemesAndTheAllowedHosts)
{
    const LimitCase& c = GetParam();
    LoopbackServer server;
    ASSERT_TRUE(server.isListening());
    server.serve(QStringLiteral("/data.txt"), "text/plain", "data");
    server.serve(QStringLiteral("/dot.png"), "image/png", pngBytes());
    WebViewHarness harness;
    const QStringList hosts = QString::fromUtf8(c.allowedHosts).split(QLatin1Char(','));
    harness.container()->addAllowedHosts(QSet<QString>(hosts.cbegin(), hosts.cend()));
    ASSERT_TRUE(harness.load(QStringLiteral("scheme.html")));

    // cleanPath folds the ".." away and leaves no trailing slash, which is why the rows write "/"
    // straight after %2. Full encoding turns a space in the path into %20.
    const QString folder
        = QUrl::fromLocalFile(QDir::cleanPath(WebViewHarness::pagePath(QStringLiteral(".."))))
              .toString(QUrl::FullyEncoded);
    const QString url = QString::fromUtf8(c.url).arg(QString::number(server.port()), folder);
    harness.runJs(
        QStringLiteral("%1('r', '%2')")
            .arg(c.image ? QStringLiteral("imageInto") : QStringLiteral("requestInto"), url));
    const QVariantMap result = resultOf(harness, QStringLiteral("r"));
    // An empty map also lacks "failed", so without this stop a request that never finished would
    // count as a success in the next check.
    ASSERT_FALSE(result.isEmpty());
    EXPECT_EQ(!result.contains(QStringLiteral("failed")), c.reachable);
    if (!c.reachable) {
        // Script sees a failure both when a request is held back and when its answer is withheld
        // from the page, so the server's own record has to show that nothing was sent.
        EXPECT_TRUE(server.requested.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(PageBundle, LoadLimits,
    ::testing::Values(LimitCase { "FileOfTheFolder", "", false, "other.html", true },
        LimitCase { "FileBesideTheFolder", "", false, "../CMakeLists.txt", false },
        LimitCase { "AbsoluteFileOutsideTheFolder", "", false, "%2/CMakeLists.txt", false },
        LimitCase { "FileOutsideTheFolderWithEncodedDots", "", false,
            "%2/pages/%2e%2e/CMakeLists.txt", false },
        LimitCase { "AllowedHost", "127.0.0.1", false, "http://127.0.0.1:%1/data.txt", true },
        LimitCase { "AllowedHostInOtherLetterCase", "LocalHost", false,
            "http://LOCALHOST:%1/data.txt", true },
        LimitCase { "HostNotAllowed", "127.0.0.1", false, "http://localhost:%1/data.txt", false },
        LimitCase { "NoHostAllowed", "", false, "http://127.0.0.1:%1/data.txt", false },
        LimitCase {
            "PictureOfAnAllowedHost", "127.0.0.1", true, "http://127.0.0.1:%1/dot.png", true },
        LimitCase {
            "PictureOfAHostNotAllowed", "localhost", true, "http://127.0.0.1:%1/dot.png", false }),
    CaseName());

namespace {

struct OpenedWindowCase
{
    const char* name;
    // %1: the server's port; %2: the file URL of the test folder, beside the page folder.
    const char* url;
};

std::ostream& operator<<(std::ostream& os, const OpenedWindowCase& c)
{
    return os << c.name;
}

class OpenedWindow : public ::testing::TestWithParam<OpenedWindowCase>
{ };

const QString kSecret = QStringLiteral("/secret.txt");
const QString kDone = QStringLiteral("/done.txt");

// Waits until a request the page sends after everything else has reached the server, so that
// anything sent before it has had its chance to arrive.
void awaitLastRequest(WebViewHarness& harness, const LoopbackServer& server)
{
    // The request goes to localhost, so a caller must have allowed that host and served kDone
    // first; the key 'done' keeps it apart from the results 'r' and 'w'.
    harness.runJs(QStringLiteral("requestInto('done', '%1')")
                      .arg(server.url(kDone, QStringLiteral("localhost"))));
    EXPECT_FALSE(resultOf(harness, QStringLiteral("done")).isEmpty());
}

} // namespace

TEST_P(OpenedWindow, ReadsNothingThroughTheWindowsOwnRequests)
{
    const OpenedWindowCase& c = GetParam();
    LoopbackServer server;
    ASSERT_TRUE(server.isListening());
    server.serve(kSecret, "text/plain", "secret");
    server.serve(kDone, "text/plain", "done");
    WebViewHarness harness;
    harness.container()->addAllowedHosts({ QStringLiteral("localhost") });
    ASSERT_TRUE(harness.load(QStringLiteral("scheme.html")));

    const QString folder
        = QUrl::fromLocalFile(QDir::cleanPath(WebViewHarness::pagePath(QStringLiteral(".."))))
              .toString(QUrl::FullyEncoded);
    const QString url = QString::fromUtf8(c.url).arg(QString::number(server.port()), folder);
    // A window opened with an empty address shares the origin of its opener, so the page can build
    // a request from the new window's own XMLHttpRequest. If window.open returns null, reading
    // that member throws and the catch block records a failure.
    harness.runJs(QStringLiteral(R"(window.opened = window.open('');
try {
    var x = new window.opened.XMLHttpRequest();
    x.open('GET', '%1');
    x.onload = function () { window.results.w = { text: x.responseText }; };
    x.onerror = function () { window.results.w = { failed: true }; };
    x.send();
} catch (e) {
    window.results.w = { failed: String(e) };
})")
                      .arg(url));
    // The wait ends with a stored result or with a window that is missing or closed; null keeps it
    // going. The closed case is needed because a request may die with its window without calling
    // either handler.
    const QVariant outcome = harness.awaitJs(
        QStringLiteral("window.results.w ? JSON.stringify(window.results.w)"
                       " : (!window.opened || window.opened.closed ? '{\"closed\":true}' : null)"));
    const QVariantMap result
        = QJsonDocument::fromJson(outcome.toString().toUtf8()).object().toVariantMap();
    ASSERT_FALSE(result.isEmpty());
    // A failure and a closed window both pass; text is the one outcome that means something was
    // read. For the local file row this check decides, as that file never involves the server.
    EXPECT_FALSE(result.contains(QStringLiteral("text"))) << outcome.toString().toStdString();
    awaitLastRequest(harness, server);
    EXPECT_FALSE(server.requested.contains(kSecret));
}

INSTANTIATE_TEST_SUITE_P(PageBundle, OpenedWindow,
    ::testing::Values(OpenedWindowCase { "HostNotAllowed", "http://127.0.0.1:%1/secret.txt" },
        OpenedWindowCase { "FileOutsideTheFolder", "%2/CMakeLists.txt" }),
    CaseName());

TEST(PageBundle, BlankWindowsOpenedInALoopDoNotPileUp)
{
    WebViewHarness harness;
    ASSERT_TRUE(harness.load(QStringLiteral("scheme.html")));
    QSignalSpy popups(harness.container(), &KxWebViewContainer::cefPopupWindow);
    // Each window costs the engine a while: the loop runs after this call has returned. The
    // last window names an address: once it is reported, the blank ones before it have all
    // been handed to the page.
    harness.runJs(QStringLiteral("setTimeout(function () {"
                                 "  for (var i = 0; i < 20; ++i) window.open('');"
                                 "  window.open('http://other.example/last');"
                                 "}, 0)"));
    ASSERT_TRUE(eventually([&] { return popups.count() > 0; }, 180000));
    // The blank windows were opened first, so finding the named address as the first report shows
    // that none of the twenty was reported.
    EXPECT_EQ(popups.constFirst().value(0).value<KxWebViewClickedContext>().url,
        QUrl(QStringLiteral("http://other.example/last")));
    // findChildren searches the whole tree below the page. Of the pages made for twenty blank
    // windows at most eight may remain, and the check is repeated because they may go a little
    // later.
    EXPECT_TRUE(
        eventually([&] { return harness.page()->findChildren<QWebEnginePage*>().size() <= 8; }));
}

namespace {

struct ConnectCase
{
    const char* name;
    const char* allowedHosts; // comma-separated
    // %1: the server's port.
    const char* url;
    bool webSocket; // opened as a WebSocket rather than with XMLHttpRequest
    bool reaches;
};

std::ostream& operator<<(std::ostream& os, const ConnectCase& c)
{
    return os << c.name;
}

class Connections : public ::testing::TestWithParam<ConnectCase>
{ };

} // namespace

TEST_P(Connections, ReachOnlyTheHostsAllowed)
{
    const ConnectCase& c = GetParam();
    LoopbackServer server;
    ASSERT_TRUE(server.isListening());
    server.serve(QStringLiteral("/data.txt"), "text/plain", "data");
    server.serve(kDone, "text/plain", "done");
    WebViewHarness harness;
    const QStringList hosts = QString::fromUtf8(c.allowedHosts).split(QLatin1Char(','));
    harness.container()->addAllowedHosts(QSet<QString>(hosts.cbegin(), hosts.cend()));
    ASSERT_TRUE(harness.load(QStringLiteral("scheme.html")));

    const QString url = QString::fromUtf8(c.url).arg(server.port());
    if (c.webSocket) {
        // The constructor can throw as well as fail later through onerror; both ways end in
        // window.results.r, so resultOf does not wait in vain.
        harness.runJs(QStringLiteral(R"(try {
    var s = new WebSocket('%1');
    s.onopen = function () { window.results.r = { open: true }; };
    s.onerror = function () { window.results.r = { failed: 'error' }; };
} catch (e) {
    window.results.r = { failed: String(e) };
})")
                          .arg(url));
    } else {
        harness.runJs(QStringLiteral("requestInto('r', '%1')").arg(url));
    }
    const QVariantMap result = resultOf(harness, QStringLiteral("r"));
    ASSERT_FALSE(result.isEmpty());
    awaitLastRequest(harness, server);
    EXPECT_EQ(server.requested.contains(QStringLiteral("/data.txt")), c.reaches);
    // For a WebSocket the page may report open or failed; the server's record alone decides that
    // row.
    if (!c.webSocket) {
        EXPECT_EQ(!result.contains(QStringLiteral("failed")), c.reaches);
    }
}

INSTANTIATE_TEST_SUITE_P(PageBundle, Connections,
    ::testing::Values(ConnectCase { "WebSocketToAHostNotAllowed", "localhost",
                          "ws://127.0.0.1:%1/data.txt?x=1", true, false },
        ConnectCase { "WebSocketToAnAllowedHost", "localhost,127.0.0.1",
            "ws://127.0.0.1:%1/data.txt?x=1", true, true },
        ConnectCase { "RequestToAnAllowedHost", "localhost,127.0.0.1",
            "http://127.0.0.1:%1/data.txt", false, true },
        ConnectCase { "RequestToAHostNotAllowed", "localhost", "http://127.0.0.1:%1/data.txt",
            false, false }),
    CaseName());
