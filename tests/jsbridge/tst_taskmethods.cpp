/*
 * Calls the page methods of the JS handle with JSON arguments and checks what comes of them: the
 * reply, the messages on a fake soft bus, the signals and the log lines. A call runs from call()
 * through the handle to the transfer manager, which puts the message on the bus. TaskMethods
 * creates that manager for each of its tests, WithoutManager checks the same methods with none,
 * and the window, host and retry tests do without it. A file is sent only to the device that its
 * task was requested from, so the tests that expect a file to go out first call askedBefore().
 */
#include "core/kcrossaccounttransfermgr.h"
#include "jsbridge/kcrossaccountjshandle.h"
#include "support/casename.h"
#include "support/logcapture.h"
#include "support/processchannel.h"
#include "zavlite/webview/kxwebviewjscontext.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

QJsonObject parsed(const QString& text)
{
    // Text that is not a JSON object gives an empty object instead of an error, so a malformed
    // message shows up in the tests as missing values.
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A device in its soft-bus form, as the pages hand it over.
QJsonObject device(const QString& id)
{
    // The task methods read this object into a device and refuse it when a field has the wrong
    // type, so the types here matter even where the values do not.
    QJsonObject d = parsed(QStringLiteral(
        R"({"identify_info":{"app_id":"a","user_id":"u","device_id":"","device_name":"PC"},
        "ability_info":[],"client_info":{"version":"1","channel":"c","type":"pc"},
        "additional_info":{},"ext":"","os_info":{"type":"linux"},
        "net_info":{"type":"lan","ip":"192.0.2.7","ports":[7000]},
        "status":1,"register_time":1,"last_modified_time":2})"));
    // The nested object is a copy: it is changed and then inserted back, or the id would stay
    // empty.
    QJsonObject identity = d.value(QStringLiteral("identify_info")).toObject();
    identity.insert(QStringLiteral("device_id"), id);
    d.insert(QStringLiteral("identify_info"), identity);
    return d;
}

using Method = void (KCrossAccountJsHandle::*)(KxWebViewJSContext&);

// Calls a page method the way the kit does: a context with the arguments as the page sent them.
QJsonObject call(KCrossAccountJsHandle& handle, Method method, const QJsonObject& args)
{
    // The arguments travel as JSON text. A value that is Undefined has no place in a QJsonObject,
    // so the method sees that key as missing.
    KxWebViewJSContext context(QStringLiteral("crossaccount"), QStringLiteral("m"), compact(args));
    (handle.*method)(context);
    // Read as soon as the method returns, so a reply given later would not be seen. A method that
    // sets no result leaves an empty object.
    return context.result();
}

class TaskMethods : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The methods answer false without a manager, so it has to exist before the first call.
        // What it puts on the bus while starting is cleared, so that the tests count only their
        // own traffic.
        m_manager = std::make_unique<KCrossAccountTransferMgr>();
        QCoreApplication::processEvents();
        m_bus.clear();
    }

    // The transfer messages sent so far, each as its content object.
    QList<QJsonObject> messages() const
    {
        // The message sits as JSON text in body.content of the bus request, so it is parsed a
        // second time.
        QList<QJsonObject> result;
        for (const auto& request : m_bus.sends(1, 4)) {
            result.append(parsed(parsed(request.body)
                                     .value(QStringLiteral("body"))
                                     .toObject()
                                     .value(QStringLiteral("content"))
                                     .toString()));
        }
        return result;
    }

    // This computer's request for taskId went to deviceId; its message is not counted.
    void askedBefore(const QString& taskId, const QString& deviceId)
    {
        // The device id is enough here: it is what a later send is compared with.
        SoftBus::Protocol::DeviceInfo target;
        target.identify_info.device_id = deviceId;
        m_manager->requestTransFileToNearfieldDevice(target, taskId, QStringLiteral("a.docx"));
        // Without this the request would be counted along with the send, and the checks for
        // exactly one message would fail.
        m_bus.clear();
    }

    // A reference to a bus that the fixture does not own, so traffic of an earlier test may still
    // be in it; hence the clear() in SetUp().
    KFakeSoftBus& m_bus = processSoftBus();
    // The manager goes with the fixture. WithoutManager relies on that, as it requires that no
    // instance is left.
    std::unique_ptr<KCrossAccountTransferMgr> m_manager;
    // No page object and no owner widget are passed: these tests read replies, signals and the
    // bus, not page events.
    KCrossAccountJsHandle m_handle { nullptr, nullptr, nullptr };
};

