#include "transportfixture.h"

#include "support/casename.h"

#include <functional>
#include <limits>
#include <map>
#include <vector>

namespace TransportTest {
namespace {

using StringMap = std::map<std::string, std::string>;

TEST_F(TransportFixture, SendPlacesOneLumoIpcCallWithTheEnvelopeText)
{
    // The inner braces hold type, then ability: { 2, 6 } appears in the text below as "type":2 and
    // "ability":6.
    CommunicationContent content = envelope(-1, false, { 2, 6 }, R"({"a":1})");
    content.channelType = 3;
    Recorder recorder;
    ASSERT_EQ(ipc->send(content, recorder.callback()), CobLifeState::Alive);

    ASSERT_EQ(fake.calls().size(), 1);
    const KFakeCloudSvrProxy::Call& call = fake.lastCall();
    EXPECT_EQ(call.function, QStringLiteral("lumoIpcCall"));
    EXPECT_EQ(call.typeName, QStringLiteral("LumoIpcArg"));
    EXPECT_EQ(call.receiver.data(), ipc.get());
    EXPECT_EQ(call.slot, QStringLiteral("ipc_send"));
    ASSERT_NE(call.lumoIpcArg(), nullptr);
    EXPECT_EQ(call.lumoIpcArg()->nameSpace, "");
    EXPECT_EQ(call.lumoIpcArg()->method, "requestSoftBusCommunicator");
    // The envelope is compared as text, so key order and the absence of blanks count too. The body
    // travels as a JSON string inside it, which is why its quotes come out escaped.
    const StringMap expected {
        { "__method__", "send" },
        { "content",
            R"({"body":"{\"a\":1}","channelType":3,"done":false,"operation":{"ability":6,"type":2},"taskId":-1})" },
    };
    EXPECT_EQ(call.lumoIpcArg()->argMap, expected);
    // Alive only says that the call was placed; the callback stays silent until a reply or an
    // event.
    EXPECT_TRUE(recorder.calls.isEmpty());
}

TEST_F(TransportFixture, ListenMessagePlacesOneLumoIpcCallWithTheOperationText)
{
    Recorder recorder;
    ASSERT_EQ(ipc->listenMessage({ 1, 6 }, recorder.callback()), CobLifeState::Alive);

    ASSERT_EQ(fake.calls().size(), 1);
    const KFakeCloudSvrProxy::Call& call = fake.lastCall();
    EXPECT_EQ(call.function, QStringLiteral("lumoIpcCall"));
    EXPECT_EQ(call.typeName, QStringLiteral("LumoIpcArg"));
    EXPECT_EQ(call.receiver.data(), ipc.get());
    EXPECT_EQ(call.slot, QStringLiteral("ipc_listenMessage"));
    ASSERT_NE(call.lumoIpcArg(), nullptr);
    EXPECT_EQ(call.lumoIpcArg()->nameSpace, "");
    EXPECT_EQ(call.lumoIpcArg()->method, "requestSoftBusCommunicator");
    const StringMap expected { { "__method__", "listenMessage" },
        { "operation", R"({"ability":6,"type":1})" } };
    EXPECT_EQ(call.lumoIpcArg()->argMap, expected);
}

// What a request goes through when it cannot be placed.
enum class Placing { NoChannel, Refused };
enum class Request { Send, Listen };

struct UnplacedCase
{
    const char* name;
    Placing placing;
    Request request;

