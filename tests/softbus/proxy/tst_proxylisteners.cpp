/*
 * Checks how the proxy shares out events among listeners: by message action, by service name, by
 * file task action or by raw operation. Most tests use the fake host, place listens, accept them,
 * raise events and compare what the sinks recorded; one swaps in a recording transport to call the
 * reply callbacks directly. A listener's answer of Alive or Dead decides whether it stays, and
 * several tests pair a Dead listener with an Alive one to show that ending one leaves the other in
 * place. Reconnects and changes made during a dispatch are covered as well.
 */
#include "proxychannel.h"
#include "proxysinks.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using SoftBus::Business::ContentCallback;
using SoftBus::Business::IKCommunicator;
using SoftBus::Business::KCommunicatorProxy;
using SoftBus::Export::CobLifeState;
using SoftBus::Protocol::writeToText;
using namespace SoftBus::Protocol;
using SoftBus::Protocol::Internal::CommunicationContent;

const Operation MsgEvent { 1, 6 };
const Operation DeviceEvent { 1, 3 };
const Operation ServiceEvent { 7, 4 };
const Operation IsDeviceOnline { 2, 9 };

Msg message(const char* action, const char* content)
{
    Msg msg;
    msg.from = { QStringLiteral("app"), QStringLiteral("user"), QStringLiteral("D"), QString() };
    msg.to = { QStringLiteral("app"), QStringLiteral("me"), QStringLiteral("E"), QString() };
    msg.body = { QString::fromLatin1(action), 1, QString::fromLatin1(content) };
    return msg;
}

// Wraps the messages in the list record that a message event has as its body, keeping their order.
std::string messages(const QList<Msg>& list)
{
    MsgList event;
    event.msgs = list;
    return writeToText(event);
}

// Builds what a listener should receive: the message plus the channel type, which comes from the
// envelope and not from the message.
KMsg delivered(const Msg& msg, int channelType)
{
    KMsg result(msg);
    result.channel_source = channelType;
    return result;
}

std::string discovered(const char* name)
{
    DiscoverServiceInfoResult result;
    result.name = QString::fromLatin1(name);
    result.ip = QStringLiteral("10.0.0.2");
    result.id = 3;
    return writeToText(result);
}

// Keeps the order of the requests and drops those made for other operations.
std::vector<ProxyChannel::Request> withOperation(
    const std::vector<ProxyChannel::Request>& requests, const Operation& operation)
{
    std::vector<ProxyChannel::Request> found;
    for (const ProxyChannel::Request& request : requests) {
        if (request.operation == operation)
            found.push_back(request);
    }
    return found;
}

// Leaves the body out, so tests that care about which registrations were placed don't depend on
// what they carry.
std::vector<std::string> operationsOf(const std::vector<ProxyChannel::Request>& requests)
{
    std::vector<std::string> texts;
    for (const ProxyChannel::Request& request : requests)
        texts.push_back(request.method + " " + writeToText(request.operation));
    return texts;
}

// Accepts every listen registration placed so far.
void acceptListens(ProxyChannel& host)
{
    for (const ProxyChannel::Request& request : host.newRequests()) {
        if (request.method == "listenMessage")
            host.acceptListen(request.requestId);
    }
    // Sends among the requests stay unanswered but are marked as seen too, so later checks start
    // from an empty list.
    host.forget();
}

// A transport that keeps what it was given, so a test can answer with any code and envelope.
class RecordingCommunicator : public IKCommunicator
{
public:
    struct Sent
    {
        CommunicationContent content;
        ContentCallback callback;
    };

    // Stores the callback without calling it, so nothing is answered until the test does so with a
    // code of its choice.
    CobLifeState send(const CommunicationContent& content, ContentCallback callback) override
    {
        sent.push_back({ content, std::move(callback) });
        return CobLifeState::Alive;
    }
    // Drops its arguments, so this transport suits tests of replies but not of listens.
    CobLifeState listenMessage(const Operation&, ContentCallback) override
    {
        return CobLifeState::Alive;
    }

    std::vector<Sent> sent;
};