TEST_F(TaskMethods, RequestAnswersANewTaskIdPingsTheDeviceAndTellsThePanel)
{
    // Spy and log capture have to exist before the call, as the signal and the log line come while
    // it runs.
    QSignalSpy taskForFile(&m_handle, &KCrossAccountJsHandle::sigSetSearchDeviceTaskId);
    LogCapture log;
    // The %2 in the name is there on purpose. If the log line were built by chained arg() calls,
    // the second one would put the task id inside the file name; the line checked below has the
    // name unchanged.
    const QJsonObject reply = call(m_handle, &KCrossAccountJsHandle::requestTransFileToOther,
        { { QStringLiteral("fileName"), QStringLiteral("a%2.docx") },
            { QStringLiteral("fileId"), QStringLiteral("F1") },
            { QStringLiteral("deviceInfo"), device(QStringLiteral("D1")) } });

    EXPECT_TRUE(reply.value(QStringLiteral("result")).toBool());
    const QString taskId = reply.value(QStringLiteral("taskId")).toString();
    // toULongLong() gives 0 for text that is no number, so this checks both that the id is decimal
    // and that it is not zero.
    EXPECT_GT(taskId.toULongLong(), 0u);
    ASSERT_EQ(taskForFile.size(), 1);
    EXPECT_EQ(taskForFile.first().value(0).toString(), taskId);
    EXPECT_EQ(taskForFile.first().value(1).toString(), QStringLiteral("F1"));
    // The ping is never answered in this test, so only the ping is checked, not the request that
    // follows an answer.
    EXPECT_EQ(m_bus.sends(5, 0).size(), 1) << "the device is pinged before it is asked";
    // contains() compares whole lines, so the text has to match from start to end.
    EXPECT_TRUE(log.texts().contains(
        QStringLiteral("KCrossAccountJsHandle::requestTransFileToOther: fileName:a%2.docx taskId:")
        + taskId));
}

TEST_F(TaskMethods, RequestWithoutArgumentsStillAnswersATaskId)
{
    // Neither a file nor a device is named, and the reply is still positive: it says that a task
    // was opened, not that a device was reached.
    const QJsonObject reply
        = call(m_handle, &KCrossAccountJsHandle::requestTransFileToOther, QJsonObject());
    EXPECT_TRUE(reply.value(QStringLiteral("result")).toBool());
    EXPECT_FALSE(reply.value(QStringLiteral("taskId")).toString().isEmpty());
}

TEST_F(TaskMethods, TwoRequestsOfOnePageGetDifferentIds)
{
    // Both calls have the same empty arguments and follow each other at once, so an id made from
    // the arguments alone would repeat.
    const QString first = call(m_handle, &KCrossAccountJsHandle::requestTransFileToOther, {})
                              .value(QStringLiteral("taskId"))
                              .toString();
    const QString second = call(m_handle, &KCrossAccountJsHandle::requestTransFileToOther, {})
                               .value(QStringLiteral("taskId"))
                               .toString();
    EXPECT_NE(first, second);
}