    // GoogleTest prints a parameter with this operator; without it a failing case would show as
    // raw bytes.
    friend std::ostream& operator<<(std::ostream& os, const UnplacedCase& c)
    {
        return os << c.name;
    }
};

class UnplacedRequest : public TransportFixture, public ::testing::WithParamInterface<UnplacedCase>
{ };

TEST_P(UnplacedRequest, FailsAndTellsTheCallbackOnceAfterTheCall)
{
    const UnplacedCase& c = GetParam();
    if (c.placing == Placing::NoChannel)
        app()->setCloudSvrProxy(nullptr);
    else
        fake.setRefuseCalls(true);
    Recorder recorder;
    const CobLifeState state = c.request == Request::Send
        ? ipc->send(envelope(1), recorder.callback())
        : ipc->listenMessage({ 1, 6 }, recorder.callback());
    EXPECT_EQ(state, CobLifeState::Failed);
    EXPECT_TRUE(recorder.calls.isEmpty()) << "not from inside the call";

    deliverQueued();
    ASSERT_EQ(recorder.calls.size(), 1);
    EXPECT_EQ(recorder.calls.first().first, int(SoftBus::Error::HostCallFailed));
    EXPECT_EQ(recorder.calls.first().second, defaultEnvelope());

    // Whatever arrives afterwards finds nothing waiting.
    ipc->ipc_send(false, QString(), KFakeCloudSvrProxy::result(0));
    ipc->ipc_listenMessage(false, QString(), KFakeCloudSvrProxy::result(0));
    deliverQueued();
    EXPECT_EQ(recorder.calls.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnplacedRequest,
    ::testing::Values(UnplacedCase { "sendWithoutChannel", Placing::NoChannel, Request::Send },
        UnplacedCase { "listenWithoutChannel", Placing::NoChannel, Request::Listen },
        UnplacedCase { "sendRefused", Placing::Refused, Request::Send },
        UnplacedCase { "listenRefused", Placing::Refused, Request::Listen }),
    CaseName());

// A reply that does not register the request: it reaches the callback once and the request is
// forgotten, so that a later good reply with the same id and events find nothing.
struct FailedReplyCase
{
    const char* name;
    Request request;
    bool ok;
    int code;
    StringMap resultMap;
    // A reply that is not ok gives 16777216, which is 0x1000000. A host code is added to that, so
    // 3 gives 16777219 and 9 gives 0x1000009. A send reply with code 0 but no readable task id
    // gives 4.
    int expectedCode;

    friend std::ostream& operator<<(std::ostream& os, const FailedReplyCase& c)
    {
        return os << c.name;
    }
};

class FailedReply : public TransportFixture, public ::testing::WithParamInterface<FailedReplyCase>
{ };

TEST_P(FailedReply, ReachesTheCallbackOnceWithADefaultEnvelopeAndForgetsTheRequest)
{
    const FailedReplyCase& c = GetParam();
    Recorder recorder;
    const Operation operation { 1, 6 };
    const CobLifeState state = c.request == Request::Send
        ? ipc->send(envelope(5), recorder.callback())
        : ipc->listenMessage(operation, recorder.callback());
    ASSERT_EQ(state, CobLifeState::Alive);
    const QString requestId = fake.lastCall().requestId;

    reply(requestId, c.ok, KFakeCloudSvrProxy::result(c.code, c.resultMap));
    ASSERT_EQ(recorder.calls.size(), 1);
    EXPECT_EQ(recorder.calls.first().first, c.expectedCode);
    EXPECT_EQ(recorder.calls.first().second, defaultEnvelope());

    // Were the send still known, this good reply would file its callback under task 5, and the
    // event for task 5 would raise the count to 2. For a listen, the operation and the second
    // event play that part.
    reply(requestId, true, KFakeCloudSvrProxy::result(0, { { "__return__", "5" } }));
    broadcast(sendEvent(envelope(5)));
    broadcast(listenEvent(operation, envelope(5)));
    EXPECT_EQ(recorder.calls.size(), 1);
}

// In the cases expecting 4 only the returned text is at fault. 9223372036854775808 is one above
// the largest qint64 and -9223372036854775809 one below the smallest, so a number out of range is
// an error and is not clamped. Listens have no such case, as they are filed by operation.
INSTANTIATE_TEST_SUITE_P(Cases, FailedReply,
    ::testing::Values(FailedReplyCase { "sendNotOk", Request::Send, false, 0,
                          { { "__return__", "5" } }, 16777216 },
        FailedReplyCase {
            "sendHostCode", Request::Send, true, 3, { { "__return__", "5" } }, 16777219 },
        FailedReplyCase { "sendHostCodeNine", Request::Send, true, 9, {}, 0x1000009 },
        FailedReplyCase { "listenNotOk", Request::Listen, false, 0, {}, 16777216 },
        FailedReplyCase { "listenHostCode", Request::Listen, true, 3, {}, 16777219 },
        FailedReplyCase { "sendReturnAbsent", Request::Send, true, 0, {}, 4 },
        FailedReplyCase {
            "sendReturnLetters", Request::Send, true, 0, { { "__return__", "abc" } }, 4 },
        FailedReplyCase { "sendReturnEmpty", Request::Send, true, 0, { { "__return__", "" } }, 4 },
        FailedReplyCase {
            "sendReturnSignOnly", Request::Send, true, 0, { { "__return__", "-" } }, 4 },
        FailedReplyCase {
            "sendReturnLeadingBlank", Request::Send, true, 0, { { "__return__", " 5" } }, 4 },
        FailedReplyCase { "sendReturnBeyond64Bits", Request::Send, true, 0,
            { { "__return__", "9223372036854775808" } }, 4 },
        FailedReplyCase { "sendReturnBelow64Bits", Request::Send, true, 0,
            { { "__return__", "-9223372036854775809" } }, 4 }),
    CaseName());

// A good send reply keeps the callback under the task id that starts "__return__".
struct TaskIdCase
{
    const char* name;
    const char* returned;
    qint64 taskId;

    friend std::ostream& operator<<(std::ostream& os, const TaskIdCase& c) { return os << c.name; }
};

class GoodSendReply : public TransportFixture, public ::testing::WithParamInterface<TaskIdCase>
{ };

TEST_P(GoodSendReply, StoresTheCallbackUnderTheTaskId)
{
    const TaskIdCase& c = GetParam();
    Recorder recorder;
    // The envelope goes out with -1; the id that counts is the one the reply returns.
    ASSERT_EQ(ipc->send(envelope(-1), recorder.callback()), CobLifeState::Alive);
    reply(fake.lastCall().requestId, true,
        KFakeCloudSvrProxy::result(0, { { "__return__", c.returned } }));
    EXPECT_TRUE(recorder.calls.isEmpty());

    // Flipping the lowest bit gives a neighbouring id without overflow, which adding 1 would cause
    // in the "largest" case: 42 becomes 43, -7 becomes -8.
    broadcast(sendEvent(envelope(c.taskId ^ 1)));
    EXPECT_TRUE(recorder.calls.isEmpty());
    broadcast(sendEvent(envelope(c.taskId)));
    ASSERT_EQ(recorder.calls.size(), 1);
    EXPECT_EQ(recorder.calls.first().first, 0);
    EXPECT_EQ(recorder.calls.first().second, SoftBus::Protocol::writeToText(envelope(c.taskId)));
}

// Digits are read up to the first other character, so "42abc" gives 42, and a sign may lead. A
// blank in front is not skipped: FailedReply expects " 5" to fail. Both ends of the qint64 range
// are still valid.
INSTANTIATE_TEST_SUITE_P(Cases, GoodSendReply,
    ::testing::Values(TaskIdCase { "plain", "42", 42 }, TaskIdCase { "plusSign", "+42", 42 },
        TaskIdCase { "negative", "-7", -7 }, TaskIdCase { "trailingText", "42abc", 42 },
        TaskIdCase { "largest", "9223372036854775807", std::numeric_limits<qint64>::max() },
        TaskIdCase { "smallest", "-9223372036854775808", std::numeric_limits<qint64>::min() }),
    CaseName());

TEST_F(TransportFixture, ReplyForAnUnknownRequestIdChangesNothing)
{
    Recorder recorder;
    ASSERT_EQ(ipc->send(envelope(-1), recorder.callback()), CobLifeState::Alive);
    const QString requestId = fake.lastCall().requestId;
    // Both replies are not ok on purpose: a match would run the callback at once, while a good
    // reply would file it silently. The first has a wrong id, the second the right id on the
    // listen side, so sends and listens must be looked up apart.
    ipc->ipc_send(false, requestId + QStringLiteral("x"), KFakeCloudSvrProxy::result(0));
    ipc->ipc_listenMessage(false, requestId, KFakeCloudSvrProxy::result(0));
    EXPECT_TRUE(recorder.calls.isEmpty());

    // The real reply still finds its request.
    reply(requestId, false, KFakeCloudSvrProxy::result(0));
    EXPECT_EQ(recorder.calls.size(), 1);
}

TEST_F(TransportFixture, LaterSendReplyForTheSameTaskReplacesTheCallback)
{
    Recorder first;
    Recorder second;
    registerTask(8, first.callback());
    registerTask(8, second.callback());
    broadcast(sendEvent(envelope(8)));
    EXPECT_TRUE(first.calls.isEmpty());
    EXPECT_EQ(second.calls.size(), 1);
}

// What a reconnect does to each table: a send waiting for its reply keeps waiting (the host's
// channel answers it, also one it held while it had no connection); listen requests and tasks
// hear their failure; listeners are forgotten, since the hook registers them again.
enum class Waiting { SendReply, ListenReply, TaskEvents, Listener };

struct ReconnectCase
{
    const char* name;
    Waiting waiting;
    // The codes the callback hears, through the reconnect and what arrives after it.
    std::vector<int> heard;

    friend std::ostream& operator<<(std::ostream& os, const ReconnectCase& c)
    {
        return os << c.name;
    }
};

class Reconnect : public TransportFixture, public ::testing::WithParamInterface<ReconnectCase>
{ };

TEST_P(Reconnect, EndsWhatBelongsToTheOldSessionAndKeepsWhatTheChannelAnswers)
{
    const ReconnectCase& c = GetParam();
    Recorder recorder;
    const Operation operation { 1, 6 };
    QString requestId;
    switch (c.waiting) {
    case Waiting::SendReply:
        ASSERT_EQ(ipc->send(envelope(-1), recorder.callback()), CobLifeState::Alive);
        requestId = fake.lastCall().requestId;
        break;
    case Waiting::ListenReply:
        ASSERT_EQ(ipc->listenMessage(operation, recorder.callback()), CobLifeState::Alive);
        requestId = fake.lastCall().requestId;
        break;
    case Waiting::TaskEvents:
        registerTask(4, recorder.callback());
        break;
    case Waiting::Listener:
        registerListener(operation, recorder.callback());
        break;
    }

    fake.emitSocketConnected();
    EXPECT_EQ(reconnects, 1);
    if (!requestId.isEmpty()) {
        reply(requestId, true, KFakeCloudSvrProxy::result(0, { { "__return__", "4" } }));
    }
    broadcast(sendEvent(envelope(4)));
    broadcast(listenEvent(operation, envelope(1)));

    std::vector<int> heard;
    for (const auto& call : qAsConst(recorder.calls))
        heard.push_back(call.first);
    EXPECT_EQ(heard, c.heard);
    EXPECT_EQ(reconnects, 1);
}

constexpr int hostFailed = SoftBus::Error::HostCallFailed;

INSTANTIATE_TEST_SUITE_P(Cases, Reconnect,
    ::testing::Values(
        ReconnectCase { "sendWaitingForItsReplyHearsItsEvent", Waiting::SendReply, { 0 } },
        ReconnectCase { "listenWaitingForItsReplyFails", Waiting::ListenReply, { hostFailed } },
        ReconnectCase { "taskWaitingForItsEventFails", Waiting::TaskEvents, { hostFailed } },
        ReconnectCase { "listenerIsForgotten", Waiting::Listener, {} }),
    CaseName());

TEST_F(TransportFixture, ListenersRegisteredFromTheReconnectHookSurviveIt)
{
    Recorder old;
    Recorder renewed;
    const Operation operation { 1, 6 };
    QString renewedRequest;
    // The hook goes through ipc, which points to the new transport only once construction is over.
    // ASSERT_EQ returns from the lambda, not from the test, and compiles here because the lambda
    // returns void.
    ipc = std::make_unique<KCommunicatorIpc>([&] {
        ++reconnects;
        ASSERT_EQ(ipc->listenMessage(operation, renewed.callback()), CobLifeState::Alive);
        renewedRequest = fake.lastCall().requestId;
    });
    registerListener(operation, old.callback());

    // The old requests have to be dropped before the hook runs. In the other order the listen
    // placed by the hook would be dropped with them, and its reply would find nothing.
    fake.emitSocketConnected();
    ASSERT_EQ(reconnects, 1);
    reply(renewedRequest, true, KFakeCloudSvrProxy::result(0));
    broadcast(listenEvent(operation, envelope(1)));
    EXPECT_TRUE(old.calls.isEmpty());
    EXPECT_EQ(renewed.calls.size(), 1);
}

TEST_F(TransportFixture, TransportBuiltWithoutChannelHearsNoBroadcasts)
{
    // The channel is missing only while the constructor runs. Calls made later find the restored
    // one, but the connection to its signals is not made up for.
    app()->setCloudSvrProxy(nullptr);
    ipc = std::make_unique<KCommunicatorIpc>([this] { ++reconnects; });
    app()->setCloudSvrProxy(&fake);
    Recorder task;
    registerTask(2, task.callback());

    broadcast(sendEvent(envelope(2)));
    fake.emitSocketConnected();
    EXPECT_TRUE(task.calls.isEmpty());
    EXPECT_EQ(reconnects, 0);

    // Handed to it directly, the same event is delivered.
    ipc->onNotifyBroadcast(forcedBroadcast(sendEvent(envelope(2))));
    // Also shows that the task was registered, so the silence above came from the missing
    // connection and not from a failed send.
    EXPECT_EQ(task.calls.size(), 1);
}

} // namespace
} // namespace TransportTest
