// Page calls through window.clientAPI: answers, refusals, answers given later, and events.
#include "support/casename.h"
#include "testjshandler.h"
#include "testjsobject.h"
#include "webviewharness.h"

#include "zavlite/webview/kxjsapieventhandler.h"
#include "zavlite/webview/kxwebviewcontainer.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <gtest/gtest.h>

namespace {

// Results leave the page as JSON text. An invalid variant, or text that is not a JSON object,
// gives an empty map, so a call that never settled shows up as missing keys.
QVariantMap jsonMap(const QVariant& text)
{
    return QJsonDocument::fromJson(text.toString().toUtf8()).object().toVariantMap();
}

// As jsonMap, for an array: anything else gives an empty list, which is why callers assert the
// size before they use at().
QVariantList jsonList(const QVariant& text)
{
    return QJsonDocument::fromJson(text.toString().toUtf8()).array().toVariantList();
}

// A test body starts with bridge.html loaded and its first call already answered, so its own calls
// do not race the channel coming up.
class JsBridge : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(harness.load(QStringLiteral("bridge.html")));
        // The page's own call made during loading has to be answered first. A fatal failure here
        // makes gtest skip the test body.
        ASSERT_TRUE(harness.awaitJs(QStringLiteral("window.readyAnswer && 1")).isValid());
    }

    // Starts a call in the page and waits for how it settled.
    QVariantMap settle(const QString& key, const QString& callExpression)
    {
        // The key goes in between quotes and callExpression as bare script, neither escaped.
        // Filling both places with one arg() call leaves a "%1" inside the expression untouched.
        // Use a new key for each call in a test, since an outcome already stored under it would
        // end the wait below at once.
        harness.runJs(QStringLiteral("settle('%1', %2)").arg(key, callExpression));
        return jsonMap(harness.awaitJs(
            QStringLiteral("window.outcomes['%1'] && JSON.stringify(window.outcomes['%1'])")
                .arg(key)));
    }

    // gtest builds a new fixture for each test, so the page, the handler and their counters start
    // afresh.
    WebViewHarness harness;
};

} // namespace

TEST_F(JsBridge, CallMadeWhileThePageIsStillLoadingIsAnsweredOnceTheChannelIsUp)
{
    // No wait is needed, because SetUp has already seen the answer. Exactly 1 means the early call
    // was neither lost nor delivered twice.
    EXPECT_EQ(harness.handler()->readyCount, 1);
    EXPECT_EQ(harness.runJs(QStringLiteral("window.readyAnswer.count")).toInt(), 1);
}

TEST_F(JsBridge, CallReachesTheHandlerMethodAndResolvesWithItsResultObject)
{
    const QVariantMap outcome = settle(QStringLiteral("echo"),
        QStringLiteral("clientAPI.call('test', 'echo', {text: 'h\u00e9', n: 7, list: [1, 2]})"));
    const QVariantMap answer = outcome.value(QStringLiteral("answer")).toMap();
    EXPECT_EQ(answer.value(QStringLiteral("handler")).toString(), QStringLiteral("test"));
    EXPECT_EQ(answer.value(QStringLiteral("method")).toString(), QStringLiteral("echo"));
    const QVariantMap args = answer.value(QStringLiteral("args")).toMap();
    EXPECT_EQ(args.value(QStringLiteral("text")).toString(), QStringLiteral("h\u00e9"));
    EXPECT_EQ(args.value(QStringLiteral("n")).toInt(), 7);
    // Numbers read from JSON are not stored as int, but QVariant compares numeric types by value,
    // so { 1, 2 } still matches.
    EXPECT_EQ(args.value(QStringLiteral("list")).toList(), (QVariantList { 1, 2 }));
}

TEST_F(JsBridge, CallWithoutArgumentsReachesTheMethodWithAnEmptyObject)
{
    const QVariantMap outcome
        = settle(QStringLiteral("bare"), QStringLiteral("clientAPI.call('test', 'echo')"));
    // Checked on its own because a missing "args" would also read as an empty map and pass the
    // next check.
    EXPECT_TRUE(outcome.value(QStringLiteral("answer")).toMap().contains(QStringLiteral("args")));
    EXPECT_TRUE(outcome.value(QStringLiteral("answer"))
                    .toMap()
                    .value(QStringLiteral("args"))
                    .toMap()
                    .isEmpty());
}

