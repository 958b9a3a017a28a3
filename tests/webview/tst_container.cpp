// The container's own behaviour: the page location, reloading, scroll bars, process set-up,
// and the pieces of the bridge that need no page.
#include "support/casename.h"
#include "testjshandler.h"
#include "testjsobject.h"
#include "webviewharness.h"

#include "zavlite/kxloggerlite.h"
#include "zavlite/webview/kxjsapieventhandler.h"
#include "zavlite/webview/kxwebviewcontainer.h"
#include "zavlite/webview/kxwebviewjscontext.h"

#include <QSignalSpy>
#include <QtTest>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// One path given to createBrowser, with the local file and the fragment that the container's URL
// must then have.
struct PathCase
{
    const char* name;
    const char* path;
    const char* file;
    const char* fragment; // null: the URL has none
};

std::ostream& operator<<(std::ostream& os, const PathCase& c)
{
    return os << c.name;
}

class BrowserPath : public ::testing::TestWithParam<PathCase>
{ };

} // namespace

TEST_P(BrowserPath, IsALocalFileWithTheTextAfterTheFirstHashAsFragment)
{
    const PathCase& c = GetParam();
    KxWebViewContainer container(
        nullptr, KxWebViewContainer::ChromiumType, QStringLiteral("id"), 0, QStringLiteral("name"));
    ASSERT_TRUE(container.createBrowser(QString::fromUtf8(c.path), 0, 0, false));
    const QUrl url = container.url();
    EXPECT_TRUE(url.isLocalFile());
    EXPECT_EQ(url.toLocalFile(), QString::fromUtf8(c.file));
    // An empty fragment and no fragment both read as empty text, so the flag is checked by itself:
    // "/x/index.html#" has a fragment, "/x/index.html" has none.
    EXPECT_EQ(url.hasFragment(), c.fragment != nullptr);
    if (c.fragment) {
        EXPECT_EQ(url.fragment(), QString::fromUtf8(c.fragment));
    }
}

// Only the first hash splits the path: "/x/index.html#/a#b" gives the file "/x/index.html" and the
// fragment "/a#b". A question mark before the hash belongs to the file name and does not start a
// query.
INSTANTIATE_TEST_SUITE_P(Container, BrowserPath,
    ::testing::Values(PathCase { "RouteFragment", "/x/mui/default/html/index.html#/share",
                          "/x/mui/default/html/index.html", "/share" },
        PathCase { "NoFragment", "/x/index.html", "/x/index.html", nullptr },
        PathCase { "SecondHashStaysInTheFragment", "/x/index.html#/a#b", "/x/index.html", "/a#b" },
        PathCase { "SpacesAndQuestionMarkInTheFile", "/x y/in?dex.html#/bubble", "/x y/in?dex.html",
            "/bubble" },
        PathCase { "EmptyFragment", "/x/index.html#", "/x/index.html", "" }),
    CaseName());

TEST(Container, EmptyPathCreatesNoBrowser)
{
    KxWebViewContainer container(
        nullptr, KxWebViewContainer::ChromiumType, QStringLiteral("id"), 0, QStringLiteral("name"));
    QSignalSpy created(&container, &KxWebViewContainer::browserCreated);
    EXPECT_FALSE(container.createBrowser(QString(), 0, 0, false));
    // Runs the event loop once, so that a signal that had been queued would be counted.
    QTest::qWait(0);
    EXPECT_EQ(created.count(), 0);
}

TEST(Container, PageSeesTheFragmentAndBrowserCreatedIsRaised)
{
    WebViewHarness harness;
    QSignalSpy created(harness.container(), &KxWebViewContainer::browserCreated);
    ASSERT_TRUE(harness.load(QStringLiteral("counter.html#/share")));
    EXPECT_EQ(created.count(), 1);
    // The end of loading and the page's own report are separate events, so the report is awaited.
    // The handler is tested for null first, as it may not be registered yet.
    ASSERT_TRUE(
        eventually([&] { return harness.handler() && harness.handler()->readyCount == 1; }));
    EXPECT_EQ(harness.handler()->lastReadyArgs.value(QStringLiteral("hash")).toString(),
        QStringLiteral("#/share"));
}

