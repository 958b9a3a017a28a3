/*
 * Checks how KCommunicatorIpc turns host broadcasts into callback calls. The parametrised suites
 * follow a broadcast through its stages: splitting the message into pieces, reading the event and
 * its envelope, reading its code, and deciding whether the callback stays. They register callbacks
 * through TransportFixture first, then broadcast and compare what the recorders hold. The tests at
 * the end act on the transport from inside a running callback, to pin down what happens when
 * registrations change during delivery.
 */
#include "transportfixture.h"

#include "support/casename.h"
#include "support/logcapture.h"

#include <QStringList>

#include <string>
#include <vector>

namespace TransportTest {
namespace {

const QString logCategory = QStringLiteral("KCommunicatorIpc::onNotifyBroadcast");

// An event text for task 1 whose Base64 ends with "=" or does not: JSON allows trailing blanks.
std::string taskOneEvent(bool padded)
{
    std::string text = sendEvent(envelope(1));
    // Base64 ends with "=" exactly when the length is not a multiple of 3, so at most two blanks
    // are needed. A text of 100 bytes grows to 102 for the unpadded form; one of 99 bytes grows to
    // 100 for the padded form.
    while ((text.size() % 3 != 0) != padded)
        text += ' ';
    return text;
}

QString replaced(QString text, const QString& from, const QString& to)
{
    // Works on its own copy, because QString::replace changes the string it is called on.
    return text.replace(from, to);
}

// How the pieces of a broadcast are taken apart. {b64} stands for an event to task 1 whose
// Base64 has no padding, {b64=} for one whose Base64 ends with "=".
struct SplitCase
{
    const char* name;
    const char* message;
    bool delivered;