TEST(ProxyListenMsg, EachListenerGetsTheMessagesOfItsActionWithTheEnvelopesChannel)
{
    ProxyChannel host;
    Results onA;
    Results onB;
    host.proxy().listenMsg("a", listenSink<KMsg>(onA));
    host.proxy().listenMsg("b", listenSink<KMsg>(onB));
    // Two actions share one registration, because both listen on the same message operation and
    // the proxy sorts the messages itself.
    ASSERT_EQ(operationsOf(host.newRequests()),
        std::vector<std::string> { "listenMessage " + writeToText(MsgEvent) });
    acceptListens(host);

    const Msg m1 = message("b", "first");
    const Msg m2 = message("a", "second");
    // The order in the event is b, a, A, so a match can't come from position. The third message
    // reaches no one because actions are compared with case, and the 3 has to show up as the
    // channel source.
    host.emitListenEvent(MsgEvent, messages({ m1, m2, message("A", "case differs") }), 3);
    EXPECT_EQ(onA, Results { entry(0, delivered(m2, 3)) });
    EXPECT_EQ(onB, Results { entry(0, delivered(m1, 3)) });
}

TEST(ProxyListenMsg, CallbackEndingOnTheFirstMatchMissesTheSecondAndIsDropped)
{
    ProxyChannel host;
    Results ending;
    Results staying;
    host.proxy().listenMsg("a", listenSink<KMsg>(ending, CobLifeState::Dead));
    host.proxy().listenMsg("a", listenSink<KMsg>(staying));
    acceptListens(host);

    const Msg m1 = message("a", "1");
    const Msg m2 = message("a", "2");
    const Msg m3 = message("a", "3");
    // Both messages match and travel in one event. The Dead listener is dropped between them,
    // after m1, and not at the end of the event; the other listener still gets m2, then m3 from
    // the next event.
    host.emitListenEvent(MsgEvent, messages({ m1, m2 }));
    host.emitListenEvent(MsgEvent, messages({ m3 }));
    EXPECT_EQ(ending, Results { entry(0, delivered(m1, 0)) });
    EXPECT_EQ(staying,
        (Results {
            entry(0, delivered(m1, 0)), entry(0, delivered(m2, 0)), entry(0, delivered(m3, 0)) }));
}

// A device event makes each live online-change listener ask whether the device is online;
// answers that match the last flag handed out are not passed on.
class ProxyOnlineChange : public ::testing::Test
{
protected:
    // Raises a device event and returns the online queries it caused.
    std::vector<ProxyChannel::Request> deviceEvent()
    {
        // Clears the view first, so what is returned afterwards was caused by this event alone.
        host.forget();
        host.emitListenEvent(DeviceEvent, R"({"devices":[]})");
        const std::vector<ProxyChannel::Request> queries = host.newRequests();
        for (const ProxyChannel::Request& query : queries) {
            EXPECT_EQ(writeToText(query.operation), writeToText(IsDeviceOnline));
            EXPECT_EQ(query.body, "");
        }
        return queries;
    }

    void answer(const ProxyChannel::Request& query, bool online)
    {
        // Ids count up from 501, a new one per query, so an answer can't reach an earlier query.
        // The accept has to come first, since the transport learns the task id from it.
        host.acceptSend(query.requestId, ++taskId);
        host.emitTaskEvent(
            taskId, IsDeviceOnline, online ? R"({"online":true})" : R"({"online":false})");
    }

    // The parameter hides the member function of the same name and is copied into the callback,
    // which outlives this call; the results vector is held by reference.
    void listen(Results& results, CobLifeState answer)
    {
        host.proxy().listenCurrentDeviceOnlineChange([&results, answer](int code, bool online) {
            results.push_back(flagEntry(code, online));
            return answer;
        });
    }

    ProxyChannel host;
    qint64 taskId = 500;
};

TEST_F(ProxyOnlineChange, CallsOnlyWhenTheOnlineFlagChanges)
{
    Results changes;
    listen(changes, CobLifeState::Alive);
    acceptListens(host);
    // The flag starts out as false, so the first answer changes nothing. The second hands out
    // true, the third repeats it and is held back, and the fourth hands out false: four queries,
    // two calls.
    const bool answers[] = { false, true, true, false };
    for (bool online : answers) {
        const auto queries = deviceEvent();
        // The query goes out on every event, even after an answer that was held back.
        ASSERT_EQ(queries.size(), 1u);
        answer(queries.front(), online);
    }
    EXPECT_EQ(changes, (Results { flagEntry(0, true), flagEntry(0, false) }));
}

