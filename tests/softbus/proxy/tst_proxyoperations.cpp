/*
 * Runs a table of KCommunicatorProxy calls against a ProxyChannel host and checks both directions:
 * the operation code and body text that go out, and the records that come back to the callbacks. A
 * Case row holds a start function, the expected request and three expected result lists; allCases
 * joins the group tables into one. ProxyOperation::run plays a row for one outcome: it starts the
 * call, compares what was placed, accepts or fails it, then emits two events. The acceptance has
 * to precede the events, because it hands out the task id that the events of a send must name.
 * Each run builds its own host and results, so rows share no state.
 */
#include "proxychannel.h"
#include "proxysinks.h"
#include "support/casename.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

using SoftBus::Business::KCommunicatorProxy;
using SoftBus::Export::CobLifeState;
using SoftBus::Protocol::writeToText;
using namespace SoftBus::Protocol;
using SoftBus::Protocol::Internal::CommunicationContent;

// The id that the host gives to an accepted send; the events emitted afterwards carry the same id
// so that they find the waiting callback.
constexpr qint64 TaskId = 41;
// Emitted with listen events and expected back in the raw envelope and in KMsg::channel_source, so
// a channel type lost on the way shows as a mismatch.
constexpr int ChannelType = 5;
// The code a callback gets when the host call itself fails. It differs from 4, which the rows
// expect when a reply arrived but could not be read.
constexpr int HostCallFailed = 16777216;
const std::string NotJson = "not json";

// Its identity holds the same app, user and device id as sampleKey, so a row can ask by key and
// answer with this device.
DeviceInfo sampleDevice()
{
    DeviceInfo device;
    device.identify_info = { QStringLiteral("app"), QStringLiteral("user"), QStringLiteral("D"),
        QStringLiteral("Desk") };
    device.net_info.ip = QStringLiteral("10.0.0.2");
    device.net_info.ports = { 7000 };
    return device;
}

DeviceKey sampleKey()
{
    // Filled by position as app, user, device id; the expected text in deviceCases names them
    // app_id "app", user_id "user" and device_id "D".
    return { QStringLiteral("app"), QStringLiteral("user"), QStringLiteral("D") };
}

// Wraps a record as a successful answer. The same object is used twice in a row, written out as
// the reply body and compared as the expected result, so the conversion is checked as a round
// trip.
template<typename T>
DeviceResponse<T> response(const T& data)
{
    DeviceResponse<T> reply;
    reply.code = 0;
    reply.msg = QStringLiteral("ok");
    reply.data = data;
    return reply;
}

LastModifiedTime modifiedAt(quint64 time)
{
    LastModifiedTime modified;
    modified.last_modified_time = time;
    return modified;
}

StatusInfo okStatus()
{
    // This code is part of the record and compared as data; the code that a callback receives is
    // the separate first argument of entry.
    StatusInfo status;
    status.code = 0;
    status.msg = QStringLiteral("ok");
    return status;
}

Msg message(const char* action, const char* content)
{
    Msg msg;
    msg.msg_id = 3;
    msg.from = sampleDevice().identify_info;
    msg.to = { QStringLiteral("app"), QStringLiteral("me"), QStringLiteral("E"), QString() };
    // The action is what listenMsg selects by: listenCases puts "other" and "act" into one list
    // and expects only the "act" message to be delivered.
    msg.body = { QString::fromLatin1(action), 1, QString::fromLatin1(content) };
    msg.ip = QStringLiteral("10.0.0.2");
    msg.port = 7000;
    return msg;
}

// How a row reaches the channel: as an envelope sent, or as a listen registration.
enum class Placement { Send, Listen };

// One row of the table. The helpers request and listen fill it by position, so adding or moving a
// member means changing both initialisers.
struct Case
{
    const char* name;
    // The callback appends to the list after start has returned, so the list must stay alive until
    // the last event has been emitted.
    std::function<CobLifeState(KCommunicatorProxy&, Results&)> start;
    Placement placement;
    // Used in both directions: the placed request must carry it, and run emits the events under
    // it.
    Operation operation;
    // The request body in the envelope sent (Send rows).
    std::string body;
    // A reply or event body that reads as the row's record.
    std::string replyBody;
    // What the callbacks received after two replies or events with replyBody; after two
    // whose body is no JSON; after the host reported the call failed.
    Results good;
    // An empty list means that no callback may be called, as for listenMsg, where an event that
    // does not read is dropped by the proxy.
    Results unreadable;
    // Mostly the failure code with a default record. Rows that read the answer whatever the code,
    // such as recoverTaskByOwnerId, expect 4 here, because a failed call leaves them nothing to
    // read.
    Results failed;
    // The envelope the row sends, when it is not the standard request envelope.
    std::string envelope;