TEST_F(TaskMethods, SendCarriesTheFileDescription)
{
    // Records D1 as the device of task 42; without this step the send below would be refused.
    askedBefore(QStringLiteral("42"), QStringLiteral("D1"));
    LogCapture log;
    const QJsonObject reply = call(m_handle, &KCrossAccountJsHandle::sendTransFileToOthers,
        { { QStringLiteral("taskId"), QStringLiteral("42") },
            { QStringLiteral("cid"), QStringLiteral("C9") },
            { QStringLiteral("fileId"), QStringLiteral("F1") },
            { QStringLiteral("fileName"), QStringLiteral("a.docx") },
            { QStringLiteral("fileSize"), 12345 },
            { QStringLiteral("deviceInfo"), device(QStringLiteral("D1")) } });
    EXPECT_TRUE(reply.value(QStringLiteral("result")).toBool());
    ASSERT_EQ(messages().size(), 1);
    const QJsonObject message = messages().first();
    EXPECT_EQ(message.value(QStringLiteral("cmd")).toString(), QStringLiteral("send_transFile"));
    EXPECT_EQ(message.value(QStringLiteral("taskId")).toString(), QStringLiteral("42"));
    // The message uses short keys: the page's fileId, fileName and fileSize arrive as fid, fname
    // and fsize.
    const QJsonObject data = message.value(QStringLiteral("data")).toObject();
    EXPECT_EQ(data.value(QStringLiteral("cid")).toString(), QStringLiteral("C9"));
    EXPECT_EQ(data.value(QStringLiteral("fid")).toString(), QStringLiteral("F1"));
    EXPECT_EQ(data.value(QStringLiteral("fname")).toString(), QStringLiteral("a.docx"));
    EXPECT_EQ(data.value(QStringLiteral("fsize")).toDouble(), 12345);
    EXPECT_TRUE(log.texts().contains(QStringLiteral(
        "KCrossAccountJsHandle::sendTransFileToOthers: taskId:42 deviceId:D1 fileId:F1 "
        "fileName:a.docx fileSize:12345")));
    // The cid must not appear in the log. C9 is part of no other argument, so a match points to
    // the cid itself.
    for (const QString& line : log.texts())
        EXPECT_FALSE(line.contains(QStringLiteral("C9"))) << line.toStdString();
}

// The page names the device; the share still goes only where the request went.
TEST_F(TaskMethods, SendToAnotherDeviceThanTheRequestsSendsNothing)
{
    askedBefore(QStringLiteral("42"), QStringLiteral("D1"));
    LogCapture log;
    // D2 is a complete device, so the refusal comes from the mismatch with D1 and not from the way
    // the device reads.
    const QJsonObject reply = call(m_handle, &KCrossAccountJsHandle::sendTransFileToOthers,
        { { QStringLiteral("taskId"), QStringLiteral("42") },
            { QStringLiteral("cid"), QStringLiteral("C9") },
            { QStringLiteral("deviceInfo"), device(QStringLiteral("D2")) } });
    EXPECT_FALSE(reply.value(QStringLiteral("result")).toBool());
    EXPECT_TRUE(messages().isEmpty());
    // The line carries the manager's name: the devices are compared there, after the handle has
    // passed the call on.
    EXPECT_TRUE(log.texts().contains(
        QStringLiteral("KCrossAccountTransferMgr::sendTransFileToNearfieldDevice: taskId:42 "
                       "deviceId:D2 the request did not go to this device, nothing sent")));
}

struct SizeCase
{
    const char* name;
    // The fileSize as the page gives it; Undefined leaves it out of the call.
    QJsonValue given;
    // The fsize expected in the message.
    double sent;
};

class FileSizes : public TaskMethods, public ::testing::WithParamInterface<SizeCase>
{ };

TEST_P(FileSizes, SizeThatIsNoIntegerTravelsAsZero)
{
    // The call below gives no taskId, so the task has an empty id; the earlier request must be
    // recorded under that same id or nothing would be sent.
    askedBefore(QString(), QStringLiteral("D1"));
    call(m_handle, &KCrossAccountJsHandle::sendTransFileToOthers,
        { { QStringLiteral("fileSize"), GetParam().given },
            { QStringLiteral("deviceInfo"), device(QStringLiteral("D1")) } });
    ASSERT_EQ(messages().size(), 1);
    EXPECT_EQ(messages()
                  .first()
                  .value(QStringLiteral("data"))
                  .toObject()
                  .value(QStringLiteral("fsize"))
                  .toDouble(),
        GetParam().sent);
}

