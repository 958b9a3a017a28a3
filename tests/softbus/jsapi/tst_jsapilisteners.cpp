// Listen methods, the envelope operations that answer more than once, the answers given at
// once, and what happens once the handler is gone.

#include "jsapifixture.h"
#include "support/casename.h"
#include "support/processchannel.h"

namespace {

const QString kAcknowledged = QStringLiteral(R"({"code":0,"data":null,"success":true})");

// The message carries the action that the listen rows ask for. The last argument of emitListen
// comes back as channel_source 2 in the event, whose data is the single message and not the msgs
// list around it.
void emitMessage(KFakeSoftBus& bus)
{
    bus.emitListen(1, 6,
        QStringLiteral(
            R"({"msgs":[{"client_id":1,"msg_id":2,"from":{"app_id":"a","user_id":"u","device_id":"F"},)"
            R"("to":{"app_id":"a","user_id":"u","device_id":"T"},)"
            R"("body":{"action":"jsapi.msg","version":1,"content":"hi"}}]})"),
        0, 2);
}

void emitDeviceChange(KFakeSoftBus& bus)
{
    bus.emitListen(1, 3,
        QStringLiteral(
            R"({"devices":[{"identify_info":{"app_id":"a","user_id":"u","device_id":"C1"},)"
            R"("type":1,"update_keys":["name"]}]})"));
}

void emitService(KFakeSoftBus& bus)
{
    bus.emitListen(7, 4,
        QStringLiteral(R"({"name":"jsapi.service","ip":"192.0.2.9","port":7000,"device":%1,)"
                       R"("state":1,"id":3,"operation":4})")
            .arg(deviceText("S1")));
}

// The key currentOffet is spelled alike here and in the expected event data, so change both or
// neither.
const QString kFileTask = QStringLiteral(
    R"({"ip":"192.0.2.9","port":7000,"ownerId":"o","fileId":"f","taskId":5,"filePath":"/p",)"
    R"("fileSize":10,"currentOffet":4,"time":1,"taskType":1,"fileResult":0,"fileStatus":2,)"
    R"("msg":{"from":{},"to":{},"body":{}}})");
const QString kUnread = QStringLiteral(R"({"queue":"q","count":3})");

struct ListenCase
{
    const char* name;
    const char* method;
    QString arguments;
    const char* event;
    // Raises one soft-bus event for what was listened to.
    void (*trigger)(KFakeSoftBus& bus);
    // Matched with containsJson against the event's data member, so a row lists a telling part of
    // the payload and not the whole of it.
    QString data;
};

class ListenMethods : public JsApiFixture, public ::testing::WithParamInterface<ListenCase>
{ };

TEST_P(ListenMethods, AnswerAtOnceAndRaiseEachEventOncePerListen)
{
    const ListenCase& c = GetParam();
    call(c.method, c.arguments);
    // The same listen is repeated on purpose: both calls must be acknowledged, and both must later
    // receive the one event raised below.
    call(c.method, c.arguments);
    ASSERT_TRUE(waitForResults(2));
    EXPECT_EQ(compactText(m_results.at(0).result), kAcknowledged);
    EXPECT_EQ(compactText(m_results.at(1).result), kAcknowledged);

    // Lets everything the two listens queued run before the event is raised.
    settle();
    c.trigger(bus());
    ASSERT_TRUE(waitForEvents(2)) << "a page that listens twice hears every event twice";
    // Waiting stops at two events; this gives a third one time to arrive, so the exact count below
    // can catch it.
    settle();
    ASSERT_EQ(m_raised.size(), 2);
    // qAsConst keeps the range loop from detaching the shared list.
    for (const Raised& raised : qAsConst(m_raised)) {
        EXPECT_EQ(raised.name, QString::fromLatin1(c.event));
        EXPECT_TRUE(containsJson(raised.payload,
            jsonObject(QStringLiteral(R"({"code":0,"success":true,"data":%1})").arg(c.data))))
            << compactText(raised.payload).toStdString();
    }
    EXPECT_EQ(m_results.size(), 2) << "events are no answers";
}

// The first three rows are fed by listen events. The file task and unread rows are fed by an
// answer to the request that the listen itself sent, with done false so that the request stays
// open. They answer the first send and nothing else, yet two events are expected, so one answer
// has to reach both listens.
const ListenCase kListenCases[] = {
    { "Msg", "listenMsg", QStringLiteral(R"({"action":"jsapi.msg"})"), "event.softbus.msg",
        emitMessage,
        QStringLiteral(
            R"({"msg_id":2,"body":{"action":"jsapi.msg","content":"hi"},"channel_source":2})") },
    { "DeviceInfoChange", "listenDeviceInfoChange", QStringLiteral("{}"),
        "event.softbus.deviceInfoChange", emitDeviceChange,
        QStringLiteral(
            R"({"devices":[{"identify_info":{"device_id":"C1"},"type":1,"update_keys":["name"]}]})") },
    { "DiscoverService", "listenDiscoverServiceSearch",
        QStringLiteral(R"({"serviceName":"jsapi.service"})"), "event.softbus.discoverService",
        emitService,
        QStringLiteral(
            R"({"name":"jsapi.service","device":{"identify_info":{"device_id":"S1"}},"id":3,"operation":4})") },
    { "FileTaskInfo", "listenFileTaskInfo", QStringLiteral(R"({"action":"jsapi.filetask"})"),
        "event.softbus.fileTaskInfo",
        [](KFakeSoftBus& bus) { answerSend(bus, false, 5, 1, kFileTask, 0, false); },
        QStringLiteral(R"({"ownerId":"o","taskId":5,"currentOffet":4,"fileStatus":2})") },
    { "OfflineMsgNotice", "listenOfflineMsgNotice", QStringLiteral(R"({"action":"jsapi.unread"})"),
        "event.softbus.offlineMsgNotice",
        [](KFakeSoftBus& bus) { answerSend(bus, false, 1, 13, kUnread, 0, false); }, kUnread },
};

INSTANTIATE_TEST_SUITE_P(JsApi, ListenMethods, ::testing::ValuesIn(kListenCases), CaseName());

using OnlineChange = JsApiFixture;

// The process's proxy starts offline and no other test of this process answers the online
// query; the test leaves it offline again.
TEST_F(OnlineChange, RaisesTheNewStateOnEachChange)
{
    call("listenCurrentDeviceOnlineChange", QStringLiteral("{}"));
    ASSERT_TRUE(waitForResults(1));
    EXPECT_EQ(compactText(m_results.first().result), kAcknowledged);

    // Going online first and offline second makes both rounds a real change from the state before.
    for (const bool online : { true, false }) {
        settle();
        // The device list is empty because its content does not matter here: the notice leads to
        // an online query on (2, 9), and the answer to that query carries the state.
        bus().emitListen(1, 3, QStringLiteral(R"({"devices":[]})"));
        // The newest query is this handler's: it was the last to listen.
        answerLatest(2, 9,
            online ? QStringLiteral(R"({"online":true})") : QStringLiteral(R"({"online":false})"));
        // m_raised is not cleared between rounds, so the second round waits for a total of two.
        ASSERT_TRUE(waitForEvents(online ? 1 : 2));
        EXPECT_EQ(m_raised.last().name, QStringLiteral("event.softbus.currentDeviceOnlineChange"));
        // The event's data is the bare boolean, not an object with an online member.
        EXPECT_EQ(m_raised.last().payload.value(QStringLiteral("data")), QJsonValue(online));
    }
}

using RepeatedAnswers = JsApiFixture;

TEST_F(RepeatedAnswers, SendPublishesEveryEnvelopeOnTheSameContext)
{
    const QString arguments = QStringLiteral(
        R"({"content":{"taskId":"","operation":{"type":3,"ability":1},"body":"{}"}})");
    call("send", arguments);
    // With done false the request stays open, so the second answer goes to the same task id; done
    // true then ends it. The bodies are not JSON, which shows that the envelope's body is passed
    // along as plain text.
    answerLatest(3, 1, QStringLiteral("first"), 0, false);
    answerLatest(3, 1, QStringLiteral("second"), 0, true);
    ASSERT_TRUE(waitForResults(2));
    settle();
    ASSERT_EQ(m_results.size(), 2);
    // The page sent an empty taskId, so the id in the published data must be the one the send was
    // given, turned into text.
    const QString taskId = QString::number(bus().sends(3, 1).constLast().taskId);
    const char* bodies[] = { "first", "second" };
    for (int i = 0; i < 2; ++i) {
        const Published& published = m_results.at(i);
        EXPECT_EQ(published.method, QStringLiteral("send"));
        EXPECT_EQ(published.arguments, arguments) << "published on the call's own context";
        const QJsonObject data = published.result.value(QStringLiteral("data")).toObject();
        EXPECT_EQ(data.value(QStringLiteral("taskId")), QJsonValue(taskId)) << "decimal text";
        EXPECT_EQ(data.value(QStringLiteral("body")).toString(), QLatin1String(bodies[i]));
        EXPECT_EQ(published.result.value(QStringLiteral("code")).toInt(), 0);
    }
}

TEST_F(RepeatedAnswers, ListenMessagePublishesEveryEventOnTheSameContext)
{
    const QString arguments = QStringLiteral(R"({"operation":{"type":11,"ability":2}})");
    call("listenMessage", arguments);
    settle();
    // Unlike the other listen methods this one sends no acknowledgement; settling first gives a
    // stray one the chance to show.
    EXPECT_TRUE(m_results.isEmpty()) << "no answer before the first event";
    bus().emitListen(11, 2, QStringLiteral("one"));
    // The last argument is the event's code. With 6 the page gets a failure whose data is an
    // envelope of default values: the text "two" is dropped, the operation is 0 and 0, and the
    // taskId is "-1".
    bus().emitListen(11, 2, QStringLiteral("two"), 6);
    ASSERT_TRUE(waitForResults(2));
    settle();
    ASSERT_EQ(m_results.size(), 2);
    EXPECT_EQ(m_results.at(0).arguments, arguments);
    EXPECT_EQ(m_results.at(1).arguments, arguments);
    const QJsonObject first = m_results.at(0).result;
    EXPECT_EQ(first.value(QStringLiteral("code")).toInt(), 0);
    EXPECT_EQ(
        first.value(QStringLiteral("data")).toObject().value(QStringLiteral("body")).toString(),
        QStringLiteral("one"));
    // A listen event belongs to no task, so a successful one carries -1 as well, again as text.
    EXPECT_EQ(first.value(QStringLiteral("data")).toObject().value(QStringLiteral("taskId")),
        QJsonValue(QStringLiteral("-1")));
    EXPECT_EQ(compactText(m_results.at(1).result),
        QStringLiteral(
            R"({"code":6,"data":{"body":"","channelType":0,"done":false,"operation":{"ability":0,"type":0},"taskId":"-1"},"success":false})"));
}

TEST_F(RepeatedAnswers, ListenMessageWithoutAbilityListensOnAbilityZero)
{
    // Only the ability may be left out. An operation without a type is refused with code 3, as is
    // an ability given as text.
    call("listenMessage", QStringLiteral(R"({"operation":{"type":12}})"));
    settle();
    bus().emitListen(12, 0, QStringLiteral("zero"));
    ASSERT_TRUE(waitForResults(1));
    EXPECT_EQ(m_results.first()
                  .result.value(QStringLiteral("data"))
                  .toObject()
                  .value(QStringLiteral("body"))
                  .toString(),
        QStringLiteral("zero"));
}

// Methods whose answer does not wait for the service.
struct ImmediateCase
{
    const char* name;
    const char* method;
    QString arguments;
    int type;
    int ability;
    // Read only when the call goes through; rows with callsRefused set leave it empty.
    QString requestBody;
    bool callsRefused;
};

class ImmediateAnswers : public JsApiFixture, public ::testing::WithParamInterface<ImmediateCase>
{ };

TEST_P(ImmediateAnswers, AcknowledgeWhateverTheProxyReturned)
{
    const ImmediateCase& c = GetParam();
    // Refusal covers just the call itself and is lifted before the wait. The page must still get
    // the plain acknowledgement, so success here does not mean that the request was placed.
    processChannel().setRefuseCalls(c.callsRefused);
    call(c.method, c.arguments);
    processChannel().setRefuseCalls(false);
    ASSERT_TRUE(waitForResults(1));
    settle();
    ASSERT_EQ(m_results.size(), 1);
    EXPECT_EQ(compactText(m_results.first().result), kAcknowledged);
    const QList<KFakeSoftBus::Request> sends = bus().sends(c.type, c.ability);
    if (c.callsRefused) {
        EXPECT_TRUE(sends.isEmpty());
    } else {
        ASSERT_EQ(sends.size(), 1);
        // Compared as exact text, not with containsJson, so an added key or a different key order
        // in the request would fail the test.
        EXPECT_EQ(sends.first().body, c.requestBody);
    }
}

const QString kOwner = QStringLiteral(R"({"ownerId":"owner-7"})");

// Resume, pause and cancel send the same body on type 5 and differ in the ability alone: 3, 4 and
// 5. A mix-up of two methods would therefore show as a missing send.
const ImmediateCase kImmediateCases[] = {
    { "Resume", "resumeTaskByOwnerId", kOwner, 5, 3, kOwner, false },
    { "Pause", "pauseTaskByOwnerId", kOwner, 5, 4, kOwner, false },
    { "Cancel", "cancelTaskByOwnerId", kOwner, 5, 5, kOwner, false },
    { "CancelNotPlaced", "cancelTaskByOwnerId", kOwner, 5, 5, QString(), true },
    { "FileTaskListenNotPlaced", "listenFileTaskInfo",
        QStringLiteral(R"({"action":"jsapi.unplaced"})"), 5, 1, QString(), true },
};

INSTANTIATE_TEST_SUITE_P(JsApi, ImmediateAnswers, ::testing::ValuesIn(kImmediateCases), CaseName());

// Once the handler is destroyed nothing reaches the page any more: answers still queued are
// dropped, and the next reply or event finds a registration that answers Dead.
struct GoneCase
{
    const char* name;
    const char* method;
    QString arguments;
    void (*trigger)(KFakeSoftBus& bus);
};

class HandlerGone : public JsApiFixture, public ::testing::WithParamInterface<GoneCase>
{ };

TEST_P(HandlerGone, LaterRepliesAndEventsRaiseNothing)
{
    const GoneCase& c = GetParam();
    call(c.method, c.arguments);
    // The handler goes before any event has been processed, so an answer queued by the call is
    // still waiting at this point. Settling before the reset would deliver it and defeat the
    // QueuedRefusal row.
    m_handler.reset();
    settle();
    // The trigger comes after a settle, so what was queued and what arrives later are tried one
    // after the other.
    c.trigger(bus());
    settle();
    EXPECT_TRUE(m_results.isEmpty());
    EXPECT_TRUE(m_raised.isEmpty());
}

// QueuedRefusal needs no trigger: a getDeviceInfo call without a device is refused with code 3,
// and that queued refusal is what must be dropped. In the rows that use answerSend, its ASSERT
// also confirms that the call had sent a request. Several of them answer with done false, which
// leaves the request open as an ongoing listen would.
const GoneCase kGoneCases[] = {
    { "Reply", "getCurrentDeviceInfo", QStringLiteral("{}"),
        [](KFakeSoftBus& bus) {
            answerSend(bus, true, 2, 8, QStringLiteral(R"({"code":0,"msg":"ok"})"));
        } },
    { "QueuedRefusal", "getDeviceInfo", QStringLiteral("{}"),
        [](KFakeSoftBus&) {
        } },
    { "Msg", "listenMsg", QStringLiteral(R"({"action":"jsapi.msg"})"), emitMessage },
    { "DeviceInfoChange", "listenDeviceInfoChange", QStringLiteral("{}"), emitDeviceChange },
    { "DiscoverService", "listenDiscoverServiceSearch",
        QStringLiteral(R"({"serviceName":"jsapi.service"})"), emitService },
    { "FileTaskInfo", "listenFileTaskInfo", QStringLiteral(R"({"action":"jsapi.gone"})"),
        [](KFakeSoftBus& bus) {
            answerSend(bus, true, 5, 1, kFileTask, 0, false);
        } },
    { "OfflineMsgNotice", "listenOfflineMsgNotice", QStringLiteral(R"({"action":"jsapi.gone"})"),
        [](KFakeSoftBus& bus) {
            answerSend(bus, true, 1, 13, kUnread, 0, false);
        } },
    { "SendEnvelope", "send",
        QStringLiteral(R"({"content":{"operation":{"type":3,"ability":1},"body":""}})"),
        [](KFakeSoftBus& bus) {
            answerSend(bus, true, 3, 1, QStringLiteral("late"), 0, false);
        } },
    { "ListenMessage", "listenMessage", QStringLiteral(R"({"operation":{"type":13,"ability":1}})"),
        [](KFakeSoftBus& bus) {
            bus.emitListen(13, 1, QStringLiteral("late"));
        } },
};

INSTANTIATE_TEST_SUITE_P(JsApi, HandlerGone, ::testing::ValuesIn(kGoneCases), CaseName());

} // namespace
