/*
 * Checks what the manager does with incoming transfer messages: which window hears them, when the
 * bubble is built, which senders are refused, and what remains once the manager is destroyed. Most
 * tests deliver a message to the router, which weighs the sender against what the manager noted
 * for that task, and then read the outcome from the page event log, the bubble pointer and the
 * captured log lines. The bubble does not exist until a request is admitted, so it is followed
 * late, and its page must be made ready before its events can be counted.
 */
#include "incomingfixture.h"
#include "jsbridge/kcrossaccountjshandle.h"
#include "softbus/protocol/jsonfields.h"
#include "support/casename.h"
#include "support/logcapture.h"
#include "support/pagescript.h"
#include "support/waituntil.h"

#include <QApplication>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "zavlite/webview/kxwebviewjscontext.h"

#include <functional>

#include <vector>

namespace {

using CrossAccountTransFile::Protocol::taskTypeFromCmd;
using namespace CrossAccountTransFile::Protocol::MsgWord;

const QString kBubble = QStringLiteral("bubble");
const QString kLogout = QStringLiteral("event.userLogout");
// Tests compare whole log lines that start with this prefix, so rewording the router's messages
// breaks them.
const QString kRouter = QStringLiteral("KCrossAccountTransferMgr::onTaskStatusChange: ");

// The line a message leaves when the peer check refuses it.
QString droppedLine(const QString& taskId, const QString& deviceId, int taskType)
{
    // The first arg call fills %1 and %2 together and leaves %3 for the number. T1, A and 32 give
    // "taskId:T1 deviceId:A msgType:32 is not from the task's peer, dropped" after the prefix.
    return kRouter
        + QStringLiteral("taskId:%1 deviceId:%2 msgType:%3 is not from the task's peer, dropped")
              .arg(taskId, deviceId)
              .arg(taskType);
}

// Messages reaching the manager, and where the router takes them.
class IncomingRouting : public IncomingFixture
{
protected:
    // This computer asked deviceId to take the panel's file as taskId.
    void requestSent(KSearchDeviceWidget* panel, const QString& taskId, const QString& deviceId)
    {
        // A reply needs both steps to reach a page: this one lets the router find the panel by
        // task id, and the next one makes deviceId the device whose replies are admitted.
        panel->onSetSearchDeviceTaskId(taskId, panel->fileId());
        m_manager->requestTransFileToNearfieldDevice(
            peer(deviceId), taskId, QStringLiteral("a.docx"));
    }
    // Follows the manager's bubble and lets its page report ready, once.
    bool bubbleReady()
    {
        KReceiveMsgWidget* bubble = m_manager->bubble();
        // False means no bubble was built. Once followed, later calls return true without
        // following the page again, so a test may call this after every message.
        if (!bubble || m_bubbleFollowed)
            return bubble != nullptr;
        // Following comes before makeReady, because the tasks that waited for the page are raised
        // during makeReady and would otherwise be missed.
        m_bubbleFollowed = follow(kBubble, bubble) && makeReady(bubble);
        return m_bubbleFollowed;
    }
    int topLevelBubbles() const
    {
        // Looks through the application's windows instead of asking the manager, so a second
        // bubble, or one the manager no longer points to, is counted as well.
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            count += qobject_cast<KReceiveMsgWidget*>(widget) ? 1 : 0;
        return count;
    }