TEST(Container, RefreshLoadsTheDocumentAgain)
{
    WebViewHarness harness;
    ASSERT_TRUE(harness.load(QStringLiteral("counter.html#/share")));
    ASSERT_TRUE(
        eventually([&] { return harness.handler() && harness.handler()->readyCount == 1; }));
    // A mark on the current document's window. A newly loaded document does not have it, so
    // reading it after the refresh gives an invalid value.
    harness.runJs(QStringLiteral("window.before = 1"));

    // The spy is set up before the refresh so that the report of the new document cannot be
    // missed.
    QSignalSpy ready(harness.handler(), &TestJsHandler::ready);
    harness.container()->refresh();
    ASSERT_TRUE(ready.wait(20000));
    // A count of 2 also shows that the same handler served both documents; a new one would have
    // started again from 0.
    EXPECT_EQ(harness.handler()->readyCount, 2);
    EXPECT_FALSE(harness.runJs(QStringLiteral("window.before")).isValid());
    EXPECT_EQ(harness.handler()->lastReadyArgs.value(QStringLiteral("hash")).toString(),
        QStringLiteral("#/share"));
}

TEST(Container, RefreshBeforeAnyBrowserDoesNothing)
{
    KxWebViewContainer container(
        nullptr, KxWebViewContainer::ChromiumType, QStringLiteral("id"), 0, QStringLiteral("name"));
    QSignalSpy finished(&container, &KxWebViewContainer::loadFinished);
    container.refresh();
    // Gives a queued loadFinished the chance to arrive before the count is read.
    QTest::qWait(0);
    EXPECT_EQ(finished.count(), 0);
}

namespace {

struct ScrollCase
{
    const char* name;
    bool disabled;
};

std::ostream& operator<<(std::ostream& os, const ScrollCase& c)
{
    return os << c.name;
}

class ScrollBars : public ::testing::TestWithParam<ScrollCase>
{ };

} // namespace

TEST_P(ScrollBars, TakeRoomBesideTallContentOnlyWhenNotDisabled)
{
    WebViewHarness harness;
    ASSERT_TRUE(harness.load(QStringLiteral("tall.html")));
    // The harness disables them, as the panels do; the case may turn them back on.
    harness.container()->disableScrollBar(GetParam().disabled);
    QSignalSpy finished(harness.container(), &KxWebViewContainer::loadFinished);
    // Loads the document again so that the width is measured on a page laid out after the setting
    // changed.
    harness.container()->refresh();
    ASSERT_TRUE(finished.wait(20000));
    // innerWidth includes a vertical scroll bar and clientWidth does not, so the difference is the
    // room the bar takes: 800 and 785 would give 15.
    const int room
        = harness
              .awaitJs(QStringLiteral("window.innerWidth - document.documentElement.clientWidth"))
              .toInt();
    // The width of a visible bar depends on the style in use, so only the disabled case can expect
    // an exact number.
    if (GetParam().disabled)
        EXPECT_EQ(room, 0);
    else
        EXPECT_GT(room, 0);
}

INSTANTIATE_TEST_SUITE_P(Container, ScrollBars,
    ::testing::Values(ScrollCase { "Disabled", true }, ScrollCase { "Enabled", false }),
    CaseName());

TEST(Container, PrepareEnvironmentAddsChromiumFlagsOnceAndKeepsTheUsersOwn)
{
    // The environment belongs to the whole process, so the value is saved here and put back at the
    // end for the tests that follow.
    const QByteArray saved = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // One of the flags in the expected result is already present, so the first call must add only
    // the missing one and keep the user's flag in front.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--user-flag --disable-gpu");
    KxWebViewContainer::prepareEnvironment();
    EXPECT_EQ(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"),
        QByteArray("--user-flag --disable-gpu --disable-background-networking"));
    // A second call finds both flags present and must leave the text as it is.
    KxWebViewContainer::prepareEnvironment();
    EXPECT_EQ(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"),
        QByteArray("--user-flag --disable-gpu --disable-background-networking"));
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", saved);
}

TEST(Container, PrepareEnvironmentTurnsTheSandboxOffOnlyForRoot)
{
    const QByteArray saved = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    // Removed first, so that a value inherited from the shell cannot decide the result.
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    KxWebViewContainer::prepareEnvironment();
    // For any other user the variable must stay unset, which qgetenv reports as an empty array.
    EXPECT_EQ(
        qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), geteuid() == 0 ? QByteArray("1") : QByteArray());
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", saved);
}

namespace {

// The text of the arguments as a page would pass it; `valid` tells whether it is a JSON object
// that holds "a" with the value 1.
struct ArgsCase
{
    const char* name;
    const char* json;
    bool valid;
};

std::ostream& operator<<(std::ostream& os, const ArgsCase& c)
{
    return os << c.name;
}

class ContextArgs : public ::testing::TestWithParam<ArgsCase>
{ };

} // namespace