TEST_F(ProxyOnlineChange, LastFlagIsSharedButEachListenEndsOnItsOwn)
{
    Results ending;
    Results staying;
    listen(ending, CobLifeState::Dead);
    listen(staying, CobLifeState::Alive);
    acceptListens(host);

    auto queries = deviceEvent();
    // Two listeners mean two queries for one event, since each asks for itself.
    ASSERT_EQ(queries.size(), 2u);
    // The first answer moves the shared flag from false to true and is handed to the Dead
    // listener, which ends. When the second answer arrives the flag is already true, so the other
    // listener hears nothing.
    answer(queries[0], true);
    answer(queries[1], true);
    EXPECT_EQ(ending, Results { flagEntry(0, true) });
    EXPECT_TRUE(staying.empty()) << "the first answer already handed out true";

    queries = deviceEvent();
    ASSERT_EQ(queries.size(), 1u) << "the ended listener asks no more";
    // Going from true to false is a change again, and the remaining listener gets its first call.
    answer(queries[0], false);
    EXPECT_EQ(ending, Results { flagEntry(0, true) });
    EXPECT_EQ(staying, Results { flagEntry(0, false) });
}

TEST(ProxyDiscoverServiceSearch, IdZeroIsUnreadableEvenWithSuccessCode)
{
    ProxyChannel host;
    Results results;
    host.proxy().discoverServiceSearch({ QStringLiteral("svc"), 1, 0, 0 }, idSink(results));
    const auto requests = host.requests();
    ASSERT_EQ(requests.size(), 1u);
    host.acceptSend(requests.front().requestId, 7);
    // The body parses and the code is 0, yet an id of 0 counts as no answer, so the callback gets
    // code 4 with id 0.
    host.emitTaskEvent(7, { 7, 0 }, R"({"discoverId":0})", 0);
    EXPECT_EQ(results, Results { idEntry(4, 0) });
}

// The service's own code travels with the answer of these two replies.
TEST(ProxyReplyCodes, ServiceCodeIsKeptBesideAReadableAnswer)
{
    auto owned = std::make_unique<RecordingCommunicator>();
    // Taken before ownership moves into the proxy; the reference holds for as long as the proxy
    // lives.
    RecordingCommunicator& communicator = *owned;
    KCommunicatorProxy proxy(std::move(owned));
    Results recovered;
    Results discovered;
    proxy.recoverTaskByOwnerId("owner", false, DeviceInfo(), flagSink(recovered));
    proxy.discoverServiceSearch({ QStringLiteral("svc"), 1, 0, 0 }, idSink(discovered));
    ASSERT_EQ(communicator.sent.size(), 2u);

    CommunicationContent answer;
    answer.body = QStringLiteral(R"({"success":true})");
    // Code 5 comes back next to the flag instead of being replaced by 0 or suppressing the answer.
    // Dead tells the transport that the one reply has been used up.
    EXPECT_EQ(communicator.sent[0].callback(5, answer), CobLifeState::Dead);
    answer.body = QStringLiteral(R"({"discoverId":12})");
    EXPECT_EQ(communicator.sent[1].callback(7, answer), CobLifeState::Dead);
    answer.body = QStringLiteral(R"({"discoverId":0})");
    // Calls the stored callback a second time, which works because the recording transport doesn't
    // act on Dead. With id 0 the service's code 7 gives way to 4, the code for an unreadable
    // answer.
    communicator.sent[1].callback(7, answer);

    EXPECT_EQ(recovered, Results { flagEntry(5, true) });
    EXPECT_EQ(discovered, (Results { idEntry(7, 12), idEntry(4, 0) }));
}