TEST_F(JsBridge, HandlersAreRegisteredOnceAtTheFirstCall)
{
    // At least the second call of this document, after the one SetUp waited for; a second
    // registration would make initCount 2.
    settle(QStringLiteral("again"), QStringLiteral("clientAPI.call('test', 'echo', {})"));
    EXPECT_EQ(harness.jsObject()->initCount, 1);
}

namespace {

struct RefusedCase
{
    const char* name;
    const char* handler;
    const char* method;
    const char* code;
};

// gtest prints the parameter with this when a case fails, instead of its raw bytes.
std::ostream& operator<<(std::ostream& os, const RefusedCase& c)
{
    return os << c.name;
}

class RefusedCalls : public JsBridge, public ::testing::WithParamInterface<RefusedCase>
{ };

} // namespace

TEST_P(RefusedCalls, RejectTheCallWithTheErrorCodeAndReachNoMethod)
{
    const RefusedCase& c = GetParam();
    const QVariantMap outcome = settle(QStringLiteral("refused"),
        QStringLiteral("clientAPI.call('%1', '%2', {})")
            .arg(QLatin1String(c.handler), QLatin1String(c.method)));
    // An outcome that never came also lacks "answer"; the code and the error text checked next are
    // what prove a refusal.
    EXPECT_FALSE(outcome.contains(QStringLiteral("answer")));
    EXPECT_EQ(outcome.value(QStringLiteral("code")).toString(), QLatin1String(c.code));
    EXPECT_FALSE(outcome.value(QStringLiteral("error")).toString().isEmpty());
    // The one is from the page's loading. A refused call that still ran the counted method would
    // make it 2.
    EXPECT_EQ(harness.handler()->readyCount, 1);
}

// Qt's meta-object lists signals and inherited slots next to invokable methods, so a lookup by
// name alone would find them. Reaching deleteLater that way would let a page destroy the handler.
INSTANTIATE_TEST_SUITE_P(JsBridge, RefusedCalls,
    ::testing::Values(RefusedCase { "UnknownHandler", "nobody", "echo", "E_NO_HANDLER" },
        RefusedCase { "UnknownMethod", "test", "missing", "E_NO_METHOD" },
        RefusedCase { "MethodThatIsNotInvokable", "test", "notInvokable", "E_NO_METHOD" },
        RefusedCase { "InvokableOfAnotherSignature", "test", "wrongSignature", "E_NO_METHOD" },
        RefusedCase {
            "SignalOfThePageSignature", "test", "signalWithPageSignature", "E_NO_METHOD" },
        RefusedCase {
            "NameCarryingASignature", "test", "pageReady(KxWebViewJSContext&)", "E_NO_METHOD" },
        RefusedCase { "QObjectSlot", "test", "deleteLater", "E_NO_METHOD" }),
    CaseName());

TEST_F(JsBridge, KeptContextAnswersOnlyWhenPublishedAndEveryPublicationReachesThePage)
{
    // The spy has to exist before the script runs, or the signal could be missed.
    QSignalSpy subscribed(harness.handler(), &TestJsHandler::subscribed);
    harness.runJs(QStringLiteral(
        "window.first = undefined;"
        "clientAPI.call('test', 'subscribe', {}, function (a) { window.answers.push(a); })"
        "    .then(function (a) { window.first = a; });"));
    ASSERT_TRUE(eventually([&] { return subscribed.count() == 1; }));
    // Returning from the method did not answer.
    EXPECT_EQ(harness.runJs(QStringLiteral("window.answers.length")).toInt(), 0);

    QSignalSpy published(harness.jsObject(), &KxWebViewAsynJSObject::resultPublished);
    // A reference to the handler's own context, not a copy: another subscribe call would replace
    // what it refers to.
    KxWebViewJSContext& kept = harness.handler()->kept;
    EXPECT_TRUE(kept.isConnected());
    kept.result().insert(QStringLiteral("n"), 1);
    harness.jsObject()->publishResult(kept);
    // This overwrites n in the same result map, so the page sees 1 and then 2 only if the first
    // publication kept its own value.
    kept.result().insert(QStringLiteral("n"), 2);
    harness.jsObject()->publishResult(kept);

    // One answer alone yields null, so the wait goes on until both have arrived.
    const QVariantList answers = jsonList(harness.awaitJs(
        QStringLiteral("window.answers.length === 2 ? JSON.stringify(window.answers) : null")));
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers.at(0).toMap().value(QStringLiteral("n")).toInt(), 1);
    EXPECT_EQ(answers.at(1).toMap().value(QStringLiteral("n")).toInt(), 2);
    // A promise settles once: the second publication reaches the callback but leaves the promise's
    // value at n = 1.
    EXPECT_EQ(harness.runJs(QStringLiteral("window.first.n")).toInt(), 1);
    EXPECT_EQ(published.count(), 2);
}