// 1.5 is not cut to 1, and 1e300 is far beyond any 64-bit integer, so both travel as 0. 4294967297
// is 2^32 + 1: it has to arrive whole, while a step through 32 bits would leave 1.
INSTANTIATE_TEST_SUITE_P(Sizes, FileSizes,
    ::testing::Values(SizeCase { "Missing", QJsonValue(QJsonValue::Undefined), 0 },
        SizeCase { "Fraction", 1.5, 0 }, SizeCase { "Huge", 1e300, 0 },
        SizeCase { "Text", QStringLiteral("abc"), 0 },
        SizeCase { "DecimalText", QStringLiteral("77"), 77 }, SizeCase { "Boolean", true, 0 },
        SizeCase { "Large", 4294967297.0, 4294967297.0 }),
    CaseName());

TEST_F(TaskMethods, CancelSendsTheCancellation)
{
    LogCapture log;
    // No askedBefore() here: unlike a send, a cancellation goes out without a recorded request.
    const QJsonObject reply = call(m_handle, &KCrossAccountJsHandle::cancelsTransFileToOthers,
        { { QStringLiteral("taskId"), QStringLiteral("42") },
            { QStringLiteral("deviceInfo"), device(QStringLiteral("D1")) } });
    EXPECT_TRUE(reply.value(QStringLiteral("result")).toBool());
    ASSERT_EQ(messages().size(), 1);
    EXPECT_EQ(messages().first().value(QStringLiteral("cmd")).toString(),
        QStringLiteral("cancel_transFile"));
    EXPECT_TRUE(log.texts().contains(
        QStringLiteral("KCrossAccountJsHandle::cancelsTransFileToOthers: taskId:42")));
}

// One way to answer a request. The same cases run through both tests below, once with a readable
// device and once with one that is refused.
struct ReplyCase
{
    const char* name;
    Method method;
    // The cmd expected in the message.
    const char* word;
    const char* logLine;
    // Whether the call also emits sigSetIgnoreTaskId for the task.
    bool ignoresTask;
    int reason = 3; // given by the page
    // Finish and Receive keep both defaults, so the page gives them reason 3 and the message must
    // still say 0 or nothing; only a reject passes its reason on.
    int carried = 0; // in the message
};

class TaskReplies : public TaskMethods, public ::testing::WithParamInterface<ReplyCase>
{ };

TEST_P(TaskReplies, ReplySendsItsWordToTheDevice)
{
    QSignalSpy ignored(&m_handle, &KCrossAccountJsHandle::sigSetIgnoreTaskId);
    LogCapture log;
    const QJsonObject reply = call(m_handle, GetParam().method,
        { { QStringLiteral("taskId"), QStringLiteral("42") },
            { QStringLiteral("reason"), GetParam().reason },
            { QStringLiteral("deviceInfo"), device(QStringLiteral("D1")) } });
    EXPECT_TRUE(reply.value(QStringLiteral("result")).toBool());
    ASSERT_EQ(messages().size(), 1);
    const QJsonObject message = messages().first();
    EXPECT_EQ(message.value(QStringLiteral("cmd")).toString(), QLatin1String(GetParam().word));
    EXPECT_EQ(message.value(QStringLiteral("taskId")).toString(), QStringLiteral("42"));
    // toInt() gives 0 for a missing reason too, so 0 stands for "no reason" in either form.
    const int reason
        = message.value(QStringLiteral("data")).toObject().value(QStringLiteral("reason")).toInt();
    EXPECT_EQ(reason, GetParam().carried);
    // The targets stand in the outer request, next to body, so they are read from the raw bus
    // request and not through messages().
    const auto targets
        = parsed(m_bus.sends(1, 4).first().body).value(QStringLiteral("targets")).toArray();
    ASSERT_EQ(targets.size(), 1);
    EXPECT_EQ(targets.first()
                  .toObject()
                  .value(QStringLiteral("identify_info"))
                  .toObject()
                  .value(QStringLiteral("device_id"))
                  .toString(),
        QStringLiteral("D1"));
    // For Reject with reason 3 the signal comes once and carries "42"; with reason 2 the same
    // method sends the same kind of message but emits nothing.
    EXPECT_EQ(ignored.size(), GetParam().ignoresTask ? 1 : 0);
    if (GetParam().ignoresTask) {
        EXPECT_EQ(ignored.first().value(0).toString(), QStringLiteral("42"));
    }
    EXPECT_TRUE(log.texts().contains(QLatin1String(GetParam().logLine)));
}