TEST(ProxyListenMessage, RegistersEachOperationOnceAndOnceMoreAfterReconnect)
{
    ProxyChannel host;
    Results first;
    Results second;
    const Operation raw { 3, 8 };
    // Five listens lead to three registrations: the two raw ones share one, and so do the two
    // message actions.
    host.proxy().listenMessage(raw, contentSink(first));
    host.proxy().listenMessage(raw, contentSink(second));
    host.proxy().listenMsg("a", listenSink<KMsg>(first));
    host.proxy().listenMsg("b", listenSink<KMsg>(first));
    host.proxy().listenDeviceInfoChange(listenSink<NoticeStatus>(first));
    EXPECT_EQ(operationsOf(host.newRequests()),
        (std::vector<std::string> { "listenMessage " + writeToText(raw),
            "listenMessage " + writeToText(MsgEvent),
            "listenMessage " + writeToText(DeviceEvent) }));
    acceptListens(host);

    host.reconnect();
    // The registrations return sorted by operation, { 1, 3 }, { 1, 6 }, { 3, 8 }, which is the
    // reverse of how they were first placed.
    EXPECT_EQ(operationsOf(host.newRequests()),
        (std::vector<std::string> { "listenMessage " + writeToText(DeviceEvent),
            "listenMessage " + writeToText(MsgEvent), "listenMessage " + writeToText(raw) }));
    acceptListens(host);

    first.clear();
    // A raw listener gets the envelope as it came, so the body needn't be JSON. The message and
    // device listeners writing to the same vector stay silent because the operation differs, which
    // leaves one entry.
    host.emitListenEvent(raw, "x");
    const std::string event = entry(0, ProxyChannel::envelope(-1, raw, "x"));
    EXPECT_EQ(first, Results { event });
    EXPECT_EQ(second, Results { event });
}

TEST(ProxyAppendDeviceAbility, EveryAppendIsAnnouncedAgainAfterReconnect)
{
    ProxyChannel host;
    Results replies;
    const Ability ability { QStringLiteral("CrossAccountTransFile"), 1 };
    using Reply = DeviceResponse<LastModifiedTime>;
    host.proxy().appendDeviceAbility(ability, replySink<Reply>(replies));
    host.proxy().appendDeviceAbility(ability, replySink<Reply>(replies));
    // Equal abilities aren't merged: two appends make two sends, and both come back after the
    // reconnect.
    EXPECT_EQ(withOperation(host.newRequests(), { 2, 5 }).size(), 2u);
    host.forget();

    host.reconnect();
    const auto again = host.newRequests();
    ASSERT_EQ(again.size(), 2u);
    qint64 taskId = 70;
    for (const ProxyChannel::Request& request : again) {
        EXPECT_EQ(request.method, "send");
        EXPECT_EQ(writeToText(request.operation), writeToText(Operation { 2, 5 }));
        EXPECT_EQ(request.body, R"({"action":"CrossAccountTransFile","version":1})");
        // The repeated sends get task ids 71 and 72 and a proper success answer, so the empty
        // reply list can't be due to a missing answer.
        host.acceptSend(request.requestId, ++taskId);
        host.emitTaskEvent(taskId, { 2, 5 }, R"({"code":0,"msg":"ok"})");
    }
    EXPECT_TRUE(replies.empty()) << "announcements made again answer no one";
}

// One dispatcher hands each result once to every callback of its service name, however many
// listens there were.
TEST(ProxyListenDiscoverServiceSearch, ResultsGoByServiceNameOnceToEachCallback)
{
    ProxyChannel host;
    Results ending;
    Results staying;
    Results other;
    host.proxy().listenDiscoverServiceSearch(
        "svc", listenSink<DiscoverServiceInfoResult>(ending, CobLifeState::Dead));
    host.proxy().listenDiscoverServiceSearch("svc", listenSink<DiscoverServiceInfoResult>(staying));
    host.proxy().listenDiscoverServiceSearch("other", listenSink<DiscoverServiceInfoResult>(other));
    EXPECT_EQ(operationsOf(host.newRequests()),
        std::vector<std::string> { "listenMessage " + writeToText(ServiceEvent) });
    acceptListens(host);

    // Without a readable name there is no one to hand this to, so it vanishes; file task
    // listeners, by contrast, are told with code 4.
    host.emitListenEvent(ServiceEvent, "not a result");
    host.emitListenEvent(ServiceEvent, discovered("svc"));
    DiscoverServiceInfoResult result;
    // Reads the event's text back, so the expected entry holds what a listener would get after
    // parsing.
    readFromText(discovered("svc"), result);
    EXPECT_EQ(ending, Results { entry(0, result) });
    EXPECT_EQ(staying, Results { entry(0, result) });
    EXPECT_TRUE(other.empty());

    host.emitListenEvent(ServiceEvent, discovered("svc"));
    EXPECT_EQ(ending.size(), 1u) << "a callback that answered Dead is gone";
    // The second result reaches the remaining listener once more, two equal entries in total,
    // although the service name was listened on twice.
    EXPECT_EQ(staying, Results(2, entry(0, result)));
}