TEST_F(JsBridge, EventRaisedThroughTheContainerReachesThePageListenersParsed)
{
    harness.container()->eventHandler()->broadcastEventToCurrentWebview(
        QStringLiteral("event.test.ping"), QStringLiteral("{\"n\":1,\"s\":\"x\"}"));
    const QVariantList events = jsonList(harness.awaitJs(
        QStringLiteral("window.events.length ? JSON.stringify(window.events) : null")));
    ASSERT_EQ(events.size(), 1);
    const QVariantMap event = events.at(0).toMap();
    EXPECT_EQ(event.value(QStringLiteral("name")).toString(), QStringLiteral("event.test.ping"));
    EXPECT_EQ(event.value(QStringLiteral("payload")).toMap(),
        (QVariantMap { { QStringLiteral("n"), 1 }, { QStringLiteral("s"), QStringLiteral("x") } }));
}

TEST_F(JsBridge, EventRaisedThroughTheObjectsHandlerReachesOnlyListenersOfItsName)
{
    KxJSApiEventHandler* events = harness.jsObject()->eventHandler();
    // Both ways of getting the handler lead to one object, so this test and the previous one raise
    // events through the same handler.
    ASSERT_EQ(events, harness.container()->eventHandler());
    // Sent before the ping, so if the ping listener heard this one as well, two events would be
    // recorded instead of one.
    events->broadcastEventToCurrentWebview(
        QStringLiteral("event.test.other"), QStringLiteral("{}"));
    events->broadcastEventToCurrentWebview(
        QStringLiteral("event.test.ping"), QStringLiteral("plain"));
    const QVariantList received = jsonList(harness.awaitJs(
        QStringLiteral("window.events.length ? JSON.stringify(window.events) : null")));
    ASSERT_EQ(received.size(), 1);
    // Text that is no JSON arrives as it was sent.
    EXPECT_EQ(received.at(0).toMap().value(QStringLiteral("payload")).toString(),
        QStringLiteral("plain"));
}

TEST_F(JsBridge, ListenerRemovedWithTheFunctionOnReturnsHearsNoMoreEvents)
{
    harness.runJs(QStringLiteral(
        "window.heard = 0;"
        "window.stop = clientAPI.on('event.test.count', function () { window.heard++; });"));
    KxJSApiEventHandler* events = harness.container()->eventHandler();
    events->broadcastEventToCurrentWebview(
        QStringLiteral("event.test.count"), QStringLiteral("{}"));
    // Zero counts as "not yet" here. Seeing 1 before the removal proves that the listener worked
    // at all.
    ASSERT_EQ(harness.awaitJs(QStringLiteral("window.heard || null")).toInt(), 1);
    harness.runJs(QStringLiteral("window.stop()"));
    events->broadcastEventToCurrentWebview(
        QStringLiteral("event.test.count"), QStringLiteral("{}"));
    events->broadcastEventToCurrentWebview(QStringLiteral("event.test.ping"), QStringLiteral("{}"));
    // The later ping arriving shows the count event had its turn before it.
    ASSERT_TRUE(harness.awaitJs(QStringLiteral("window.events.length || null")).isValid());
    EXPECT_EQ(harness.runJs(QStringLiteral("window.heard")).toInt(), 1);
}