TEST_P(ContextArgs, AreTheArgumentObjectOrEmptyWithAWarning)
{
    const ArgsCase& c = GetParam();
    QStringList warnings;
    // The sink writes to the local list by reference, so the previous one must be back before this
    // function returns. That is done ahead of the checks, because a failing ASSERT returns early.
    const auto previous
        = KxLoggerLite::setSink([&warnings](KxLoggerLite::Level level, const std::wstring& category,
                                    const std::wstring& text) {
              if (level == KxLoggerLite::Level::Warning && category == L"zavlite.webview")
                  warnings.append(QString::fromStdWString(text));
          });
    TestJsObject object(nullptr, nullptr);
    TestJsHandler handler(nullptr, &object);
    KxWebViewJSContext context(
        QStringLiteral("test"), QStringLiteral("echo"), QString::fromUtf8(c.json));
    // The quiet parse comes first: with the list still empty after it, the single warning counted
    // later must come from the second parse.
    const QVariantMap quiet = handler.parseContextArgs(context, false);
    EXPECT_TRUE(warnings.isEmpty());
    const QVariantMap args = handler.parseContextArgs(context, true);
    KxLoggerLite::setSink(previous);

    EXPECT_EQ(quiet, args);
    // "[1]" and "\"a\"" are valid JSON but not objects, so they are treated like broken text: an
    // empty map and one warning.
    if (c.valid) {
        EXPECT_EQ(args.value(QStringLiteral("a")).toInt(), 1);
        EXPECT_TRUE(warnings.isEmpty());
    } else {
        EXPECT_TRUE(args.isEmpty());
        ASSERT_EQ(warnings.size(), 1);
        // The warning names the call as handler and method, here "test.echo", so that the log
        // shows which call had the bad arguments.
        EXPECT_TRUE(warnings.constFirst().contains(QStringLiteral("test.echo")));
    }
}

INSTANTIATE_TEST_SUITE_P(Container, ContextArgs,
    ::testing::Values(ArgsCase { "Object", "{\"a\":1}", true }, ArgsCase { "EmptyText", "", false },
        ArgsCase { "Array", "[1]", false }, ArgsCase { "PlainValue", "\"a\"", false },
        ArgsCase { "BrokenJson", "{\"a\":", false }),
    CaseName());

TEST(Container, ObjectsEventHandlerIsItsOwnOrItsContainersOrNone)
{
    KxWebViewContainer container(
        nullptr, KxWebViewContainer::ChromiumType, QStringLiteral("id"), 0, QStringLiteral("name"));
    TestJsObject withContainer(nullptr, &container);
    // This object has no event handler of its own, so it takes the one of the container that is
    // its runner.
    EXPECT_EQ(withContainer.eventHandler(), container.eventHandler());

    QObject plainRunner;
    TestJsObject withoutContainer(nullptr, &plainRunner);
    // A runner that is not a container has no handler to offer, so the result is null and callers
    // must be ready for that.
    EXPECT_EQ(withoutContainer.eventHandler(), nullptr);

    KxJSApiEventHandler own;
    withoutContainer.setEventHandler(&own);
    QSignalSpy raised(&own, &KxJSApiEventHandler::eventBroadcast);
    // Goes through the getter, so the event reaches the spy only if the handler set above is the
    // one returned.
    withoutContainer.eventHandler()->broadcastEventToCurrentWebview(
        QStringLiteral("event.x"), QStringLiteral("{}"));
    ASSERT_EQ(raised.count(), 1);
    EXPECT_EQ(raised.constFirst().value(0).toString(), QStringLiteral("event.x"));
}

TEST(Container, ContextMadeByHandReachesNoPageButIsStillReportedWhenPublished)
{
    TestJsObject object(nullptr, nullptr);
    QSignalSpy published(&object, &KxWebViewAsynJSObject::resultPublished);
    KxWebViewJSContext context(QStringLiteral("h"), QStringLiteral("m"), QStringLiteral("{}"));
    // This context was built here and not by a call from a page, so there is no page to answer.
    EXPECT_FALSE(context.isConnected());
    context.result().insert(QStringLiteral("k"), 1);
    object.publishResult(context);
    ASSERT_EQ(published.count(), 1);
    // The signal carries the context itself, so a listener can read the result from it even though
    // no page receives it.
    EXPECT_EQ(published.constFirst().value(0).value<KxWebViewJSContext>().result().value(
                  QStringLiteral("k")),
        1);
}