    friend std::ostream& operator<<(std::ostream& os, const SplitCase& c) { return os << c.name; }
};

// TransportFixture is a plain test fixture, so the parameter comes in through WithParamInterface;
// the suites below do the same.
class BroadcastSplitting : public TransportFixture, public ::testing::WithParamInterface<SplitCase>
{ };

TEST_P(BroadcastSplitting, DeliversOnlyWellFormedBroadcastActions)
{
    const SplitCase& c = GetParam();
    const QString unpadded = base64(taskOneEvent(false));
    const QString padded = base64(taskOneEvent(true));
    // The table means nothing unless the two texts really differ in their padding, so this is
    // checked before a row is judged.
    ASSERT_FALSE(unpadded.endsWith(QLatin1Char('=')));
    ASSERT_TRUE(padded.endsWith(QLatin1Char('=')));
    Recorder task;
    registerTask(1, task.callback());
    // Created after the registration, so that only lines logged by the broadcast are captured.
    LogCapture log;

    // Neither mark contains the other and Base64 has no braces, so the order of the two
    // replacements does not matter.
    const QString message
        = replaced(replaced(QString::fromUtf8(c.message), QStringLiteral("{b64=}"), padded),
            QStringLiteral("{b64}"), unpadded);
    // Emitted directly, because the broadcast helper would put its own force=true in front and
    // hide the splitting rules.
    fake.emitBroadcast(message);

    ASSERT_EQ(task.calls.size(), c.delivered ? 1 : 0);
    if (c.delivered) {
        EXPECT_EQ(task.calls.first().first, 0);
    }
    // Holds for dropped messages too: a wrong action or an event that is not Base64 is passed over
    // without a line in this category.
    EXPECT_TRUE(log.texts(logCategory).isEmpty());
}

// Without force=true a piece counts only if it has a single "=", so a padded event or
// act=broad=cast is lost. With force=true, found at whatever position but only in exactly that
// spelling, a piece is cut at its first "=" and the rest is the value: the padding survives, but
// act=broadcast= yields "broadcast=", which is not the action. Empty pieces are skipped, keys are
// case-sensitive, and a later piece overwrites an earlier one with the same key, even with an
// empty value.
INSTANTIATE_TEST_SUITE_P(Messages, BroadcastSplitting,
    ::testing::Values(
        SplitCase { "unpaddedWithoutForce", "act=broadcast&SoftBusEvent={b64}", true },
        SplitCase { "paddedWithoutForceIsDropped", "act=broadcast&SoftBusEvent={b64=}", false },
        SplitCase { "paddedWithForceFirst", "force=true&act=broadcast&SoftBusEvent={b64=}", true },
        SplitCase { "paddedWithForceLast", "act=broadcast&SoftBusEvent={b64=}&force=true", true },
        SplitCase {
            "paddedWithForceBetween", "act=broadcast&force=true&SoftBusEvent={b64=}", true },
        SplitCase { "unpaddedWithForce", "force=true&act=broadcast&SoftBusEvent={b64}", true },
        SplitCase { "forceInOtherCase", "force=TRUE&act=broadcast&SoftBusEvent={b64=}", false },
        SplitCase { "forceWithBlank", "force=true &act=broadcast&SoftBusEvent={b64=}", false },
        SplitCase { "emptyPieces", "&&act=broadcast&&SoftBusEvent={b64}&", true },
        SplitCase { "emptyPiecesForced", "&force=true&&act=broadcast&SoftBusEvent={b64=}&&", true },
        SplitCase { "forcedSkipsPiecesWithoutKey",
            "force=true&=notify&novalue&act=broadcast&SoftBusEvent={b64=}", true },
        SplitCase { "forcedPieceStartingWithEquals",
            "force=true&act=broadcast&=SoftBusEvent={b64=}", false },
        SplitCase { "forcedPieceWithoutEquals", "force=true&act=broadcast&SoftBusEvent", false },
        SplitCase {
            "forcedValueKeepsLaterEquals", "force=true&act=broadcast=&SoftBusEvent={b64}", false },
        SplitCase { "unforcedPieceWithTwoEquals", "act=broad=cast&SoftBusEvent={b64}", false },
        SplitCase { "unforcedEmptyKeyIsHarmless", "=x&act=broadcast&SoftBusEvent={b64}", true },
        SplitCase {
            "laterEventOverwrites", "act=broadcast&SoftBusEvent=AAAA&SoftBusEvent={b64}", true },
        SplitCase {
            "laterEmptyEventOverwrites", "act=broadcast&SoftBusEvent={b64}&SoftBusEvent=", false },
        SplitCase { "laterActOverwrites", "act=broadcast&act=notify&SoftBusEvent={b64}", false },
        SplitCase { "laterBroadcastActWins", "act=notify&act=broadcast&SoftBusEvent={b64}", true },
        SplitCase { "otherAction", "act=notify&SoftBusEvent={b64}", false },
        SplitCase { "noAction", "SoftBusEvent={b64}", false },
        SplitCase { "actionKeyCaseMatters", "Act=broadcast&SoftBusEvent={b64}", false },
        SplitCase { "eventKeyCaseMatters", "act=broadcast&softbusevent={b64}", false },
        SplitCase { "emptyEvent", "act=broadcast&SoftBusEvent=", false },
        SplitCase { "eventAbsent", "act=broadcast", false },
        SplitCase { "eventNotBase64", "act=broadcast&SoftBusEvent=%%%%", false },
        SplitCase {
            "eventWithTrailingGarbage", "force=true&act=broadcast&SoftBusEvent={b64}!!", false },
        SplitCase { "eventWithBadPadding", "force=true&act=broadcast&SoftBusEvent={b64}=", false },
        SplitCase { "emptyMessage", "", false }, SplitCase { "onlyForce", "force=true", false }),
    CaseName());

// What the decoded event says. $ENV1, $ENV2 stand for the quoted envelope texts of tasks 1 and
// 2; $OP16, $OP26 for the quoted operation texts {type 1, ability 6} and {type 2, ability 6}.
// Task callbacks wait under 1 and -1 (where an unreadable envelope leads) and a listener under
// {1, 6}; -1 in an expected code means "not called".
struct EventCase
{
    const char* name;
    const char* event;
    int taskOneCode;
    int taskMinusOneCode;
    int listenerCode;
    // The exact text of the single line expected, or null when the broadcast may log nothing at
    // all.
    const char* logged;