    // GoogleTest prints a failing parameter through this operator; without it the report would
    // show the bytes of the row.
    friend std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }
};

// Makes a row that travels as a sent envelope. The envelope text stays empty, which tells run to
// build the standard one with task id -1 around body.
Case request(const char* name, std::function<CobLifeState(KCommunicatorProxy&, Results&)> start,
    Operation operation, std::string body, std::string replyBody, Results good, Results unreadable,
    Results failed)
{
    return { name, std::move(start), Placement::Send, operation, std::move(body),
        std::move(replyBody), std::move(good), std::move(unreadable), std::move(failed), {} };
}

// Makes a row that registers a listener. It takes no request body, since run compares only the
// method and the operation of such a row.
Case listen(const char* name, std::function<CobLifeState(KCommunicatorProxy&, Results&)> start,
    Operation operation, std::string replyBody, Results good, Results unreadable, Results failed)
{
    return { name, std::move(start), Placement::Listen, operation, {}, std::move(replyBody),
        std::move(good), std::move(unreadable), std::move(failed), {} };
}

// The expectation for a callback that stays registered: run emits two equal events, so a lasting
// callback collects two equal entries while a one-time callback collects one.
Results twice(const std::string& text)
{
    return { text, text };
}

std::vector<Case> deviceCases()
{
    using LM = DeviceResponse<LastModifiedTime>;
    using One = DeviceResponse<DeviceInfo>;
    using List = DeviceResponse<DeviceInfoList>;
    const LM modified = response(modifiedAt(7));
    const One device = response(sampleDevice());
    DeviceInfoList list;
    list.devices = { sampleDevice() };
    const List devices = response(list);
    // Bodies are compared as exact text, so member order counts: the keys stand in alphabetical
    // order, with device_id before user_id, not in the order in which sampleKey fills them.
    const std::string key = R"({"app_id":"app","device_id":"D","user_id":"user"})";

    // Each good list holds a single entry although run emits the event twice, which shows that
    // these callbacks are finished after their first reply.
    return {
        request("isDeviceOnline",
            [](KCommunicatorProxy& p, Results& r) { return p.isDeviceOnline(flagSink(r)); },
            { 2, 9 }, "", R"({"online":true})", { flagEntry(0, true) }, { flagEntry(4, false) },
            { flagEntry(HostCallFailed, false) }),
        request("appendDeviceAbility",
            [](KCommunicatorProxy& p, Results& r) {
                // The pair is written as action and version, giving
                // {"action":"CrossAccountTransFile","version":1}.
                return p.appendDeviceAbility(
                    { QStringLiteral("CrossAccountTransFile"), 1 }, replySink<LM>(r));
            },
            { 2, 5 }, R"({"action":"CrossAccountTransFile","version":1})", writeToText(modified),
            { entry(0, modified) }, { entry(4, LM()) }, { entry(HostCallFailed, LM()) }),
        request("getDeviceInfoList",
            [](KCommunicatorProxy& p, Results& r) {
                // Only the status 3 is passed in; the body still has to spell out ability 0 and an
                // empty app_id.
                return p.getDeviceInfoList(3, replySink<List>(r));
            },
            { 2, 2 }, R"({"ability":0,"app_id":"","status":3})", writeToText(devices),
            { entry(0, devices) }, { entry(4, List()) }, { entry(HostCallFailed, List()) }),
        request("getDeviceInfo",
            [](KCommunicatorProxy& p, Results& r) {
                return p.getDeviceInfo(sampleKey(), replySink<One>(r));
            },
            { 2, 3 }, key, writeToText(device), { entry(0, device) }, { entry(4, One()) },
            { entry(HostCallFailed, One()) }),
        request("getCurrentDeviceInfo",
            [](KCommunicatorProxy& p, Results& r) {
                // Without arguments the body is the empty text, not an empty JSON object;
                // isDeviceOnline does the same.
                return p.getCurrentDeviceInfo(replySink<One>(r));
            },
            { 2, 8 }, "", writeToText(device), { entry(0, device) }, { entry(4, One()) },
            { entry(HostCallFailed, One()) }),
        request("renameDevice",
            [](KCommunicatorProxy& p, Results& r) {
                // The key is nested under "device" with the new name beside it, unlike
                // getDeviceInfo and deleteDeviceInfo, which send the key as the whole body.
                return p.renameDevice({ sampleKey(), QStringLiteral("Desk 2") }, replySink<LM>(r));
            },
            { 2, 7 },
            R"({"device":{"app_id":"app","device_id":"D","user_id":"user"},"name":"Desk 2"})",
            writeToText(modified), { entry(0, modified) }, { entry(4, LM()) },
            { entry(HostCallFailed, LM()) }),
        request("deleteDeviceInfo",
            [](KCommunicatorProxy& p, Results& r) {
                // Sends the same body as getDeviceInfo, so only the operation code, {2, 4} against
                // {2, 3}, tells a deletion from a query.
                return p.deleteDeviceInfo(sampleKey(), replySink<LM>(r));
            },
            { 2, 4 }, key, writeToText(modified), { entry(0, modified) }, { entry(4, LM()) },
            { entry(HostCallFailed, LM()) }),
    };
}