TEST_P(TaskReplies, ReplyToADeviceThatDoesNotReadSendsNothing)
{
    QSignalSpy ignored(&m_handle, &KCrossAccountJsHandle::sigSetIgnoreTaskId);
    LogCapture log;
    QJsonObject broken = device(QStringLiteral("D1"));
    // The status is a number in a readable device; as text it makes the whole device fail to load.
    broken.insert(QStringLiteral("status"), QStringLiteral("online"));
    const QJsonObject reply = call(m_handle, GetParam().method,
        { { QStringLiteral("taskId"), QStringLiteral("42") },
            { QStringLiteral("deviceInfo"), broken } });
    EXPECT_FALSE(reply.value(QStringLiteral("result")).toBool());
    EXPECT_TRUE(messages().isEmpty());
    // The refusal comes before any effect: Reject does not mark the task as ignored when the
    // message could not go out.
    EXPECT_EQ(ignored.size(), 0);
    // Exactly one line, so the method stops at the device. Only the ending is compared, because
    // the start names the method, which differs from case to case.
    ASSERT_EQ(log.texts().size(), 1);
    EXPECT_TRUE(log.texts().first().endsWith(QStringLiteral(": deviceInfo loadQString error")));
}

INSTANTIATE_TEST_SUITE_P(Replies, TaskReplies,
    ::testing::Values(ReplyCase { "Finish", &KCrossAccountJsHandle::finishTask, "finish_transFile",
                          "KCrossAccountJsHandle::finishTask: taskId:42", false },
        ReplyCase { "Receive", &KCrossAccountJsHandle::receiveTask, "agree_transFile",
            "KCrossAccountJsHandle::receiveTask: taskId:42", false },
        ReplyCase { "Reject", &KCrossAccountJsHandle::rejectTask, "reject_transFile",
            "KCrossAccountJsHandle::rejectTask: taskId:42 reason:3", true, 3, 3 },
        // The receiver may still retry the fetch: the sender's file or withdrawal must still
        // reach its card.
        ReplyCase { "RejectAfterAFailedFetch", &KCrossAccountJsHandle::rejectTask,
            "reject_transFile", "KCrossAccountJsHandle::rejectTask: taskId:42 reason:2", false, 2,
            2 }),
    CaseName());

// One page method that depends on the manager, with the name it writes in front of its log line.
struct NoManagerCase
{
    const char* name;
    Method method;
    const char* tag;
};

// Deliberately creates no manager; the handle is the same as in TaskMethods.
class WithoutManager : public ::testing::TestWithParam<NoManagerCase>
{
protected:
    KFakeSoftBus& m_bus = processSoftBus();
    KCrossAccountJsHandle m_handle { nullptr, nullptr, nullptr };
};