    friend std::ostream& operator<<(std::ostream& os, const EventCase& c) { return os << c.name; }
};

class BroadcastEvent : public TransportFixture, public ::testing::WithParamInterface<EventCase>
{ };

QString quoted(const std::string& text)
{
    // Passing the text through a JSON string value escapes its inner quotes, so {"type":1} becomes
    // "{\"type\":1}" and can stand as a member value in the event.
    return QString::fromStdString(compact(Json::Value(text)));
}

TEST_P(BroadcastEvent, ReachesTheRightCallbackWithItsCodeOrIsLogged)
{
    const EventCase& c = GetParam();
    Recorder taskOne;
    Recorder taskMinusOne;
    Recorder listener;
    registerTask(1, taskOne.callback());
    registerTask(-1, taskMinusOne.callback());
    registerListener({ 1, 6 }, listener.callback());
    LogCapture log;

    QString event = QString::fromUtf8(c.event);
    event.replace(QStringLiteral("$ENV1"), quoted(SoftBus::Protocol::writeToText(envelope(1))));
    event.replace(QStringLiteral("$ENV2"), quoted(SoftBus::Protocol::writeToText(envelope(2))));
    event.replace(
        QStringLiteral("$OP16"), quoted(SoftBus::Protocol::writeToText(Operation { 1, 6 })));
    event.replace(
        QStringLiteral("$OP26"), quoted(SoftBus::Protocol::writeToText(Operation { 2, 6 })));
    // Sent with force=true, so that padding never decides a row here and only the event text does.
    broadcast(event.toStdString());

    // Checks one recorder. The fatal check inside leaves just this lambda, so the other recorders
    // are still examined.
    const auto expectCalled = [](const Recorder& recorder, int code,
                                  const std::string& envelopeText) {
        if (code < 0) {
            EXPECT_TRUE(recorder.calls.isEmpty());
            return;
        }
        ASSERT_EQ(recorder.calls.size(), 1);
        EXPECT_EQ(recorder.calls.first().first, code);
        // The envelope is handed over only with code 0. With another code, such as 7 from the
        // service or 4 for an unreadable envelope, the callback gets a default envelope.
        EXPECT_EQ(recorder.calls.first().second, code == 0 ? envelopeText : defaultEnvelope());
    };
    const std::string one = SoftBus::Protocol::writeToText(envelope(1));
    expectCalled(taskOne, c.taskOneCode, one);
    // The codes expected under -1 are 4, 7 or "not called", so the envelope text passed here is
    // never the one compared.
    expectCalled(taskMinusOne, c.taskMinusOneCode, one);
    expectCalled(listener, c.listenerCode, one);
    if (c.logged) {
        // Counts lines of all categories, so an extra message from elsewhere in the transport
        // fails the row as well.
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_EQ(log.lines().first().level, KxLoggerLite::Level::Info);
        EXPECT_EQ(log.lines().first().category, logCategory);
        EXPECT_EQ(log.lines().first().text, QString::fromUtf8(c.logged));
    } else {
        EXPECT_TRUE(log.lines().isEmpty());
    }
}

// An unreadable envelope gives code 4, but a code from the service takes precedence: "x" with code
// 7 arrives as 7. A listen event needs its action as text with both type and ability; otherwise,
// or when nobody listens for that operation, it is dropped in silence. Only an unknown method is
// logged, and the name in the log is empty when the method is absent or no text, or when the event
// is no object or does not parse.
INSTANTIATE_TEST_SUITE_P(Events, BroadcastEvent,
    ::testing::Values(
        EventCase { "send", R"({"__method__":"send","__code__":0,"__return__":$ENV1})", 0, -1, -1,
            nullptr },
        EventCase { "sendWithServiceCode",
            R"({"__method__":"send","__code__":7,"__return__":$ENV1})", 7, -1, -1, nullptr },
        EventCase { "sendForUnknownTask", R"({"__method__":"send","__return__":$ENV2})", -1, -1, -1,
            nullptr },
        EventCase { "sendUnreadableEnvelope", R"({"__method__":"send","__return__":"{}"})", -1, 4,
            -1, nullptr },
        EventCase { "sendEnvelopeAbsent", R"({"__method__":"send"})", -1, 4, -1, nullptr },
        EventCase { "sendEnvelopeNotText", R"({"__method__":"send","__return__":{"taskId":1}})", -1,
            4, -1, nullptr },
        EventCase { "sendUnreadableEnvelopeWithCode",
            R"({"__method__":"send","__code__":7,"__return__":"x"})", -1, 7, -1, nullptr },
        EventCase { "listen",
            R"({"__method__":"listenMessage","__action__":$OP16,"__return__":$ENV1})", -1, -1, 0,
            nullptr },
        EventCase { "listenWithServiceCode",
            R"({"__method__":"listenMessage","__action__":$OP16,"__code__":9,"__return__":$ENV1})",
            -1, -1, 9, nullptr },
        EventCase { "listenUnreadableEnvelope",
            R"({"__method__":"listenMessage","__action__":$OP16,"__return__":"nope"})", -1, -1, 4,
            nullptr },
        EventCase { "listenOtherOperation",
            R"({"__method__":"listenMessage","__action__":$OP26,"__return__":$ENV1})", -1, -1, -1,
            nullptr },
        EventCase { "listenActionWithoutAbility",
            R"({"__method__":"listenMessage","__action__":"{\"type\":1}","__return__":$ENV1})", -1,
            -1, -1, nullptr },
        EventCase { "listenActionNotText",
            R"({"__method__":"listenMessage","__action__":{"type":1,"ability":6},"__return__":$ENV1})",
            -1, -1, -1, nullptr },
        EventCase { "listenActionAbsent", R"({"__method__":"listenMessage","__return__":$ENV1})",
            -1, -1, -1, nullptr },
        EventCase { "unknownMethod", R"({"__method__":"notify","__return__":$ENV1})", -1, -1, -1,
            "Unknown SoftBus Listen Result: notify" },
        EventCase { "methodCaseMatters", R"({"__method__":"Send","__return__":$ENV1})", -1, -1, -1,
            "Unknown SoftBus Listen Result: Send" },
        EventCase { "methodNotText", R"({"__method__":5,"__return__":$ENV1})", -1, -1, -1,
            "Unknown SoftBus Listen Result: " },
        EventCase { "methodAbsent", R"({"__return__":$ENV1})", -1, -1, -1,
            "Unknown SoftBus Listen Result: " },
        EventCase { "array", R"([{"__method__":"send","__return__":$ENV1}])", -1, -1, -1,
            "Unknown SoftBus Listen Result: " },
        EventCase { "text", R"("send")", -1, -1, -1, "Unknown SoftBus Listen Result: " },
        EventCase { "unparsable", R"({"__method__":"send","__return__":$ENV1)", -1, -1, -1,
            "Unknown SoftBus Listen Result: " },
        EventCase { "notJson", "hello", -1, -1, -1, "Unknown SoftBus Listen Result: " }),
    CaseName());

// How the service's "__code__" of an event reaches the callbacks: the low 32 bits of an
// integral number, as in the records' code members; absent is success; anything else there is
// an unreadable reply (4), so that a failure the transport cannot read never passes for success.
struct CodeCase
{
    const char* name;
    const char* code; // the JSON text of the value; null when the member is absent
    // The code that both callbacks must get. Here -1 is a real value, unlike in EventCase, because
    // each row expects both to be called.
    int delivered;

