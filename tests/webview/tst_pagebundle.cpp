// The page bundle as the boundary of a container: the main frame stays in the folder of the page
// createBrowser loaded, and only documents of that folder reach the bridge objects.
#include "loopbackserver.h"
#include "support/casename.h"
#include "testjshandler.h"
#include "webviewharness.h"

#include "zavlite/webview/kxwebviewcontainer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QWebEnginePage>

#include <gtest/gtest.h>

namespace {

const int kBoth = KxWebViewContainer::LinkClickedToSignal | KxWebViewContainer::PopupToSignal;
const QString kLanding = QStringLiteral("/landing.html");

QUrl pageFileUrl(const QString& fileName)
{
    return QUrl::fromLocalFile(WebViewHarness::pagePath(fileName));
}

// A file beside the page folder, outside the bundle.
QUrl outsideFileUrl()
{
    // cleanPath folds the ".." away. The engine reports addresses with dot segments resolved, so
    // an unfolded URL would not equal the one in the report.
    return QUrl::fromLocalFile(
        QDir::cleanPath(WebViewHarness::pagePath(QStringLiteral("../CMakeLists.txt"))));
}

struct LeavingCase
{
    const char* name;
    int flags;
    // Run in links.html; %1 is the address it leaves for.
    const char* script;
    bool local; // the address is outsideFileUrl() rather than the server's landing page
};

std::ostream& operator<<(std::ostream& os, const LeavingCase& c)
{
    return os << c.name;
}

class LeavingTheBundle : public ::testing::TestWithParam<LeavingCase>
{ };

} // namespace

TEST_P(LeavingTheBundle, IsReportedAsAClickedLinkAndNotFollowed)
{
    const LeavingCase& c = GetParam();
    LoopbackServer server;
    ASSERT_TRUE(server.isListening());
    server.serve(kLanding, "text/html", "<html><body>landed</body></html>");
    WebViewHarness harness(c.flags);
    // The host is allowed, so a refusal here cannot come from the host list; being allowed does
    // not let the main frame go there.
    harness.container()->addAllowedHosts({ QStringLiteral("127.0.0.1") });
    ASSERT_TRUE(harness.load(QStringLiteral("links.html")));
    QSignalSpy links(harness.container(), &KxWebViewContainer::linkClicked);

    const QUrl target = c.local ? outsideFileUrl() : QUrl(server.url(kLanding));
    harness.runJs(QString::fromUtf8(c.script).arg(target.toString(QUrl::FullyEncoded)));
    // Some scripts navigate after runJs has returned, others may be reported while it runs, so the
    // count is looked at before waiting for a new emission.
    ASSERT_TRUE(links.count() > 0 || links.wait(10000));

    const auto context = links.constFirst().value(0).value<KxWebViewClickedContext>();
    EXPECT_EQ(context.url, target);
    EXPECT_EQ(context.sourceUrl, pageFileUrl(QStringLiteral("links.html")));
    // A script, a form or a refresh is reported under the same kind as a click, so a receiver
    // cannot tell them apart by it.
    EXPECT_EQ(context.kind, KxWebViewClickedContext::LinkClicked);
    EXPECT_EQ(harness.runJs(QStringLiteral("window.marker")).toString(),
        QStringLiteral("links document"));
    EXPECT_EQ(harness.page()->url(), pageFileUrl(QStringLiteral("links.html")));
    // The report alone would not show that the address was left unread; the server's record does.
    // The local file row passes here in any case and rests on the checks above.
    EXPECT_FALSE(server.requested.contains(kLanding));
}

// The last row has no link flag, so its click would be followed if it led to a page of the folder;
// because the target lies outside, it is reported all the same.
INSTANTIATE_TEST_SUITE_P(PageBundle, LeavingTheBundle,
    ::testing::Values(LeavingCase { "ScriptSetsTheLocation", kBoth, "location.href = '%1'", false },
        LeavingCase { "ScriptReplacesTheLocation", kBoth, "location.replace('%1')", false },
        LeavingCase { "FormSubmission", kBoth,
            "var f = document.createElement('form'); f.method = 'post'; f.action = '%1';"
            "document.body.appendChild(f); f.submit()",
            false },
        LeavingCase { "MetaRefresh", kBoth,
            "var m = document.createElement('meta'); m.httpEquiv = 'refresh';"
            "m.content = '0; url=%1'; document.head.appendChild(m)",
            false },
        LeavingCase { "ScriptToALocalFileOutsideTheFolder", kBoth, "location.href = '%1'", true },
        LeavingCase { "ClickedLinkWithoutTheLinkFlag", KxWebViewContainer::PopupToSignal,
            "var a = document.createElement('a'); a.href = '%1'; document.body.appendChild(a);"
            "a.click()",
            false }),
    CaseName());

