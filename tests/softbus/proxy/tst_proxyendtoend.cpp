#include "proxychannel.h"
#include "proxysinks.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

namespace {

using SoftBus::Business::KCommunicatorProxy;
using SoftBus::Export::CobLifeState;
using SoftBus::Protocol::writeToText;
using namespace SoftBus::Protocol;
using SoftBus::Protocol::Internal::CommunicationContent;

const Operation MsgEvent { 1, 6 };
const Operation DeviceEvent { 1, 3 };
const Operation ServiceEvent { 7, 4 };
const Operation OfflineNotice { 1, 13 };
const Operation FileTask { 5, 1 };
const Operation AppendAbility { 2, 5 };
// Keys are in the order the JSON writer puts them, which lets this text serve both as an event
// body and, behind "0:", as the expected entry.
const std::string Notice = R"({"count":2,"queue":"q"})";

// A listen request has no body, so its text ends in a space; the expected lists below rely on
// that.
std::vector<std::string> describe(const std::vector<ProxyChannel::Request>& requests)
{
    std::vector<std::string> texts;
    for (const ProxyChannel::Request& request : requests)
        texts.push_back(request.method + " " + writeToText(request.operation) + " " + request.body);
    return texts;
}

// Carries one message, whose action is the one the reconnect test passes to listenMsg.
std::string transferMessages()
{
    Msg msg;
    msg.from = { QStringLiteral("app"), QStringLiteral("user"), QStringLiteral("D"), QString() };
    msg.body = { QStringLiteral("CrossAccountTransFile"), 1, QStringLiteral("{}") };
    MsgList list;
    list.msgs = { msg };
    return writeToText(list);
}

// Accepts what was placed since the last forget(): sends get task ids from nextTask on.
std::vector<qint64> acceptAll(ProxyChannel& host, qint64 nextTask)
{
    std::vector<qint64> tasks;
    for (const ProxyChannel::Request& request : host.newRequests()) {
        if (request.method == "send") {
            host.acceptSend(request.requestId, nextTask);
            tasks.push_back(nextTask++);
        } else {
            host.acceptListen(request.requestId);
        }
    }
    // Done after the loop, so requests that were placed while replies were being delivered count
    // as seen too.
    host.forget();
    return tasks;
}

TEST(ProxyEndToEnd, TaskEventsReachTheSenderUntilDone)
{
    ProxyChannel host;
    Results events;
    const Operation operation { 3, 4 };
    // The envelope goes out with -1 because the task id is known only once the host accepts the
    // send.
    CommunicationContent content = ProxyChannel::envelope(-1, operation, R"({"a":1})");
    ASSERT_EQ(host.proxy().send(content, contentSink(events)), CobLifeState::Alive);
    const auto sent = host.newRequests();
    ASSERT_EQ(sent.size(), 1u);
    // Compares the raw text, so the transport must pass the envelope on unaltered.
    EXPECT_EQ(sent.front().content, writeToText(content));
    host.acceptSend(sent.front().requestId, 77);

    // Task 76 differs from the accepted 77 and must be ignored. The event marked done is still
    // delivered, and the one after it finds no callback, leaving two entries.
    host.emitTaskEvent(76, operation, "other task");
    host.emitTaskEvent(77, operation, "part 1");
    host.emitTaskEvent(77, operation, "part 2", 0, true);
    host.emitTaskEvent(77, operation, "after done");
    EXPECT_EQ(events,
        (Results { entry(0, ProxyChannel::envelope(77, operation, "part 1")),
            entry(0, ProxyChannel::envelope(77, operation, "part 2", 0, true)) }));
}

TEST(ProxyEndToEnd, ReconnectEndsTheOldSessionsRegistrationsKeepsWaitingCallsAndRegistersAgain)
{
    ProxyChannel host;
    KCommunicatorProxy& proxy = host.proxy();
    Results messages;
    Results notices;
    Results tasks;
    Results services;
    Results devices;
    Results pending;
    proxy.listenOfflineMsgNotice("q", listenSink<UnreadNumItem>(notices));
    proxy.listenFileTaskInfo("f", listenSink<KFileTaskInfo>(tasks));
    proxy.appendDeviceAbility({ QStringLiteral("CrossAccountTransFile"), 1 }, {});
    proxy.listenMsg("CrossAccountTransFile", listenSink<KMsg>(messages));
    proxy.listenDiscoverServiceSearch("svc", listenSink<DiscoverServiceInfoResult>(services));
    proxy.listenDeviceInfoChange(listenSink<NoticeStatus>(devices));
    const std::vector<qint64> before = acceptAll(host, 80);
    ASSERT_EQ(before.size(), 3u);
    const qint64 oldNoticeTask = before[0];

    host.emitTaskEvent(oldNoticeTask, OfflineNotice, Notice);
    host.emitListenEvent(MsgEvent, transferMessages());
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_EQ(messages.size(), 1u);

    proxy.getCurrentDeviceInfo(replySink<DeviceResponse<DeviceInfo>>(pending));
    const QString unanswered = host.newRequests().front().requestId;
    host.forget();

    LogCapture log;
    host.reconnect();
    EXPECT_EQ(log.texts(QStringLiteral("KCommunicatorProxy::reRegisterListen")),
        QStringList { QStringLiteral("re-register listen") });
    EXPECT_EQ(describe(host.newRequests()),
        (std::vector<std::string> {
            "send " + writeToText(OfflineNotice) + R"( {"action":"q"})",
            "send " + writeToText(FileTask) + R"( {"action":"f"})",
            "send " + writeToText(AppendAbility)
                + R"( {"action":"CrossAccountTransFile","version":1})",
            "listenMessage " + writeToText(DeviceEvent) + " ",
            "listenMessage " + writeToText(MsgEvent) + " ",
            "listenMessage " + writeToText(ServiceEvent) + " ",
        }));

    // The open registrations belonged to the session that is gone: each heard its end once.
    const int failed = SoftBus::Error::HostCallFailed;
    EXPECT_EQ(notices, (Results { "0:" + Notice, entry(failed, UnreadNumItem()) }));
    EXPECT_EQ(tasks, Results { entry(failed, KFileTaskInfo()) });
    notices.clear();
    tasks.clear();
    messages.clear();
    // A request still waiting for its reply keeps waiting: the host's channel answers it.
    host.acceptSend(unanswered, 99);
    host.emitTaskEvent(99, { 2, 8 }, R"({"code":0,"msg":"ok"})");
    // The old task and listener are forgotten.
    host.emitTaskEvent(oldNoticeTask, OfflineNotice, Notice);
    host.emitListenEvent(MsgEvent, transferMessages());
    EXPECT_EQ(pending.size(), 1u);
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(messages.empty());

    // Once the new registrations are accepted the same callbacks hear events again, once each.
    const std::vector<qint64> after = acceptAll(host, 90);
    ASSERT_EQ(after.size(), 3u);
    host.emitTaskEvent(after[0], OfflineNotice, Notice);
    host.emitTaskEvent(after[1], FileTask, "not a task");
    host.emitListenEvent(MsgEvent, transferMessages());
    host.emitListenEvent(DeviceEvent, R"({"devices":[]})");
    DiscoverServiceInfoResult found;
    found.name = QStringLiteral("svc");
    host.emitListenEvent(ServiceEvent, writeToText(found));
    EXPECT_EQ(notices, Results { "0:" + Notice });
    EXPECT_EQ(tasks, Results { entry(4, KFileTaskInfo()) });
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(devices.size(), 1u);
    EXPECT_EQ(services, Results { entry(0, found) });
}

TEST(ProxyInstance, IsMadeOnceOnFirstUseAndLogsItsTransport)
{
    // The capture must begin before the first instance() in the process, or the creation line is
    // missed. Two calls with one logged line show that the transport is made once.
    LogCapture log;
    KCommunicatorProxy* first = KCommunicatorProxy::instance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(KCommunicatorProxy::instance(), first);
    EXPECT_EQ(log.texts(QStringLiteral("vandrelbiz")),
        QStringList { QStringLiteral("create Business::KCommunicatorIpc") });
}

} // namespace