TEST(ProxyListenFileTaskInfo, EveryListenRegistersAndEachRegistrationFeedsTheAction)
{
    ProxyChannel host;
    Results first;
    Results second;
    Results elsewhere;
    host.proxy().listenFileTaskInfo("act", listenSink<KFileTaskInfo>(first, CobLifeState::Dead));
    host.proxy().listenFileTaskInfo("act", listenSink<KFileTaskInfo>(second));
    host.proxy().listenFileTaskInfo("other", listenSink<KFileTaskInfo>(elsewhere));
    const auto registrations = host.newRequests();
    // Unlike message listens, equal actions aren't merged here: each listen sends its own
    // registration and receives its own task.
    ASSERT_EQ(registrations.size(), 3u);
    EXPECT_EQ(registrations[0].body, R"({"action":"act"})");
    EXPECT_EQ(registrations[1].body, R"({"action":"act"})");
    EXPECT_EQ(registrations[2].body, R"({"action":"other"})");
    host.acceptSend(registrations[0].requestId, 60);
    host.acceptSend(registrations[1].requestId, 61);
    host.acceptSend(registrations[2].requestId, 62);

    // Task 61 came from the second listen, yet both callbacks of the action hear it, and the first
    // one ends.
    host.emitTaskEvent(61, { 5, 1 }, "not a task");
    // Task 60 came from the listener that has just ended, but its registration still feeds the
    // action, so the second callback gets another entry.
    host.emitTaskEvent(60, { 5, 1 }, "not a task");
    const std::string unreadable = entry(4, KFileTaskInfo());
    EXPECT_EQ(first, Results { unreadable });
    EXPECT_EQ(second, Results(2, unreadable));
    EXPECT_TRUE(elsewhere.empty());
}

// A callback may listen on the key being walked, make others end, and start operations.
TEST(ProxyDispatch, WalkStaysValidWhileCallbacksChangeItsListeners)
{
    ProxyChannel host;
    KCommunicatorProxy& proxy = host.proxy();
    const Operation raw { 3, 8 };
    std::vector<std::string> calls;
    // Writes the listener's letter followed by the body, so "B2" means that B heard event 2 and
    // the vector shows the order across nested events.
    const auto record = [&calls](const char* who, const CommunicationContent& content) {
        calls.push_back(who + content.body.toStdString());
    };
    // Keeps A from recursing: its first call raises another event on the same operation, and on
    // that second call A returns at once.
    int aCalls = 0;
    proxy.listenMessage(raw, [&](int, const CommunicationContent& content) {
        record("A", content);
        if (++aCalls > 1)
            return CobLifeState::Alive;
        // This callback stays registered after A's has been removed, so it may refer to the test's
        // own variables but not to anything local to A.
        proxy.listenMessage(raw, [&](int, const CommunicationContent& added) {
            record("D", added);
            return CobLifeState::Alive;
        });
        // Starts an ordinary send in the middle of the walk, with an empty callback since no
        // answer is awaited.
        proxy.sendMsg(SendMsgRequest(), {});
        // An event raised while this one is being handed out.
        host.emitListenEvent(raw, "2");
        // Ends A from its outer call, although its inner call has already answered Alive.
        return CobLifeState::Dead;
    });
    proxy.listenMessage(raw, [&](int, const CommunicationContent& content) {
        record("B", content);
        return CobLifeState::Alive;
    });
    proxy.listenMessage(raw, [&](int, const CommunicationContent& content) {
        record("C", content);
        return CobLifeState::Dead;
    });
    acceptListens(host);

    // Event 1 calls A, which raises event 2 before returning; that one runs through A, B, C and D
    // in full, and only then does the outer walk go on to B.
    host.emitListenEvent(raw, "1");
    // C ended during the inner event and is not called for the outer one; D, added during
    // the outer one, first hears the inner one.
    EXPECT_EQ(calls, (std::vector<std::string> { "A1", "A2", "B2", "C2", "D2", "B1" }));
    // Adding D placed no listen, because the operation was already registered; the send made by A
    // is the one new request.
    EXPECT_EQ(operationsOf(host.newRequests()),
        std::vector<std::string> { "send " + writeToText(Operation { 1, 4 }) });

    calls.clear();
    // A later event shows the settled list: A and C are gone, and B comes before D because it was
    // added earlier.
    host.emitListenEvent(raw, "3");
    EXPECT_EQ(calls, (std::vector<std::string> { "B3", "D3" }));
}

} // namespace