    bool m_bubbleFollowed = false;
};

TEST_F(IncomingRouting, ReplyGoesOnlyToThePanelOpenedFirstThatHoldsTheTask)
{
    KSearchDeviceWidget* first = openPanel(QStringLiteral("F1"));
    KSearchDeviceWidget* second = openPanel(QStringLiteral("F2"));
    ASSERT_TRUE(first && second);
    requestSent(first, QStringLiteral("T"), QStringLiteral("A"));
    // The second panel claims the same task id, so the reply could match either one; the order of
    // opening has to decide.
    second->onSetSearchDeviceTaskId(QStringLiteral("T"), QStringLiteral("F2"));

    deliver(message(AgreeTransFile, QStringLiteral("T")), peer(QStringLiteral("A")));
    // An ASSERT, because first() below needs a non-empty list. The exact comparison also proves
    // that F2 heard nothing.
    ASSERT_EQ(m_pageEvents.trace(),
        QStringList { QStringLiteral("F1:event.crossaccount.update.taskStatus") });
    EXPECT_EQ(m_pageEvents.events().first().payload.value(QStringLiteral("taskType")).toInt(), 10);
    EXPECT_EQ(m_manager->bubble(), nullptr);
}

TEST_F(IncomingRouting, ReplyForATaskNoPanelHoldsLeavesOnlyTheLogLine)
{
    KSearchDeviceWidget* panel = openPanel(QStringLiteral("F1"));
    ASSERT_TRUE(panel);
    requestSent(panel, QStringLiteral("T"), QStringLiteral("A"));
    // Sent from here, but its panel was closed since.
    m_manager->requestTransFileToNearfieldDevice(
        peer(QStringLiteral("A")), QStringLiteral("T9"), QStringLiteral("a.docx"));

    // The capture starts after the requests, so it holds only what the message causes. One line
    // means the peer check let T9 through, as a refusal would add a second line; the message then
    // found no panel to go to.
    LogCapture log;
    deliver(message(FinishTransFile, QStringLiteral("T9")), peer(QStringLiteral("A")));
    settle();
    ASSERT_EQ(log.texts().size(), 1) << log.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(log.texts().first().startsWith(kRouter
        + QStringLiteral("userId:peer-user deviceId:A deviceName:PC A clientType:pc osType:linux "
                         "msgType:12 taskId:T9")));
    EXPECT_TRUE(m_pageEvents.events().isEmpty());
    EXPECT_EQ(m_manager->bubble(), nullptr);
    EXPECT_TRUE(history().isEmpty());
}

TEST_F(IncomingRouting, FirstRequestBuildsTheBubbleAndLaterOnesReuseIt)
{
    ASSERT_EQ(m_manager->bubble(), nullptr);
    deliver(message(RequestTransFile, QStringLiteral("T1")), peer(QStringLiteral("A")));
    QPointer<KReceiveMsgWidget> bubble = m_manager->bubble();
    ASSERT_TRUE(bubble);
    EXPECT_TRUE(bubble->isVisible());
    EXPECT_TRUE(bubble->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) << "built by initBubble";
    EXPECT_EQ(bubble->parent(), nullptr);
    // T1 arrived before the page was ready and is handed over here, while T2 below finds a ready
    // page. The id list therefore covers both ways in, and their order.
    ASSERT_TRUE(bubbleReady());

    deliver(message(RequestTransFile, QStringLiteral("T2")), peer(QStringLiteral("B")));
    EXPECT_EQ(m_manager->bubble(), bubble.data());
    EXPECT_EQ(topLevelBubbles(), 1);
    EXPECT_EQ(bubble->findChildren<KxWebViewContainer*>().size(), 1) << "built once";
    QStringList ids;
    for (const PageEventLog::Event& event : m_pageEvents.eventsOf(kBubble))
        ids.append(event.payload.value(QStringLiteral("taskId")).toString());
    EXPECT_EQ(ids, (QStringList { QStringLiteral("T1"), QStringLiteral("T2") }));
}

// A cancellation only counts from the device whose request arrived: before any request the
// peer check drops it, and no bubble is built for a message that goes nowhere.
TEST_F(IncomingRouting, CancelBeforeAnyRequestIsDroppedWithoutABubble)
{
    LogCapture log;
    deliver(message(CancelTransFile, QStringLiteral("T1")), peer(QStringLiteral("A")));
    // The router logs each arrival first and the refusal after it, which makes two lines. 32 is
    // the code of the cancel word.
    ASSERT_EQ(log.texts().size(), 2);
    EXPECT_TRUE(log.texts().first().contains(QStringLiteral(" msgType:32 ")));
    EXPECT_EQ(log.texts().last(), droppedLine(QStringLiteral("T1"), QStringLiteral("A"), 32));
    EXPECT_EQ(m_manager->bubble(), nullptr);
    EXPECT_EQ(topLevelBubbles(), 0);
}

TEST_F(IncomingRouting, UnknownWordLogsTypeZeroAndNothingElse)
{
    KSearchDeviceWidget* panel = openPanel(QStringLiteral("F1"));
    ASSERT_TRUE(panel);
    // The task and the device are both valid here, so the unknown word alone is the reason the
    // message goes nowhere.
    requestSent(panel, QStringLiteral("T"), QStringLiteral("A"));
    LogCapture log;
    deliver(
        message(QStringLiteral("Agree_transFile"), QStringLiteral("T")), peer(QStringLiteral("A")));
    settle();
    // One line means that the message is not reported as dropped either: a word without a code
    // leaves just the arrival line, with type 0.
    ASSERT_EQ(log.texts().size(), 1);
    EXPECT_TRUE(log.texts().first().contains(QStringLiteral(" msgType:0 taskId:T")));
    EXPECT_TRUE(m_pageEvents.events().isEmpty());
    EXPECT_EQ(m_manager->bubble(), nullptr);
}

TEST_F(IncomingRouting, SignOutTellsThePanelsInOpeningOrderThenTheBubble)
{
    ASSERT_TRUE(openPanel(QStringLiteral("F1")));
    ASSERT_TRUE(openPanel(QStringLiteral("F2")));
    deliver(message(RequestTransFile, QStringLiteral("T1")), peer(QStringLiteral("A")));
    ASSERT_TRUE(bubbleReady());
    // Removes T1's task event, so that the trace below holds nothing but the sign-out.
    m_pageEvents.clear();
    // m_events spies on the base fixture's own panel, which was built without the manager.
    m_events->clear();

    processChannel().setLogined(false);
    // Read without settling, so the windows must be told before setLogined returns.
    EXPECT_EQ(m_pageEvents.trace(),
        (QStringList { QStringLiteral("F1:") + kLogout, QStringLiteral("F2:") + kLogout,
            QStringLiteral("bubble:") + kLogout }));
    for (const PageEventLog::Event& event : m_pageEvents.events())
        EXPECT_TRUE(event.payload.isEmpty());
    EXPECT_TRUE(m_events->isEmpty()) << "a panel the manager did not open hears nothing";
}

TEST_F(IncomingRouting, LoginChangeWhileStillSignedInSendsNothing)
{
    ASSERT_TRUE(openPanel(QStringLiteral("F1")));
    deliver(message(RequestTransFile, QStringLiteral("T1")), peer(QStringLiteral("A")));
    ASSERT_TRUE(bubbleReady());
    m_pageEvents.clear();

    LogCapture log;
    // The signal is raised while the user is still signed in. A handler that took the signal
    // itself for a sign-out would fail here.
    Q_EMIT processChannel().loginStatusChanged();
    settle();
    EXPECT_TRUE(m_pageEvents.events().isEmpty());
    EXPECT_TRUE(log.texts().isEmpty());
}

TEST_F(IncomingRouting, SignOutWithNoWindowOpenDoesNothing)
{
    LogCapture log;
    processChannel().setLogined(false);
    settle();
    EXPECT_TRUE(log.texts().isEmpty());
    EXPECT_EQ(m_manager->bubble(), nullptr);
}

// One step of a conversation: something this computer did, or a message that arrives.
struct Step
{
    // Only Arrives reads cmd and admitted; the other two kinds use the device alone.
    enum Kind { SentRequest, Agreed, Arrives } kind;
    QLatin1String cmd { "" };
    const char* device = "A";
    bool admitted = true;
};

// A conversation about one task, played in order. Each step builds on what the earlier ones made
// the manager remember.
struct SafetyCase
{
    const char* name;
    std::vector<Step> steps;
    friend std::ostream& operator<<(std::ostream& os, const SafetyCase& c) { return os << c.name; }
};

class IncomingSafety : public IncomingRouting, public ::testing::WithParamInterface<SafetyCase>
{ };

// Plays the steps against one panel and one task id. After each arrival it checks two things that
// must agree: an admitted message raises exactly one page event and leaves no refusal line, while
// a refused one leaves the line and raises nothing.
TEST_P(IncomingSafety, OnlyThePartyOfTheTaskIsHeard)
{
    KSearchDeviceWidget* panel = openPanel(QStringLiteral("F"));
    ASSERT_TRUE(panel);
    const QString taskId = QStringLiteral("T");
    int index = 0;
    for (const Step& step : GetParam().steps) {
        const QString device = QLatin1String(step.device);
        switch (step.kind) {
        case Step::SentRequest:
            requestSent(panel, taskId, device);
            break;
        case Step::Agreed:
            m_manager->noteTaskAgreed(taskId, peer(device));
            break;
        case Step::Arrives: {
            // Counted anew for each arrival. In cancelFromTheRequester the request takes the count
            // from 0 to 1 and the cancellation from 1 to 2.
            const int before = m_pageEvents.events().size();
            LogCapture log;
            // Same account on both ends, so that a file goes to the page without the cloud.
            deliver(message(step.cmd, taskId), peer(device, QStringLiteral("me")));
            if (m_manager->bubble()) {
                // The first request's event waits in the bubble until its page is ready, so
                // without this the count below would still be 0.
                ASSERT_TRUE(bubbleReady());
            }
            const bool dropped
                = log.texts().contains(droppedLine(taskId, device, taskTypeFromCmd(step.cmd)));
            EXPECT_EQ(dropped, !step.admitted) << "step " << index << ": " << step.cmd.data();
            EXPECT_EQ(m_pageEvents.events().size(), before + (step.admitted ? 1 : 0))
                << "step " << index << ": " << step.cmd.data();
            break;
        }
        }
        ++index;
    }
}

// The defaults of Step apply, so both of these stand for device A.
const Step sent { Step::SentRequest };
const Step agreed { Step::Agreed };
Step arrives(const QLatin1String& cmd, const char* device = "A", bool admitted = true)
{
    return { Step::Arrives, cmd, device, admitted };
}

// Three rules show in the longer cases. An agreement lets one file through, so secondFile is
// refused although its sender is right. An agreement noted for B does not admit a file from A. A
// refused request changes nothing: after B names A's task, B's cancellation is still dropped and
// A's is still heard.
INSTANTIATE_TEST_SUITE_P(Conversations, IncomingSafety,
    ::testing::Values(
        SafetyCase { "replyFromAnotherDevice", { sent, arrives(AgreeTransFile, "B", false) } },
        SafetyCase { "replyFromTheAskedDevice", { sent, arrives(AgreeTransFile) } },
        SafetyCase { "cancelFromAnotherDevice",
            { arrives(RequestTransFile), arrives(CancelTransFile, "B", false) } },
        SafetyCase {
            "cancelFromTheRequester", { arrives(RequestTransFile), arrives(CancelTransFile) } },
        SafetyCase { "unsolicitedFile", { arrives(SendTransFile, "A", false) } },
        SafetyCase { "fileBeforeAgreement",
            { arrives(RequestTransFile), arrives(SendTransFile, "A", false) } },
        SafetyCase {
            "fileAfterAgreement", { arrives(RequestTransFile), agreed, arrives(SendTransFile) } },
        SafetyCase { "secondFile",
            { arrives(RequestTransFile), agreed, arrives(SendTransFile),
                arrives(SendTransFile, "A", false) } },
        SafetyCase { "agreementNotedForAnotherDevice",
            { arrives(RequestTransFile), Step { Step::Agreed, QLatin1String(""), "B" },
                arrives(SendTransFile, "A", false) } },
        SafetyCase { "requestNamingAnotherDevicesTaskIsDropped",
            { arrives(RequestTransFile), arrives(RequestTransFile, "B", false),
                arrives(CancelTransFile, "B", false), arrives(CancelTransFile) } }),
    CaseName());

// What the soft-bus service answers the agreement's send, and whether the sender may then hand
// its file over: only an agreement that reached it counts.
struct DeliveryCase
{
    const char* name;
    // An answer counts as delivered only when this is 0, the status code inside ack is 0 and
    // invalid_devices is empty. The failing cases each break one of these.
    int eventCode;
    const char* ack;
    bool delivered;
    friend std::ostream& operator<<(std::ostream& os, const DeliveryCase& c)
    {
        return os << c.name;
    }
};

class AgreeDelivery : public IncomingRouting, public ::testing::WithParamInterface<DeliveryCase>
{ };

// Runs the agreement through the script handler instead of calling noteTaskAgreed, so the path
// from the page's receiveTask call to the peer check is covered. The request has to come first, as
// it ties the task to device A.
TEST_P(AgreeDelivery, FileIsTakenOnlyAfterTheAgreementWasDelivered)
{
    deliver(message(RequestTransFile, QStringLiteral("T")), peer(QStringLiteral("A")));
    KCrossAccountJsHandle handle(nullptr, nullptr, nullptr);
    const QString args = QStringLiteral(R"({"taskId":"T","deviceInfo":%1})")
                             .arg(QString::fromStdString(
                                 SoftBus::Protocol::writeToText(peer(QStringLiteral("A")))));
    KxWebViewJSContext context(QStringLiteral("crossaccount"), QStringLiteral("receiveTask"), args);
    handle.receiveTask(context);
    // Exactly one send must be waiting, since its task id is needed below to address the answer.
    ASSERT_EQ(m_bus.sends(1, 4).size(), 1);
    LogCapture log;
    // The proxy takes the send's task id on the loop's next turn.
    settle();
    // The answer carries the bus's own id for the send, not the transfer's task id T.
    m_bus.answer(
        m_bus.sends(1, 4).first().taskId, QLatin1String(GetParam().ack), GetParam().eventCode);
    // The answer is handled some time later. Delivering the file before this line appears would
    // test the peer check too early and could refuse a file that was properly agreed to.
    CAT_TRY_ASSERT(log.texts().contains(QStringLiteral(
                       "KCrossAccountJsHandle::receiveTask: taskId:T deviceId:A delivered:%1")
                                            .arg(GetParam().delivered ? 1 : 0)),
        5000)
        << log.texts().join(QLatin1Char('\n')).toStdString();

    // Only the refusal line is checked, because the bubble's page is never made ready here and so
    // no page event can be expected. 31 is the code of the file word.
    deliver(message(SendTransFile, QStringLiteral("T")), peer(QStringLiteral("A")));
    EXPECT_EQ(log.texts().contains(droppedLine(QStringLiteral("T"), QStringLiteral("A"), 31)),
        !GetParam().delivered);
}

// TargetInvalid has a status code of 0 and still counts as undelivered, because device A is listed
// among the invalid devices.
INSTANTIATE_TEST_SUITE_P(Answers, AgreeDelivery,
    ::testing::Values(
        DeliveryCase { "Delivered", 0,
            R"({"client_id":1,"status_info":{"code":0,"msg":""},"invalid_devices":[]})", true },
        DeliveryCase { "NoUserOnTheOtherSide", 0,
            R"({"client_id":1,"status_info":{"code":1004,"msg":""},"invalid_devices":[]})", false },
        DeliveryCase { "TargetInvalid", 0,
            R"({"client_id":1,"status_info":{"code":0,"msg":""},)"
            R"("invalid_devices":[{"app_id":"","user_id":"","device_id":"A"}]})",
            false },
        DeliveryCase { "RequestFailed", 1002, "{}", false }),
    CaseName());

// How the first panel was left when the manager goes.
struct LeftCase
{
    const char* name;
    // Run on the first panel just before the manager is destroyed; the second panel stays open in
    // every case.
    std::function<void(KSearchDeviceWidget*)> leave;
    friend std::ostream& operator<<(std::ostream& os, const LeftCase& c) { return os << c.name; }
};

class ManagerTeardown : public IncomingRouting, public ::testing::WithParamInterface<LeftCase>
{ };

// The host unloads the module right after deleting the manager: none of its windows may
// outlive it, a closed panel whose deletion is still queued included, nor any of their work.
TEST_P(ManagerTeardown, WindowsGoWithTheManagerWhileTheLoopRuns)
{
    // A QPointer turns null when its object is destroyed, which is how the checks after the reset
    // see whether a window is gone.
    QPointer<KSearchDeviceWidget> first = openPanel(QStringLiteral("F1"));
    QPointer<KSearchDeviceWidget> second = openPanel(QStringLiteral("F2"));
    ASSERT_TRUE(first && second);
    deliver(message(RequestTransFile, QStringLiteral("T1")), peer(QStringLiteral("A")));
    QPointer<KReceiveMsgWidget> bubble = m_manager->bubble();
    ASSERT_TRUE(bubble);
    ASSERT_TRUE(makeReady(bubble));
    // Work still open when the manager goes: a file lookup, the page's settling delay and a
    // panel's transfer.
    bubble->addTask(message(SendTransFile, QStringLiteral("T3")), peer(QStringLiteral("C")));
    bubble->onWebLoadFinish();
    requestSent(first, QStringLiteral("T2"), QStringLiteral("B"));
    GetParam().leave(first);

    m_manager.reset();
    // Checked before the loop turns again, so the windows must be destroyed by the manager's
    // destructor itself; a deletion that is merely queued would fail.
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    EXPECT_FALSE(bubble);
    // Gives leftover timers and queued calls a chance to run against the destroyed windows.
    // Deferred deletions are sent by hand because processEvents alone does not run them outside an
    // event loop.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_EQ(topLevelBubbles(), 0);
    // The one lookup expected is T3's: its sender is another account, so the bubble asked the
    // cloud. T3 went straight to addTask, as the router would have refused a file nobody agreed
    // to. Its receiver must be gone, so that a late answer has nobody to reach.
    int lookups = 0;
    for (const KFakeCloudSvrProxy::Call& call : processChannel().calls()) {
        if (call.slot == QLatin1String("onGetShareInfoByIdV5")) {
            ++lookups;
            EXPECT_FALSE(call.receiver);
        }
    }
    EXPECT_EQ(lookups, 1);
    processChannel().clearCalls();
}

INSTANTIATE_TEST_SUITE_P(Panels, ManagerTeardown,
    ::testing::Values(LeftCase { "open",
                          [](KSearchDeviceWidget*) {
                          } },
        LeftCase { "closed",
            [](KSearchDeviceWidget* p) {
                p->close();
            } },
        LeftCase { "rejected",
            [](KSearchDeviceWidget* p) {
                p->reject();
            } },
        LeftCase { "deletedLater",
            [](KSearchDeviceWidget* p) {
                // The panel is still alive when the reset runs, with its deletion queued.
                // Destroying it then also removes the queued event, so it is not deleted twice.
                p->deleteLater();
            } }),
    CaseName());

// With the page of the bundle: it reports ready itself, hears the tasks and closes the bubble.
class IncomingWithPage : public IncomingRouting
{
protected:
    // The page reports ready by itself, so tests of this class wait for the web view to show
    // instead of calling makeReady.
    bool withPage() const override { return true; }