// Fills the reply records with values such as client_id 9 and next_cur 11, so that a member lost
// in the conversion makes the result differ from the expected record.
std::vector<Case> messageCases()
{
    AckMsg ack;
    ack.client_id = 9;
    ack.status_info = okStatus();
    ack.invalid_devices = { sampleKey() };
    AckProcess processed;
    processed.client_id = 9;
    processed.status_info = okStatus();
    RecvUnread unread;
    unread.client_id = 9;
    unread.status_info = okStatus();
    unread.queue = QStringLiteral("q");
    unread.next_cur = 11;
    PingNearFieldResult ping;
    ping.devices = { sampleDevice() };
    ping.ports = { 7000, 7001 };
    // Spliced into the expected bodies below, so these rows check the text around a device
    // literally but take the device's own text from writeToText.
    const std::string device = writeToText(sampleDevice());

    return {
        request("sendMsg",
            [](KCommunicatorProxy& p, Results& r) {
                // No file path is set here, yet the expected body contains "filePath":"", so unset
                // members are written and not left out.
                SendMsgRequest send;
                send.targets = { sampleDevice() };
                // The content is JSON itself but travels as a string, which is why its quotes
                // appear escaped in the expected body.
                send.body
                    = { QStringLiteral("CrossAccountTransFile"), 1, QStringLiteral("{\"cmd\":1}") };
                send.routeType = 1;
                send.fileTransferEncrypt = true;
                send.sendMode = 2;
                return p.sendMsg(send, replySink<AckMsg>(r));
            },
            { 1, 4 },
            R"({"body":{"action":"CrossAccountTransFile","content":"{\"cmd\":1}","version":1},)"
            R"("filePath":"","fileTransferEncrypt":true,"routeType":1,"sendMode":2,"targets":[)"
                + device + "]}",
            writeToText(ack), { entry(0, ack) }, { entry(4, AckMsg()) },
            { entry(HostCallFailed, AckMsg()) }),
        request("handleMsg",
            [](KCommunicatorProxy& p, Results& r) {
                // By position these are cur 1, lastCur 2, handleStatus 3 and the queue. Distinct
                // numbers make two swapped members visible in the body.
                return p.handleMsg({ 1, 2, 3, QStringLiteral("q") }, replySink<AckProcess>(r));
            },
            { 1, 9 }, R"({"cur":1,"handleStatus":3,"lastCur":2,"queue":"q"})",
            writeToText(processed), { entry(0, processed) }, { entry(4, AckProcess()) },
            { entry(HostCallFailed, AckProcess()) }),
        request("queryOfflineMsg",
            [](KCommunicatorProxy& p, Results& r) {
                // Read as lastCur 4, lastMaxCur 5, count 6 and the action, although the body lists
                // count before both cursors.
                return p.queryOfflineMsg(
                    { 4, 5, 6, QStringLiteral("a") }, replySink<RecvUnread>(r));
            },
            { 1, 14 }, R"({"action":"a","count":6,"lastCur":4,"lastMaxCur":5})",
            writeToText(unread), { entry(0, unread) }, { entry(4, RecvUnread()) },
            { entry(HostCallFailed, RecvUnread()) }),
        request("pingNearFieldDevice",
            [](KCommunicatorProxy& p, Results& r) {
                return p.pingNearFieldDevice(
                    { sampleDevice() }, 3000, replySink<PingNearFieldResult>(r));
            },
            { 5, 0 }, R"({"devices":[)" + device + R"(],"timeout":3000})", writeToText(ping),
            { entry(0, ping) }, { entry(4, PingNearFieldResult()) },
            { entry(HostCallFailed, PingNearFieldResult()) }),
    };
}