    friend std::ostream& operator<<(std::ostream& os, const CodeCase& c) { return os << c.name; }
};

class BroadcastCode : public TransportFixture, public ::testing::WithParamInterface<CodeCase>
{
protected:
    // Joins the text by hand, since the code has to appear exactly as the row spells it; values
    // such as 1e300 or a number beyond 64 bits could change their form on the way through a JSON
    // value.
    static std::string event(const char* method, const char* code)
    {
        const std::string text = SoftBus::Protocol::writeToText(envelope(1));
        std::string result = std::string(R"({"__method__":")") + method + R"(",)";
        if (std::string(method) == "listenMessage")
            result += R"("__action__":)"
                + compact(SoftBus::Protocol::writeToText(Operation { 1, 6 })) + ",";
        // Null leaves the member out altogether, which is a different case from the JSON value
        // null: the first means success, the second is unreadable.
        if (code)
            result += std::string(R"("__code__":)") + code + ",";
        return result + R"("__return__":)" + compact(Json::Value(text)) + "}";
    }
};

TEST_P(BroadcastCode, ReachesSendAndListenCallbacksAsReadByTheRecordRules)
{
    const CodeCase& c = GetParam();
    Recorder task;
    Recorder listener;
    registerTask(1, task.callback());
    registerListener({ 1, 6 }, listener.callback());

    // The same code goes through both methods, so sends and listens cannot come to read it
    // differently.
    broadcast(event("send", c.code));
    broadcast(event("listenMessage", c.code));

    // Only a code that reads as 0 brings the real envelope; 4294967303, for example, is delivered
    // as 7 with a default one.
    const std::string delivered
        = c.delivered == 0 ? SoftBus::Protocol::writeToText(envelope(1)) : defaultEnvelope();
    ASSERT_EQ(task.calls.size(), 1);
    EXPECT_EQ(task.calls.first(), std::make_pair(c.delivered, delivered));
    ASSERT_EQ(listener.calls.size(), 1);
    EXPECT_EQ(listener.calls.first(), std::make_pair(c.delivered, delivered));
}

// 4294967303 is 2^32 + 7, so its low 32 bits are 7. 18446744073709551615 has all 64 bits set, and
// its low half read as a signed number is -1. One more no longer fits into 64 bits and gives 4.
// 7.0 counts as integral, 7.5 does not.
INSTANTIATE_TEST_SUITE_P(Codes, BroadcastCode,
    ::testing::Values(CodeCase { "absentIsSuccess", nullptr, 0 }, CodeCase { "zero", "0", 0 },
        CodeCase { "serviceCode", "7", 7 }, CodeCase { "negative", "-5", -5 },
        CodeCase { "wholeReal", "7.0", 7 },
        CodeCase { "beyond32BitsKeepsTheLowBits", "4294967303", 7 },
        CodeCase { "largestUnsignedKeepsTheLowBits", "18446744073709551615", -1 },
        CodeCase { "fractionIsUnreadable", "7.5", 4 },
        CodeCase { "numberAsTextIsUnreadable", R"("7")", 4 },
        CodeCase { "realBeyond64BitsIsUnreadable", "1e300", 4 },
        CodeCase { "integerBeyond64BitsIsUnreadable", "18446744073709551616", 4 },
        CodeCase { "trueIsUnreadable", "true", 4 }, CodeCase { "falseIsUnreadable", "false", 4 },
        CodeCase { "nullIsUnreadable", "null", 4 },
        CodeCase { "objectIsUnreadable", R"({"a":1})", 4 },
        CodeCase { "arrayIsUnreadable", "[7]", 4 }),
    CaseName());

TEST_F(TransportFixture, DeeplyNestedEventIsLoggedAsUnknownWithoutStopping)
{
    LogCapture log;
    // Each bracket opens another array, so a parser without a depth limit would go 100000 levels
    // down. The event has to end like other text that does not parse, logged with an empty method
    // name.
    broadcast(std::string(100000, '['));
    EXPECT_EQ(
        log.texts(logCategory), QStringList { QStringLiteral("Unknown SoftBus Listen Result: ") });
}

// How long a task callback stays after a "send" event.
struct TaskLifeCase
{
    const char* name;
    CobLifeState answer;
    bool done;
    int code;
    // Whether a second event for the same task still reaches the callback.
    bool kept;