TEST_P(WithoutManager, MethodAnswersFalseAndSendsNothing)
{
    // A manager left over from another test would make all checks below meaningless, so the test
    // stops here if there is one.
    ASSERT_EQ(KCrossAccountTransferMgr::instance(), nullptr);
    // There is no SetUp() in this fixture, so the shared bus is cleared here.
    m_bus.clear();
    QSignalSpy taskForFile(&m_handle, &KCrossAccountJsHandle::sigSetSearchDeviceTaskId);
    QSignalSpy ignored(&m_handle, &KCrossAccountJsHandle::sigSetIgnoreTaskId);
    LogCapture log;
    const QJsonObject reply = call(m_handle, GetParam().method,
        { { QStringLiteral("taskId"), QStringLiteral("42") },
            { QStringLiteral("deviceInfo"), device(QStringLiteral("D1")) } });
    EXPECT_FALSE(reply.value(QStringLiteral("result")).toBool());
    // Without a task there must be no id either, or the page could wait for a task that never
    // began. For the other methods the key is absent anyway.
    EXPECT_FALSE(reply.contains(QStringLiteral("taskId")));
    // This looks at all bus requests, pings included, and not only at transfer messages.
    EXPECT_TRUE(m_bus.requests().isEmpty());
    EXPECT_EQ(taskForFile.size() + ignored.size(), 0);
    // The whole log is compared: one line with the reason and nothing after it.
    EXPECT_EQ(log.texts(),
        QStringList {
            QLatin1String(GetParam().tag) + QStringLiteral(": crossAccountTransferMgr is null") });
}

INSTANTIATE_TEST_SUITE_P(Methods, WithoutManager,
    ::testing::Values(NoManagerCase { "Request", &KCrossAccountJsHandle::requestTransFileToOther,
                          "KCrossAccountJsHandle::requestTransFileToOther" },
        NoManagerCase { "Send", &KCrossAccountJsHandle::sendTransFileToOthers,
            "KCrossAccountJsHandle::sendTransFileToOthers" },
        NoManagerCase { "Cancel", &KCrossAccountJsHandle::cancelsTransFileToOthers,
            "KCrossAccountJsHandle::cancelsTransFileToOthers" },
        NoManagerCase {
            "Finish", &KCrossAccountJsHandle::finishTask, "KCrossAccountJsHandle::finishTask" },
        NoManagerCase {
            "Receive", &KCrossAccountJsHandle::receiveTask, "KCrossAccountJsHandle::receiveTask" },
        NoManagerCase {
            "Reject", &KCrossAccountJsHandle::rejectTask, "KCrossAccountJsHandle::rejectTask" }),
    CaseName());

TEST(PageControl, InternalHostsDropEmptyPartsAndEmptyTextIsRefused)
{
    KCrossAccountJsHandle handle(nullptr, nullptr, nullptr);
    QSignalSpy hosts(&handle, &KCrossAccountJsHandle::sigSetInternalHosts);
    // The text splits at its commas into five parts, three of them empty: at the start, in the
    // middle and at the end. Two hosts remain.
    EXPECT_TRUE(call(handle, &KCrossAccountJsHandle::setInternalHosts,
        { { QStringLiteral("hosts"), QStringLiteral(",a.example,,b.example,") } })
                    .value(QStringLiteral("result"))
                    .toBool());
    ASSERT_EQ(hosts.size(), 1);
    // The signal carries a set, so the order of the hosts does not count. The parentheses keep the
    // comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(hosts.first().value(0).value<QSet<QString>>(),
        (QSet<QString> { QStringLiteral("a.example"), QStringLiteral("b.example") }));

    // Capturing starts only now, so lines of the successful call above cannot get into the
    // comparison.
    LogCapture log;
    EXPECT_FALSE(call(handle, &KCrossAccountJsHandle::setInternalHosts, {})
                     .value(QStringLiteral("result"))
                     .toBool());
    // Still the one signal of the first call: a refused text leaves the hosts set before as they
    // are.
    EXPECT_EQ(hosts.size(), 1);
    EXPECT_EQ(log.texts(),
        QStringList { QStringLiteral("KCrossAccountJsHandle::setInternalHosts: hosts is empty") });
}

struct CloseCase
{
    const char* name;
    const char* taskIdList;
    // How many signals are expected for the whole list, not for each task in it.
    int ignoreSignals;
};

class CloseWebView : public ::testing::TestWithParam<CloseCase>
{ };