TEST(JsBridgeLoading, HandlersAreNotRegisteredBeforeThePageCalls)
{
    WebViewHarness harness;
    ASSERT_TRUE(harness.load(QStringLiteral("quiet.html")));
    // Once clientAPI exists the bridge is up, so the zero below means that nothing has called yet,
    // not that the check came too early.
    ASSERT_TRUE(harness.awaitJs(QStringLiteral("window.clientAPI && 1")).isValid());
    EXPECT_EQ(harness.jsObject()->initCount, 0);
    harness.runJs(QStringLiteral("clientAPI.call('test', 'echo', {}).then(function (a) {"
                                 " window.answer = a; })"));
    ASSERT_TRUE(harness.awaitJs(QStringLiteral("window.answer && 1")).isValid());
    EXPECT_EQ(harness.jsObject()->initCount, 1);
}

TEST(JsBridgeLoading, ObjectSetOnADocumentAlreadyShownAppearsAndAnswers)
{
    WebViewHarness harness;
    ASSERT_TRUE(harness.load(QStringLiteral("quiet.html")));
    auto* late = new TestJsObject(harness.container(), harness.container());
    harness.container()->setJavaScriptObject(QStringLiteral("lateAPI"), late);
    ASSERT_TRUE(harness.awaitJs(QStringLiteral("window.lateAPI && 1")).isValid());
    harness.runJs(QStringLiteral("lateAPI.call('test', 'echo', {x: 1}).then(function (a) {"
                                 " window.lateAnswer = a.args.x; })"));
    EXPECT_EQ(harness.awaitJs(QStringLiteral("window.lateAnswer")).toInt(), 1);
    EXPECT_EQ(late->initCount, 1);
    // Registration belongs to each object: the call through lateAPI initialised that object and
    // left the harness's own untouched.
    EXPECT_EQ(harness.jsObject()->initCount, 0);
}

TEST(JsBridgeLoading, AnswerKeptFromAnEarlierDocumentDoesNotReachTheReloadedOne)
{
    WebViewHarness harness;
    ASSERT_TRUE(harness.load(QStringLiteral("counter.html")));
    // The handler is tested for null first, since handlers are registered only at the first call
    // and may not exist when load() returns.
    ASSERT_TRUE(
        eventually([&] { return harness.handler() && harness.handler()->readyCount == 1; }));
    TestJsHandler* handler = harness.handler();
    QSignalSpy subscribed(handler, &TestJsHandler::subscribed);
    harness.runJs(QStringLiteral("subscribeOnce()"));
    ASSERT_TRUE(eventually([&] { return subscribed.count() == 1; }));
    // A copy, unlike the reference used for a kept context above, because the second subscribe
    // overwrites handler->kept.
    KxWebViewJSContext old = handler->kept;

    // Attached before the refresh so that the new document's ready signal is not missed.
    QSignalSpy ready(handler, &TestJsHandler::ready);
    harness.container()->refresh();
    ASSERT_TRUE(ready.wait(20000));
    // The new document makes the same calls, so its pending call has the old one's number.
    harness.runJs(QStringLiteral("subscribeOnce()"));
    // The spy counts across both documents: 1 from the old page, 2 once the new page's call has
    // arrived.
    ASSERT_TRUE(eventually([&] { return subscribed.count() == 2; }));

    // The stale answer goes first. If it got through to the pending call with the same number,
    // "old" would be in the list, and the size or value check would fail.
    old.result().insert(QStringLiteral("from"), QStringLiteral("old"));
    harness.jsObject()->publishResult(old);
    handler->kept.result().insert(QStringLiteral("from"), QStringLiteral("new"));
    harness.jsObject()->publishResult(handler->kept);
    const QVariantList answers = jsonList(harness.awaitJs(
        QStringLiteral("window.answers.length ? JSON.stringify(window.answers) : null")));
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(
        answers.at(0).toMap().value(QStringLiteral("from")).toString(), QStringLiteral("new"));
}