std::vector<Case> taskCases()
{
    // Shared by resume, pause and cancel, which differ only in their codes {5, 3}, {5, 4} and {5,
    // 5}. These calls take no callback, so their three result lists are empty and the rows check
    // just the request.
    const std::string owner = R"({"ownerId":"owner-1"})";
    return {
        // The answer is read whatever the code; a failed call carries no answer.
        request("recoverTaskByOwnerId",
            [](KCommunicatorProxy& p, Results& r) {
                // Only the id "D" is taken from the device: host is expected empty and ports an
                // empty list although the sample device has both an ip and a port.
                return p.recoverTaskByOwnerId("owner-1", true, sampleDevice(), flagSink(r));
            },
            { 5, 2 },
            R"({"deviceId":"D","host":"","isSender":true,"ownerId":"owner-1","ports":[]})",
            R"({"success":true})", { flagEntry(0, true) }, { flagEntry(4, false) },
            { flagEntry(4, false) }),
        request("resumeTaskByOwnerId",
            [](KCommunicatorProxy& p, Results&) { return p.resumeTaskByOwnerId("owner-1"); },
            { 5, 3 }, owner, "{}", {}, {}, {}),
        request("pauseTaskByOwnerId",
            [](KCommunicatorProxy& p, Results&) { return p.pauseTaskByOwnerId("owner-1"); },
            { 5, 4 }, owner, "{}", {}, {}, {}),
        request("cancelTaskByOwnerId",
            [](KCommunicatorProxy& p, Results&) { return p.cancelTaskByOwnerId("owner-1"); },
            { 5, 5 }, owner, "{}", {}, {}, {}),
    };
}

// The parameter operation is the value put into the search request, while code is the operation
// the envelope must carry for it. Value 0 has to give {7, 0}, and the unknown value 9 has to give
// {0, 0}.
Case discoverCase(const char* name, int operation, Operation code, std::string body)
{
    return request(name,
        [operation](KCommunicatorProxy& p, Results& r) {
            // By position this is name "svc", type 1, id 5 and the operation. The number is
            // captured by value because the lambda runs long after discoverCase has returned.
            return p.discoverServiceSearch({ QStringLiteral("svc"), 1, 5, operation }, idSink(r));
        },
        code, std::move(body), R"({"discoverId":12})", { idEntry(0, 12) }, { idEntry(4, 0) },
        { idEntry(4, 0) });
}

std::vector<Case> discoverCases()
{
    // The body depends on the operation: 0 writes the full search, 1 writes only the id as
    // {"discoverId":5}, and 2, 3 and the unknown 9 send an empty body. The unknown one is still
    // sent, not refused.
    return {
        discoverCase("discoverServiceSearchStart", 0, { 7, 0 },
            R"({"id":5,"name":"svc","operation":0,"type":1})"),
        discoverCase("discoverServiceSearchContinue", 1, { 7, 1 }, R"({"discoverId":5})"),
        discoverCase("discoverServiceSearchOperation2", 2, { 7, 2 }, ""),
        discoverCase("discoverServiceSearchOperation3", 3, { 7, 3 }, ""),
        discoverCase("discoverServiceSearchUnknownOperation", 9, { 0, 0 }, ""),
    };
}

// Covers the two calls that hand envelopes through without converting the body. A body that is no
// JSON therefore arrives unchanged with code 0, and both events reach the callback.
std::vector<Case> rawCases()
{
    const Operation sent { 3, 4 };
    const Operation listened { 3, 8 };
    Case send = request("send",
        [sent](KCommunicatorProxy& p, Results& r) {
            // Task id 9 and the last two arguments come from the caller and must go out as they
            // are; the proxy may not replace them with its standard values.
            CommunicationContent content = ProxyChannel::envelope(9, sent, R"({"x":1})", 2, true);
            return p.send(content, contentSink(r));
        },
        sent, R"({"x":1})", R"({"y":2})",
        twice(entry(0, ProxyChannel::envelope(TaskId, sent, R"({"y":2})"))),
        twice(entry(0, ProxyChannel::envelope(TaskId, sent, NotJson))),
        { entry(HostCallFailed, CommunicationContent()) });
    // Replaces the standard envelope in the comparison, where run would otherwise expect task id
    // -1 and default settings.
    send.envelope = writeToText(ProxyChannel::envelope(9, sent, R"({"x":1})", 2, true));
    return {
        send,
        listen("listenMessage",
            [listened](KCommunicatorProxy& p, Results& r) {
                // Listen events belong to no task, so the expected envelopes carry task id -1
                // together with the channel type of the event.
                return p.listenMessage(listened, contentSink(r));
            },
            listened, R"({"y":2})",
            twice(entry(0, ProxyChannel::envelope(-1, listened, R"({"y":2})", ChannelType))),
            twice(entry(0, ProxyChannel::envelope(-1, listened, NotJson, ChannelType))),
            { entry(HostCallFailed, CommunicationContent()) }),
    };
}