    friend std::ostream& operator<<(std::ostream& os, const TaskLifeCase& c)
    {
        return os << c.name;
    }
};

class TaskCallbackLife : public TransportFixture, public ::testing::WithParamInterface<TaskLifeCase>
{ };

TEST_P(TaskCallbackLife, StaysUntilItIsDeadOrTheTaskIsDone)
{
    const TaskLifeCase& c = GetParam();
    Recorder task;
    task.answer = c.answer;
    registerTask(6, task.callback());

    broadcast(sendEvent(envelope(6, c.done), c.code));
    ASSERT_EQ(task.calls.size(), 1);
    EXPECT_EQ(task.calls.first().first, c.code);
    EXPECT_EQ(task.calls.first().second,
        c.code == 0 ? SoftBus::Protocol::writeToText(envelope(6, c.done)) : defaultEnvelope());

    // A plain event with code 0 that is not done, so the number of calls depends only on what the
    // first event did to the registration.
    broadcast(sendEvent(envelope(6)));
    EXPECT_EQ(task.calls.size(), c.kept ? 2 : 1);
}

// Either a Dead answer or a done envelope ends the callback, and the code changes nothing about
// that. In the last row the callback sees only a default envelope because of code 7, yet the done
// mark in the event still removes it.
INSTANTIATE_TEST_SUITE_P(Cases, TaskCallbackLife,
    ::testing::Values(TaskLifeCase { "aliveNotDone", CobLifeState::Alive, false, 0, true },
        TaskLifeCase { "aliveDone", CobLifeState::Alive, true, 0, false },
        TaskLifeCase { "deadNotDone", CobLifeState::Dead, false, 0, false },
        TaskLifeCase { "aliveServiceCode", CobLifeState::Alive, false, 7, true },
        TaskLifeCase { "deadServiceCode", CobLifeState::Dead, false, 7, false },
        TaskLifeCase { "aliveServiceCodeDone", CobLifeState::Alive, true, 7, false }),
    CaseName());

TEST_F(TransportFixture, SendEventsReachTheTaskCallbackUntilDone)
{
    Recorder task;
    registerTask(6, task.callback());
    broadcast(sendEvent(envelope(6)));
    broadcast(sendEvent(envelope(6)));
    broadcast(sendEvent(envelope(6, true)));
    broadcast(sendEvent(envelope(6, true)));
    // Two running events and the done event itself are delivered; the fourth finds no callback.
    EXPECT_EQ(task.calls.size(), 3);
}

TEST_F(TransportFixture, ListenersOfOneOperationAreCalledInOrderAndDeadOnesDropped)
{
    const Operation operation { 1, 6 };
    std::vector<std::string> order;
    int firstCalls = 0;
    registerListener(operation, [&](int code, const CommunicationContent&) {
        order.push_back("first " + std::to_string(code));
        // Dead at its first call, so the second event must pass it by; a count above one would
        // show up as another "first" entry.
        return ++firstCalls == 1 ? CobLifeState::Dead : CobLifeState::Alive;
    });
    registerListener(operation, [&](int code, const CommunicationContent& content) {
        order.push_back("second " + std::to_string(code) + " " + content.body.toStdString());
        return CobLifeState::Alive;
    });
    Recorder other;
    registerListener({ 2, 6 }, other.callback());

    broadcast(listenEvent(operation, envelope(1, false, operation, "b1")));
    broadcast(listenEvent(operation, envelope(1, false, operation, "b2"), 5));
    // The second event carries code 5, so the remaining listener gets a default envelope, and its
    // empty body leaves the blank at the end of "second 5 ".
    EXPECT_EQ(order, (std::vector<std::string> { "first 0", "second 0 b1", "second 5 " }));
    EXPECT_TRUE(other.calls.isEmpty());
}

TEST_F(TransportFixture, TaskCallbackMaySendWhileItRuns)
{
    Recorder started;
    int calls = 0;
    QString innerRequest;
    registerTask(1, [&](int, const CommunicationContent&) {
        ++calls;
        // Places a new call while the transport is still delivering. Its reply is given only after
        // the broadcast has returned, so the callback must survive a change to the pending calls.
        EXPECT_EQ(ipc->send(envelope(-1), started.callback()), CobLifeState::Alive);
        // Kept as a copy, because a later call would change what lastCall returns.
        innerRequest = fake.lastCall().requestId;
        return CobLifeState::Alive;
    });

    broadcast(sendEvent(envelope(1)));
    ASSERT_EQ(calls, 1);
    EXPECT_EQ(fake.lastCall().slot, QStringLiteral("ipc_send"));
    // Puts the inner callback under task 2, next to the outer one under task 1; the events that
    // follow show that both still work.
    reply(innerRequest, true, KFakeCloudSvrProxy::result(0, { { "__return__", "2" } }));
    broadcast(sendEvent(envelope(2)));
    EXPECT_EQ(started.calls.size(), 1);
    broadcast(sendEvent(envelope(1, true)));
    EXPECT_EQ(calls, 2);
}

// The finished callback must not take the one that replaced it under the same task id.
TEST_F(TransportFixture, FinishedTaskCallbackLeavesTheOneThatReplacedItMeanwhile)
{
    Recorder replacement;
    registerTask(1, [&](int, const CommunicationContent&) {
        EXPECT_EQ(ipc->send(envelope(-1), replacement.callback()), CobLifeState::Alive);
        // Calls the reply slot directly instead of going through the queue, so the replacement is
        // registered under task 1 before this callback returns. A queued reply would come too late
        // to meet the removal.
        ipc->ipc_send(true, fake.lastCall().requestId,
            KFakeCloudSvrProxy::result(0, { { "__return__", "1" } }));
        // The removal that follows must compare the callback and not just the task id; otherwise
        // it would take away the replacement.
        return CobLifeState::Dead;
    });

    broadcast(sendEvent(envelope(1)));
    // The replacement was registered during this event and must not receive it, only the next one.
    EXPECT_TRUE(replacement.calls.isEmpty());
    broadcast(sendEvent(envelope(1)));
    EXPECT_EQ(replacement.calls.size(), 1);
}

TEST_F(TransportFixture, ListenerMayListenAgainWhileItRunsAndOnlyTheDeadOneGoes)
{
    const Operation operation { 1, 6 };
    std::vector<std::string> order;
    QString innerRequest;
    registerListener(operation, [&](int, const CommunicationContent&) {
        order.push_back("a");
        // Adds a listener for the very operation whose listeners are being called, so the walk
        // must not rely on the list staying as it was.
        EXPECT_EQ(ipc->listenMessage(operation,
                      [&](int, const CommunicationContent&) {
                          order.push_back("c");
                          return CobLifeState::Alive;
                      }),
            CobLifeState::Alive);
        innerRequest = fake.lastCall().requestId;
        return CobLifeState::Dead;
    });
    registerListener(operation, [&](int, const CommunicationContent&) {
        order.push_back("b");
        return CobLifeState::Alive;
    });

    broadcast(listenEvent(operation, envelope(1)));
    // Only this reply registers "c", which puts it behind "b" and after the first event.
    reply(innerRequest, true, KFakeCloudSvrProxy::result(0));
    broadcast(listenEvent(operation, envelope(1)));
    // The first event calls "a" and "b". The second calls "b" and the newly added "c", while "a"
    // is gone because it answered Dead.
    EXPECT_EQ(order, (std::vector<std::string> { "a", "b", "b", "c" }));
}

TEST_F(TransportFixture, ListenerThatCausesAReconnectEndsTheWalk)
{
    const Operation operation { 1, 6 };
    std::vector<std::string> order;
    registerListener(operation, [&](int, const CommunicationContent&) {
        order.push_back("a");
        // The reconnect happens in the middle of the walk and clears the registrations, so the
        // transport may not go on to "b" or touch the entry of the listener that is still running.
        fake.emitSocketConnected();
        return CobLifeState::Dead;
    });
    registerListener(operation, [&](int, const CommunicationContent&) {
        order.push_back("b");
        return CobLifeState::Alive;
    });

    broadcast(listenEvent(operation, envelope(1)));
    EXPECT_EQ(reconnects, 1);
    // Finds no listener left, which shows that a reconnect removes the registrations for good and
    // does not merely interrupt one delivery.
    broadcast(listenEvent(operation, envelope(1)));
    EXPECT_EQ(order, std::vector<std::string> { "a" });
}

} // namespace
} // namespace TransportTest