    // Runs a script in the bubble's page and waits for its value.
    QVariant evaluate(const QString& script)
    {
        // Needs a bubble, so a request must have been admitted before the first call.
        return evaluateInPage(m_manager->bubble()->findChild<KxWebViewContainer*>(), script);
    }
};

TEST_F(IncomingWithPage, PageHearsTheTasksAndItsCloseHidesTheBubbleForThem)
{
    deliver(message(RequestTransFile, QStringLiteral("T1")), peer(QStringLiteral("A")));
    QPointer<KReceiveMsgWidget> bubble = m_manager->bubble();
    ASSERT_TRUE(bubble);
    ASSERT_TRUE(follow(kBubble, bubble));
    CAT_TRY_ASSERT(showsWebView(bubble), 60000);
    // T1 came in before the page had loaded, so this also shows that a waiting task reaches a real
    // page.
    CAT_TRY_ASSERT(evaluate(QStringLiteral("window.receivedEvents.length")).toInt() == 1, 10000);
    EXPECT_EQ(evaluate(QStringLiteral("window.receivedEvents[0].payload.taskId")).toString(),
        QStringLiteral("T1"));

    // The closing 0 gives the script a plain value to return, whatever the call itself yields. The
    // list names T1 as the task to ignore from now on.
    evaluate(
        QStringLiteral("clientAPI.call('crossaccount', 'closeWebView', {taskIdList: 'T1'}); 0"));
    CAT_TRY_ASSERT(!bubble->isVisible(), 10000);
    // The sender is the right one, so the peer check admits this message; it is the ignored task
    // id that keeps the bubble hidden.
    deliver(message(CancelTransFile, QStringLiteral("T1")), peer(QStringLiteral("A")));
    EXPECT_FALSE(bubble->isVisible()) << "the page asked not to see T1 again";

    deliver(message(RequestTransFile, QStringLiteral("T2")), peer(QStringLiteral("A")));
    EXPECT_TRUE(bubble->isVisible());
    EXPECT_EQ(m_manager->bubble(), bubble.data());
    // Two events and not three: the cancellation of T1 never reached the page, which is why T2
    // sits at index 1.
    CAT_TRY_ASSERT(evaluate(QStringLiteral("window.receivedEvents.length")).toInt() == 2, 10000);
    EXPECT_EQ(evaluate(QStringLiteral("window.receivedEvents[1].payload.taskId")).toString(),
        QStringLiteral("T2"));
}

} // namespace