std::vector<Case> listenCases()
{
    MsgList msgs;
    // Two messages in one event, of which only the second has the action listened for: two events
    // give two deliveries, not four.
    msgs.msgs = { message("other", "x"), message("act", "hi") };
    KMsg delivered(message("act", "hi"));
    // The message text has no channel source; the proxy has to add it from the event, so it is set
    // here on the expected record only.
    delivered.channel_source = ChannelType;
    NoticeStatus status;
    DeviceStatus changed;
    changed.identify_info = sampleDevice().identify_info;
    changed.type = 2;
    changed.update_keys = QStringList { QStringLiteral("name") };
    status.devices = { changed };
    DiscoverServiceInfoResult found;
    found.name = QStringLiteral("svc");
    found.ip = QStringLiteral("10.0.0.2");
    found.port = 7000;
    found.device = sampleDevice();
    found.state = 1;
    found.id = 3;
    found.operation = 0;
    KFileTaskInfo task;
    task.ip = QStringLiteral("10.0.0.2");
    task.port = 7000;
    task.ownerId = QStringLiteral("owner-1");
    task.fileId = QStringLiteral("f");
    task.taskId = 8;
    task.filePath = QStringLiteral("/tmp/f");
    task.fileSize = 100;
    task.currentOffet = 50;
    task.time = 6;
    task.taskType = 1;
    task.fileResult = 0;
    task.fileStatus = 2;
    // Nests a message that already has its channel source, so the inner record is part of the
    // round trip as well.
    task.msg = delivered;
    UnreadNumItem notice { QStringLiteral("q"), 3 };

    return {
        listen("listenMsg",
            [](KCommunicatorProxy& p, Results& r) {
                // Unreadable events and a failed registration leave both lists empty: this
                // listener gets good records or nothing, unlike the registrations sent as requests
                // further down.
                return p.listenMsg("act", listenSink<KMsg>(r));
            },
            { 1, 6 }, writeToText(msgs), twice(entry(0, delivered)), {}, {}),
        listen("listenDeviceInfoChange",
            [](KCommunicatorProxy& p, Results& r) {
                return p.listenDeviceInfoChange(listenSink<NoticeStatus>(r));
            },
            { 1, 3 }, writeToText(status), twice(entry(0, status)), {}, {}),
        // Its events only make the proxy ask whether the device is online.
        listen("listenCurrentDeviceOnlineChange",
            [](KCommunicatorProxy& p, Results& r) {
                // The question asked after an event is never answered by run, so the list stays
                // empty. It also does not disturb the check for a single call, because run takes
                // its list of requests before emitting events.
                return p.listenCurrentDeviceOnlineChange([&r](int code, bool online) {
                    r.push_back(flagEntry(code, online));
                    return CobLifeState::Alive;
                });
            },
            { 1, 3 }, writeToText(status), {}, {}, {}),
        listen("listenDiscoverServiceSearch",
            [](KCommunicatorProxy& p, Results& r) {
                // The name matches the one in the found record. It is not compared on the way out,
                // since listen rows check no body.
                return p.listenDiscoverServiceSearch(
                    "svc", listenSink<DiscoverServiceInfoResult>(r));
            },
            { 7, 4 }, writeToText(found), twice(entry(0, found)), {}, {}),
        // Registrations are requests whose every event goes to the listeners of the action.
        request("listenFileTaskInfo",
            [](KCommunicatorProxy& p, Results& r) {
                // Placed with send and not with listenMessage, so its events come back under the
                // task id. The callback also hears of trouble: code 4 for each unreadable event
                // and the failure code for a failed call, both with a default record.
                return p.listenFileTaskInfo("act", listenSink<KFileTaskInfo>(r));
            },
            { 5, 1 }, R"({"action":"act"})", writeToText(task), twice(entry(0, task)),
            twice(entry(4, KFileTaskInfo())), { entry(HostCallFailed, KFileTaskInfo()) }),
        request("listenOfflineMsgNotice",
            [](KCommunicatorProxy& p, Results& r) {
                return p.listenOfflineMsgNotice("act", listenSink<UnreadNumItem>(r));
            },
            { 1, 13 }, R"({"action":"act"})", writeToText(notice), twice(entry(0, notice)),
            twice(entry(4, UnreadNumItem())), { entry(HostCallFailed, UnreadNumItem()) }),
    };
}

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    // A new group of rows runs only once it is named in this list.
    for (auto part :
        { deviceCases(), messageCases(), taskCases(), discoverCases(), rawCases(), listenCases() })
        cases.insert(cases.end(), part.begin(), part.end());
    return cases;
}