TEST_P(CloseWebView, ClosesTheOwnersWindowAndPassesTheTasksToIgnoreUnchanged)
{
    // Declared before the handle and so destroyed after it. The owner is a child of the window and
    // is deleted with it.
    QWidget window;
    auto* owner = new QWidget(&window);
    // The window has to be visible first, or the check that it is closed would pass without any
    // close.
    window.show();
    KCrossAccountJsHandle handle(nullptr, nullptr, owner);
    QSignalSpy ignored(&handle, &KCrossAccountJsHandle::sigSetIgnoreTaskId);
    call(handle, &KCrossAccountJsHandle::closeWebView,
        { { QStringLiteral("taskIdList"), QLatin1String(GetParam().taskIdList) } });
    // The handle knows only the child widget, so it has to find the window around it and close
    // that.
    EXPECT_FALSE(window.isVisible());
    ASSERT_EQ(ignored.size(), GetParam().ignoreSignals);
    if (GetParam().ignoreSignals) {
        // "7,,8" arrives as one text with its empty part still inside; splitting it is left to
        // whoever receives the signal.
        EXPECT_EQ(ignored.first().value(0).toString(), QLatin1String(GetParam().taskIdList));
    }
}

// An empty list closes the window too, but emits no signal.
INSTANTIATE_TEST_SUITE_P(Lists, CloseWebView,
    ::testing::Values(CloseCase { "Empty", "", 0 }, CloseCase { "TwoTasks", "7,,8", 1 }),
    CaseName());

TEST(PageControl, CloseWithoutOwnerDoesNothing)
{
    KCrossAccountJsHandle handle(nullptr, nullptr, nullptr);
    const QJsonObject reply = call(handle, &KCrossAccountJsHandle::closeWebView, {});
    // The reply has no result at all, not even false, so a page cannot read a refusal out of it.
    EXPECT_TRUE(reply.isEmpty());
}

} // namespace

namespace {

// The bubble's retry names one task of one device; without either there is nothing to retry.
struct RetryCase
{
    const char* name;
    const char* taskId;
    const char* deviceId;
    // True when the signal is expected; the reply's result has to agree with it.
    bool handedOn;
    // GoogleTest finds this friend through the argument's type and uses it to print a case by its
    // name; without it the output would show the raw bytes of the struct.
    friend std::ostream& operator<<(std::ostream& os, const RetryCase& c) { return os << c.name; }
};

class RetryTask : public ::testing::TestWithParam<RetryCase>
{ };

TEST_P(RetryTask, PassesTheTaskAndItsDeviceToTheBubble)
{
    KCrossAccountJsHandle handle(nullptr, nullptr, nullptr);
    QSignalSpy retried(&handle, &KCrossAccountJsHandle::sigRetryTask);
    // The page hands over the whole device object, but the signal carries only two texts, the task
    // id and the device_id taken out of that object.
    const QJsonObject reply = call(handle, &KCrossAccountJsHandle::retryTask,
        { { QStringLiteral("taskId"), QLatin1String(GetParam().taskId) },
            { QStringLiteral("deviceInfo"), device(QLatin1String(GetParam().deviceId)) } });
    EXPECT_EQ(reply.value(QStringLiteral("result")).toBool(), GetParam().handedOn);
    // Stops the test when the count is wrong, so first() below is not called on an empty spy.
    ASSERT_EQ(retried.size(), GetParam().handedOn ? 1 : 0);
    if (GetParam().handedOn) {
        EXPECT_EQ(retried.first().value(0).toString(), QLatin1String(GetParam().taskId));
        EXPECT_EQ(retried.first().value(1).toString(), QLatin1String(GetParam().deviceId));
    }
}

// Each refused case lacks just one of the two ids. In NoDevice the device object is there with all
// its fields, but its device_id is empty: "7" with "" gives result false and no signal.
INSTANTIATE_TEST_SUITE_P(Retries, RetryTask,
    ::testing::Values(RetryCase { "TaskOfADevice", "7", "A", true },
        RetryCase { "NoTask", "", "A", false }, RetryCase { "NoDevice", "7", "", false }),
    CaseName());

} // namespace