// Counterpart of the script rows above: even with both flags set, moving to a page of the folder
// by script is neither a click nor a way out, so it is followed in silence.
TEST(PageBundle, ScriptNavigationWithinTheFolderIsFollowed)
{
    WebViewHarness harness(kBoth);
    ASSERT_TRUE(harness.load(QStringLiteral("links.html")));
    QSignalSpy links(harness.container(), &KxWebViewContainer::linkClicked);
    harness.runJs(QStringLiteral("location.href = 'other.html'"));
    ASSERT_TRUE(eventually(
        [&] { return harness.page()->url() == pageFileUrl(QStringLiteral("other.html")); }));
    EXPECT_EQ(links.count(), 0);
}

TEST(PageBundle, RedirectOfAPageTheHostLoadedIsReportedAndNotFollowed)
{
    LoopbackServer server;
    ASSERT_TRUE(server.isListening());
    // Both stops are on the same allowed host, so what is refused is the redirect itself: the test
    // asked for /hop and not for the landing page.
    server.redirect(QStringLiteral("/hop"), server.url(kLanding));
    server.serve(kLanding, "text/html", "<html><body>landed</body></html>");
    WebViewHarness harness(kBoth);
    harness.container()->addAllowedHosts({ QStringLiteral("127.0.0.1") });
    ASSERT_TRUE(harness.load(QStringLiteral("links.html")));
    QSignalSpy links(harness.container(), &KxWebViewContainer::linkClicked);

    harness.page()->load(QUrl(server.url(QStringLiteral("/hop"))));
    // load() returns at once and no events run before this wait, so no earlier emission can be
    // missed, unlike after runJs.
    ASSERT_TRUE(links.wait(10000));
    EXPECT_EQ(links.constFirst().value(0).value<KxWebViewClickedContext>().url,
        QUrl(server.url(kLanding)));
    EXPECT_FALSE(server.requested.contains(kLanding));
}

namespace {

// A page of an allowed host that tries the bridge both ways a page can: through the object
// the kit's script defines, and straight over the web channel with the kit's wire form.
QByteArray remoteBridgePage()
{
    // direct() retries every 5 ms until the transport exists, then connects both signals before it
    // calls invoke, so that a quick answer is not lost. Either route ends in window.outcome, with
    // answer for a call that went through and code for a refused one. If no transport appears the
    // outcome stays null and the test fails.
    return R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<script src="/qwebchannel.js"></script>
<script>
window.outcome = null;
window.hadObject = typeof window.clientAPI !== 'undefined';
function direct() {
    if (!window.qt || !window.qt.webChannelTransport) { setTimeout(direct, 5); return; }
    new QWebChannel(qt.webChannelTransport, function (channel) {
        var bridge = channel.objects.kxWebView;
        bridge.answered.connect(function (n, s, i, text) { window.outcome = { answer: text }; });
        bridge.failed.connect(function (n, s, i, code) { window.outcome = { code: code }; });
        bridge.invoke('clientAPI', 'remote', 1,
            JSON.stringify({ handler: 'test', method: 'pageReady', args: '{}' }));
    });
}
if (window.hadObject) {
    clientAPI.call('test', 'pageReady', {}).then(
        function (a) { window.outcome = { answer: a }; },
        function (e) { window.outcome = { code: e.code }; });
} else {
    direct();
}
</script></head><body>remote</body></html>)";
}

// The script is a resource built into Qt WebChannel. If it cannot be opened the server hands out
// an empty file, QWebChannel is undefined in the page and the direct route stores no outcome.
QByteArray webChannelScript()
{
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(PageBundle, DocumentFromOutsideTheFolderGetsNoBridgeObjectAndItsCallsAreRefused)
{
    LoopbackServer server;
    ASSERT_TRUE(server.isListening());
    server.serve(QStringLiteral("/bridge.html"), "text/html", remoteBridgePage());
    server.serve(QStringLiteral("/qwebchannel.js"), "application/javascript", webChannelScript());
    WebViewHarness harness(kBoth);
    harness.container()->addAllowedHosts({ QStringLiteral("127.0.0.1") });
    ASSERT_TRUE(harness.load(QStringLiteral("links.html")));

    // The host itself may show another page; page script may not take it there.
    QSignalSpy finished(harness.page(), &QWebEnginePage::loadFinished);
    harness.page()->load(QUrl(server.url(QStringLiteral("/bridge.html"))));
    // Until the new page has loaded, a script would still run in links.html and say nothing about
    // the remote page.
    ASSERT_TRUE(finished.wait(20000));
    const QVariantMap outcome = QJsonDocument::fromJson(
        harness.awaitJs(QStringLiteral("window.outcome && JSON.stringify(window.outcome)"))
            .toString()
            .toUtf8())
                                    .object()
                                    .toVariantMap();
    // False means the page took the direct route, so the code checked next comes from a call made
    // over the raw channel.
    EXPECT_FALSE(harness.runJs(QStringLiteral("window.hadObject")).toBool());
    EXPECT_EQ(outcome.value(QStringLiteral("code")).toString(), QStringLiteral("E_NOT_ALLOWED"));
    // A null handler passes too; if there is one, its count shows that pageReady did not run.
    EXPECT_TRUE(!harness.handler() || harness.handler()->readyCount == 0);
}