// Good and Unreadable both have the host accept the call and differ only in the event body; Failed
// ends before an event is emitted.
enum class Outcome { Good, Unreadable, Failed };

class ProxyOperation : public ::testing::TestWithParam<Case>
{
protected:
    // Starts the row on a fresh proxy and lets the host answer it as outcome says.
    Results run(Outcome outcome)
    {
        const Case& c = GetParam();
        ProxyChannel host;
        Results results;
        EXPECT_EQ(c.start(host.proxy(), results), CobLifeState::Alive);
        const std::vector<ProxyChannel::Request> requests = host.requests();
        // Reading the first element of an empty list would be undefined, so the run stops here.
        // ADD_FAILURE is used because the ASSERT macros cannot return from a function that has a
        // result.
        if (requests.size() != 1) {
            ADD_FAILURE() << "expected one call, got " << requests.size();
            return results;
        }
        // Refers into the local copy of the requests, so it stays valid when later events make the
        // proxy place further calls.
        const ProxyChannel::Request& placed = requests.front();
        EXPECT_EQ(writeToText(placed.operation), writeToText(c.operation));
        if (c.placement == Placement::Send) {
            EXPECT_EQ(placed.method, "send");
            EXPECT_EQ(placed.body, c.body);
            // Compares the whole envelope, which also covers the members around the body; -1
            // stands there because the task id is not known before the host answers.
            EXPECT_EQ(placed.content,
                c.envelope.empty() ? writeToText(ProxyChannel::envelope(-1, c.operation, c.body))
                                   : c.envelope);
        } else {
            EXPECT_EQ(placed.method, "listenMessage");
        }

        if (outcome == Outcome::Failed) {
            // Returns without accepting the call, so the results hold only what the failure itself
            // caused.
            host.failCall(placed.requestId);
            return results;
        }
        const std::string body = outcome == Outcome::Good ? c.replyBody : NotJson;
        if (c.placement == Placement::Send) {
            host.acceptSend(placed.requestId, TaskId);
            EXPECT_TRUE(results.empty()) << "the reply to a send carries only the task id";
            host.emitTaskEvent(TaskId, c.operation, body);
            // The repeated event separates one-time callbacks from lasting ones: getDeviceInfo
            // must still have one entry, listenFileTaskInfo must have two.
            host.emitTaskEvent(TaskId, c.operation, body);
        } else {
            host.acceptListen(placed.requestId);
            // Addressed by operation and not by task id, since a listen registration is answered
            // without one.
            host.emitListenEvent(c.operation, body, ChannelType);
            host.emitListenEvent(c.operation, body, ChannelType);
        }
        return results;
    }
};

// Each operation reaches the channel with its code and exact body, and its callback receives
// the converted reply: the record once for a request, on every event for a listen.
TEST_P(ProxyOperation, SendsItsCodeAndBodyAndConvertsRepliesAndFailures)
{
    {
        // The trace lives only inside its block, so a failed check within run is labelled with the
        // outcome that was being played.
        SCOPED_TRACE("good reply");
        EXPECT_EQ(run(Outcome::Good), GetParam().good);
    }
    {
        SCOPED_TRACE("reply body that does not read");
        EXPECT_EQ(run(Outcome::Unreadable), GetParam().unreadable);
    }
    {
        SCOPED_TRACE("host call failed");
        EXPECT_EQ(run(Outcome::Failed), GetParam().failed);
    }
}

// The names come from CaseName, and GoogleTest requires them to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(
    AllOperations, ProxyOperation, ::testing::ValuesIn(allCases()), CaseName());

} // namespace
