/*
 * Checks how the receiving bubble treats incoming transfer tasks: which it shows, what it tells
 * its page, what it asks the cloud and what it stores in the history. Tests feed tasks through add
 * and read the results from m_pageEvents, shareRequests() and history(). Tasks that arrive before
 * the page is ready wait in the bubble, so tests that expect events at once call makeReady first.
 * A file from another account takes a detour: the bubble sends a share lookup, and the reply or a
 * time-out brings the page event. Further tests cover screen position, focus, closing and the
 * limits on waiting work.
 */
#include "bubblefixture.h"
#include "support/casename.h"
#include "support/logcapture.h"
#include "support/waituntil.h"
#include "zavlite/ui/klitestyle.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopWidget>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>

#include <string>

namespace {

using CrossAccountTransFile::TransferRecord;
using CrossAccountTransFile::Protocol::CrossAccountTransFileData;
using CrossAccountTransFile::Protocol::MsgWord::CancelTransFile;
using CrossAccountTransFile::Protocol::MsgWord::RequestTransFile;
using CrossAccountTransFile::Protocol::MsgWord::SendTransFile;

TEST_F(Bubble, IgnoredTaskIsNeitherShownNorMovedNorRaisedNorRecorded)
{
    ASSERT_TRUE(makeReady(m_bubble));
    m_bubble->onSetIgnoreTaskId(QStringLiteral("T1"));
    // A spot away from the corner, so that a pop-up which moved the bubble would show in pos().
    m_bubble->move(5, 5);

    // A request, a file from another account and one from the same account take different paths,
    // and the ignore list has to stop all three before they reach the page, the cloud or the
    // history.
    add(message(RequestTransFile, QStringLiteral("T1")));
    add(file(QStringLiteral("T1")));
    add(file(QStringLiteral("T1")), QStringLiteral("me"));
    EXPECT_FALSE(m_bubble->isVisible());
    EXPECT_EQ(m_bubble->pos(), QPoint(5, 5));
    EXPECT_TRUE(m_pageEvents.events().isEmpty());
    EXPECT_TRUE(shareRequests().isEmpty());
    EXPECT_TRUE(history().isEmpty());

    // Ids compare exactly.
    add(message(RequestTransFile, QStringLiteral("t1")));
    EXPECT_TRUE(m_bubble->isVisible());
    EXPECT_EQ(raisedTaskIds(), QStringList { QStringLiteral("t1") });
}

// The bubble pops up over what the user is doing without taking the keyboard from it, and takes
// it when given it (the host's shortcut, the window switcher): a window that could never be
// active left a keyboard user no way to answer.
TEST_F(Bubble, PopsUpWithoutTheFocusAndTakesItWhenGiven)
{
    QWidget work;
    work.setWindowTitle(QStringLiteral("work"));
    work.resize(200, 120);
    work.show();
    work.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return work.isActiveWindow(); }, 5000));

    add(message(RequestTransFile, QStringLiteral("T1")));
    ASSERT_TRUE(m_bubble->isVisible());
    // Lets pending window events run, since a change of focus may arrive after the bubble is
    // already visible.
    QCoreApplication::processEvents();
    EXPECT_TRUE(work.isActiveWindow()) << "the bubble took the focus when it popped up";
    EXPECT_FALSE(m_bubble->windowTitle().isEmpty()) << "a screen reader names the window";

    m_bubble->activateWindow();
    EXPECT_TRUE(waitUntil([&] { return m_bubble->isActiveWindow(); }, 5000))
        << "the bubble cannot take the keyboard";
}

TEST_F(Bubble, EmptyPartOfAnIgnoreListIgnoresTasksWithoutAnId)
{
    ASSERT_TRUE(makeReady(m_bubble));
    // Splits into "a", "" and "b". The empty part counts as an id, so a task whose id is empty is
    // ignored as well.
    m_bubble->onSetIgnoreTaskId(QStringLiteral("a,,b"));
    for (const char* id : { "a", "", "b" })
        add(message(RequestTransFile, QLatin1String(id)));
    EXPECT_FALSE(m_bubble->isVisible());
    EXPECT_TRUE(m_pageEvents.events().isEmpty());

    add(message(RequestTransFile, QStringLiteral("c")));
    EXPECT_EQ(raisedTaskIds(), QStringList { QStringLiteral("c") });
}

TEST_F(Bubble, TasksBeforeThePageIsReadyFollowItInArrivalOrder)
{
    // With no makeReady here, the bubble appears for the tasks but holds their events back until
    // the page can take them.
    add(message(RequestTransFile, QStringLiteral("T1")));
    add(message(CancelTransFile, QStringLiteral("T2")));
    add(message(RequestTransFile, QStringLiteral("T3")));
    EXPECT_TRUE(m_bubble->isVisible());
    EXPECT_TRUE(m_pageEvents.events().isEmpty());

    // The load signal alone releases nothing: the web view is not shown yet and the three tasks go
    // out later, from the event loop.
    m_bubble->onWebLoadFinish();
    EXPECT_TRUE(m_pageEvents.events().isEmpty()) << "the tasks wait for the page to settle";
    EXPECT_FALSE(showsWebView(m_bubble));
    CAT_TRY_ASSERT(m_pageEvents.events().size() == 3, 5000);
    EXPECT_EQ(raisedTaskIds(),
        (QStringList { QStringLiteral("T1"), QStringLiteral("T2"), QStringLiteral("T3") }));
    EXPECT_TRUE(showsWebView(m_bubble));

    // Once ready, a task goes to the page at once.
    add(message(RequestTransFile, QStringLiteral("T4")));
    EXPECT_EQ(m_pageEvents.events().size(), 4);
}

struct PlainCase
{
    const char* name;
    const char* cmd;
    int events;
    friend std::ostream& operator<<(std::ostream& os, const PlainCase& c) { return os << c.name; }
};

// Bubble is already a test fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second testing::Test base.
class BubblePlainTask : public Bubble, public ::testing::WithParamInterface<PlainCase>
{ };

TEST_P(BubblePlainTask, RaisesItsStatusAndStoresNothing)
{
    ASSERT_TRUE(makeReady(m_bubble));
    add(message(QLatin1String(GetParam().cmd), QStringLiteral("T1")));
    ASSERT_EQ(m_pageEvents.events().size(), GetParam().events);
    if (GetParam().events > 0) {
        const QJsonObject payload = m_pageEvents.events().first().payload;
        EXPECT_EQ(payload.value(QStringLiteral("taskType")).toInt(),
            CrossAccountTransFile::Protocol::taskTypeFromCmd(QLatin1String(GetParam().cmd)));
        EXPECT_EQ(payload.value(QStringLiteral("deviceInfo"))
                      .toObject()
                      .value(QStringLiteral("identify_info"))
                      .toObject()
                      .value(QStringLiteral("device_id"))
                      .toString(),
            QStringLiteral("A"));
    }
    EXPECT_TRUE(history().isEmpty());
    EXPECT_TRUE(shareRequests().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Types, BubblePlainTask,
    ::testing::Values(PlainCase { "request", "request_transFile", 1 },
        PlainCase { "cancel", "cancel_transFile", 1 },
        // Replies belong to the sending side and never reach a bubble.
        PlainCase { "agree", "agree_transFile", 0 }, PlainCase { "finish", "finish_transFile", 0 }),
    CaseName());

TEST_F(Bubble, FileFromTheSameAccountGoesToThePageWithoutAskingTheCloud)
{
    ASSERT_TRUE(makeReady(m_bubble));
    add(file(QStringLiteral("T1")), QStringLiteral("me"));
    ASSERT_EQ(m_pageEvents.events().size(), 1);
    const QJsonObject payload = m_pageEvents.events().first().payload;
    EXPECT_EQ(payload.value(QStringLiteral("taskType")).toInt(), 31);
    EXPECT_EQ(payload.value(QStringLiteral("fileId")).toString(), QStringLiteral("own-fid"));
    EXPECT_TRUE(shareRequests().isEmpty());

    const CrossAccountTransFile::TransferRecordList rows = history();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().msgType, TransferRecord::ReceivedFile);
    EXPECT_EQ(rows.first().userId, QStringLiteral("me"));
    EXPECT_EQ(rows.first().deviceId, QStringLiteral("A"));
    EXPECT_EQ(rows.first().deviceName, QStringLiteral("PC A"));
    EXPECT_EQ(rows.first().extInfo, QStringLiteral(R"({"fileName":"own.docx"})"));
}

// The cloud's answer about a file another account shared, and what the page then hears.
struct ShareAnswerCase
{
    const char* name;
    bool ok;
    int code;
    const char* response;
    // 31 when the cloud names the file, 33 when the lookup fails. The history check keys on it
    // too: 31 expects one row, 33 none.
    int taskType;
    // After a failure the page still gets an id and a name, those from the message itself: own-fid
    // and own.docx.
    const char* fileId;
    const char* fileName;
    // Null where the bubble logs just the first line, as when the host call fails or its code is
    // not 0.
    const char* logLine; // the second line of the answer, if any
    friend std::ostream& operator<<(std::ostream& os, const ShareAnswerCase& c)
    {
        return os << c.name;
    }
};

class BubbleShareAnswer : public Bubble, public ::testing::WithParamInterface<ShareAnswerCase>
{ };

TEST_P(BubbleShareAnswer, FileFromAnotherAccountTakesTheCloudsIdAndName)
{
    const ShareAnswerCase& c = GetParam();
    ASSERT_TRUE(makeReady(m_bubble));
    add(file(QStringLiteral("T1")));
    EXPECT_TRUE(m_pageEvents.events().isEmpty()) << "the answer brings the event";
    // The lookup carries the share id from the message, not the file id own-fid, and names the
    // slot that takes the answer.
    const QList<KFakeCloudSvrProxy::Call> requests = shareRequests();
    ASSERT_EQ(requests.size(), 1);
    const KFakeCloudSvrProxy::Call& call = requests.first();
    EXPECT_EQ(call.typeName, QStringLiteral("LumoIpcArg"));
    EXPECT_EQ(call.receiver.data(), m_bubble.data());
    EXPECT_EQ(call.slot, QStringLiteral("onGetShareInfoByIdV5"));
    ASSERT_NE(call.lumoIpcArg(), nullptr);
    EXPECT_TRUE(call.lumoIpcArg()->nameSpace.empty());
    EXPECT_EQ(call.lumoIpcArg()->method, "getShareInfoByIdV5");
    EXPECT_EQ(
        call.lumoIpcArg()->argMap, (std::map<std::string, std::string> { { "id", "share-9" } }));

    // Starts after the request was sent, so that the exact comparison below sees just the lines
    // the answer causes.
    LogCapture log;
    ASSERT_TRUE(processChannel().deliverReply(call.requestId, c.ok,
        KFakeCloudSvrProxy::result(
            c.code, { { "apiResult", "api" }, { "response", c.response } })));
    CAT_TRY_ASSERT(!m_pageEvents.events().isEmpty(), 5000);
    ASSERT_EQ(m_pageEvents.events().size(), 1);
    const QJsonObject payload = m_pageEvents.events().first().payload;
    EXPECT_EQ(payload.value(QStringLiteral("taskType")).toInt(), c.taskType);
    EXPECT_EQ(payload.value(QStringLiteral("taskId")).toString(), QStringLiteral("T1"));
    EXPECT_EQ(payload.value(QStringLiteral("fileId")).toString(), QLatin1String(c.fileId));
    EXPECT_EQ(payload.value(QStringLiteral("fileName")).toString(), QString::fromUtf8(c.fileName));

    // For hostCodeNotZero this reads bOk:1 result.state:3 apiResult:api. The list is compared
    // whole, so an extra or missing line fails.
    QStringList expected { QStringLiteral("KReceiveMsgWidget::onGetShareInfoByIdV5: bOk:%1 "
                                          "result.state:%2 apiResult:api")
                               .arg(int(c.ok))
                               .arg(c.code) };
    if (c.logLine)
        expected.append(QStringLiteral("KReceiveMsgWidget::onGetShareInfoByIdV5: ")
            + QString::fromUtf8(c.logLine));
    EXPECT_EQ(log.texts(), expected);

    // Only a file the cloud gives counts as received; a failed lookup is no file.
    const CrossAccountTransFile::TransferRecordList rows = history();
    ASSERT_EQ(rows.size(), c.taskType == 31 ? 1 : 0);
    if (rows.isEmpty())
        return;
    EXPECT_EQ(rows.first().msgType, TransferRecord::ReceivedFile);
    EXPECT_EQ(rows.first().userId, QStringLiteral("peer-user"));
    EXPECT_EQ(rows.first().extInfo,
        QStringLiteral(R"({"fileName":"%1"})").arg(QString::fromUtf8(c.fileName)));
}

// Covers two rules in one answer: OK counts like ok, and the half in 41.5 rounds up to file id 42.
// Other tests that need a good answer reuse it.
constexpr const char* kGoodFile = R"({"result":"OK","fileinfo":{"id":41.5,"fname":"plan.docx"}})";

// Halves go towards the larger number, as floor(id + 0.5) does: 41.5 gives 42 and -41.5 gives -41,
// not -42. A missing id counts as 0 and still succeeds, while an empty fileinfo or an id of 1e300,
// which no 64-bit integer holds, is a failure. Text that is not JSON yields an empty result word,
// hence the bare "result:" line. The two host failures carry a good answer on purpose: it must be
// disregarded when the call or its code reports an error.
INSTANTIATE_TEST_SUITE_P(Answers, BubbleShareAnswer,
    ::testing::Values(ShareAnswerCase { "okInCapitalsRoundsHalfUp", true, 0, kGoodFile, 31, "42",
                          "plan.docx", "fileId:42 fileName:plan.docx" },
        ShareAnswerCase { "negativeHalfRoundsUp", true, 0,
            R"({"result":"ok","fileinfo":{"id":-41.5,"fname":"plan.docx"}})", 31, "-41",
            "plan.docx", "fileId:-41 fileName:plan.docx" },
        ShareAnswerCase { "idAbsentGivesZero", true, 0,
            R"({"result":"ok","fileinfo":{"fname":"plan.docx"}})", 31, "0", "plan.docx",
            "fileId:0 fileName:plan.docx" },
        ShareAnswerCase { "otherResultWord", true, 0,
            R"({"result":"denied","fileinfo":{"id":41,"fname":"plan.docx"}})", 33, "own-fid",
            "own.docx", "result:denied" },
        ShareAnswerCase { "emptyFileInfo", true, 0, R"({"result":"ok","fileinfo":{}})", 33,
            "own-fid", "own.docx", "fileInfoObj is empty" },
        ShareAnswerCase {
            "responseNoJson", true, 0, "not json", 33, "own-fid", "own.docx", "result:" },
        ShareAnswerCase {
            "hostCallFailed", false, 0, kGoodFile, 33, "own-fid", "own.docx", nullptr },
        ShareAnswerCase {
            "hostCodeNotZero", true, 3, kGoodFile, 33, "own-fid", "own.docx", nullptr },
        ShareAnswerCase { "idBeyondAnyFileId", true, 0,
            R"({"result":"ok","fileinfo":{"id":1e300,"fname":"plan.docx"}})", 33, "own-fid",
            "own.docx", "fileInfoObj id out of range" }),
    CaseName());

// A lookup the cloud never answers (a frozen cloud, a lost reply) ends as a failure, and a late
// answer changes nothing.
TEST_F(Bubble, ShareLookupWithoutAnswerFailsAfterItsTimeOut)
{
    ASSERT_TRUE(makeReady(m_bubble));
    // Short, so that the time-out falls far inside the wait of 5000 below, and set before the file
    // arrives because the lookup starts then.
    m_bubble->setShareLookupTimeoutMs(50);
    LogCapture log;
    add(file(QStringLiteral("T1")));
    const QList<KFakeCloudSvrProxy::Call> requests = shareRequests();
    ASSERT_EQ(requests.size(), 1);
    CAT_TRY_ASSERT(!m_pageEvents.events().isEmpty(), 5000);
    ASSERT_EQ(m_pageEvents.events().size(), 1);
    EXPECT_EQ(m_pageEvents.events().first().payload.value(QStringLiteral("taskType")).toInt(), 33);
    EXPECT_TRUE(
        log.texts().contains(QStringLiteral("KReceiveMsgWidget::onGetShareInfoByIdV5: taskId:T1 "
                                            "the share lookup was not answered in time")));

    ASSERT_TRUE(processChannel().deliverReply(requests.first().requestId, true,
        KFakeCloudSvrProxy::result(0, { { "response", kGoodFile } })));
    // There is no change to wait for, so a few rounds of the event loop give the late reply its
    // chance to raise a second event.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(m_pageEvents.events().size(), 1);
}

// A failed lookup can be made again (the cloud was only away for a while); a task without one
// asks the cloud nothing.
TEST_F(Bubble, RetryLooksAFailedShareUpAgainOnce)
{
    ASSERT_TRUE(makeReady(m_bubble));
    add(file(QStringLiteral("T1")));
    ASSERT_EQ(shareRequests().size(), 1);
    ASSERT_TRUE(processChannel().deliverReply(shareRequests().first().requestId, true,
        KFakeCloudSvrProxy::result(0, { { "response", R"({"result":"notExist"})" } })));
    CAT_TRY_ASSERT(m_pageEvents.events().size() == 1, 5000);
    EXPECT_EQ(m_pageEvents.events().last().payload.value(QStringLiteral("taskType")).toInt(), 33);

    // Task and device must both match: T1 failed on device A, so neither T1 from another device
    // nor the unknown T2 sends a request.
    m_bubble->onRetryTask(QStringLiteral("T1"), QStringLiteral("other-device"));
    m_bubble->onRetryTask(QStringLiteral("T2"), QStringLiteral("A"));
    EXPECT_EQ(shareRequests().size(), 1) << "only the device's own failed task";
    // The second call comes while the new lookup is still unanswered and adds none, so the total
    // is 2 requests, not 3.
    m_bubble->onRetryTask(QStringLiteral("T1"), QStringLiteral("A"));
    m_bubble->onRetryTask(QStringLiteral("T1"), QStringLiteral("A"));
    const QList<KFakeCloudSvrProxy::Call> requests = shareRequests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.last().lumoIpcArg()->argMap,
        (std::map<std::string, std::string> { { "id", "share-9" } }));
    ASSERT_TRUE(processChannel().deliverReply(requests.last().requestId, true,
        KFakeCloudSvrProxy::result(0, { { "response", kGoodFile } })));
    CAT_TRY_ASSERT(m_pageEvents.events().size() == 2, 5000);
    EXPECT_EQ(m_pageEvents.events().last().payload.value(QStringLiteral("taskType")).toInt(), 31);
    EXPECT_EQ(m_pageEvents.events().last().payload.value(QStringLiteral("fileId")).toString(),
        QStringLiteral("42"));
}

TEST_F(Bubble, AnswerToNoOpenRequestIsOnlyLogged)
{
    ASSERT_TRUE(makeReady(m_bubble));
    add(file(QStringLiteral("T1")));
    ASSERT_EQ(shareRequests().size(), 1);
    const QString requestId = shareRequests().first().requestId;
    const auto answer = KFakeCloudSvrProxy::result(0, { { "response", kGoodFile } });
    ASSERT_TRUE(processChannel().deliverReply(requestId, true, answer));
    CAT_TRY_ASSERT(m_pageEvents.events().size() == 1, 5000);

    // Begins after the first answer was dealt with. The same reply then finds its request closed:
    // it gets the state line but no fileId line and no event.
    LogCapture log;
    ASSERT_TRUE(processChannel().deliverReply(requestId, true, answer));
    CAT_TRY_ASSERT(!log.texts().isEmpty(), 5000);
    settle();
    EXPECT_EQ(log.texts(),
        QStringList { QStringLiteral(
            "KReceiveMsgWidget::onGetShareInfoByIdV5: bOk:1 result.state:0 apiResult:") });
    EXPECT_EQ(m_pageEvents.events().size(), 1);
}

// Where a bubble goes in a work area.
struct CornerCase
{
    const char* name;
    QRect workArea;
    QSize size;
    QPoint corner;
    friend std::ostream& operator<<(std::ostream& os, const CornerCase& c) { return os << c.name; }
};

class BubbleCorner : public ::testing::TestWithParam<CornerCase>
{ };

// The top left is area start + area size - 1 - bubble size on each axis. Full HD above a task bar
// gives 0 + 1920 - 1 - 420 = 1499 and 0 + 1040 - 1 - 226 = 813; the left screen gives -1280 + 1280
// - 1 - 420 = -421. The area's own offset has to be counted in: with the task bar on the left, 60
// + 1860 again ends at 1920.
TEST_P(BubbleCorner, EndsOnePixelShortOfTheRightAndBottomEdges)
{
    EXPECT_EQ(KReceiveMsgWidget::cornerOf(GetParam().workArea, GetParam().size), GetParam().corner);
}

INSTANTIATE_TEST_SUITE_P(WorkAreas, BubbleCorner,
    ::testing::Values(CornerCase { "fullHdAboveATaskBar", QRect(0, 0, 1920, 1040), QSize(420, 226),
                          QPoint(1499, 813) },
        CornerCase {
            "taskBarOnTheLeft", QRect(60, 0, 1860, 1080), QSize(420, 226), QPoint(1499, 853) },
        CornerCase { "screenLeftOfThePrimary", QRect(-1280, 0, 1280, 1024), QSize(420, 226),
            QPoint(-421, 797) },
        CornerCase { "doubleScale", QRect(0, 0, 3840, 2080), QSize(840, 452), QPoint(2999, 1627) }),
    CaseName());

TEST_F(Bubble, ShownBubbleSitsInTheCornerOfThePrimaryWorkArea)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The size goes through the DPI scale, so the checks below use the bubble's actual width and
    // height instead of 420 and 226.
    EXPECT_EQ(m_bubble->size(), KLiteStyle::dpiScaledSize(420, 226));
    EXPECT_TRUE(m_bubble->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(m_bubble->windowFlags().testFlag(Qt::FramelessWindowHint));

    add(message(RequestTransFile, QStringLiteral("T1")));
    ASSERT_TRUE(m_bubble->isVisible());
    const QRect geometry = m_bubble->geometry();
    EXPECT_EQ(geometry.x(), area.x() + area.width() - 1 - m_bubble->width());
    EXPECT_EQ(geometry.y(), area.y() + area.height() - 1 - m_bubble->height());
    // QRect::right() is x + width - 1, so 2 is added to reach the edge: 1499 + 420 - 1 = 1918, and
    // 1918 + 2 = 1920. bottom() works the same way.
    EXPECT_EQ(geometry.right() + 2, area.x() + area.width()) << "one pixel short on the right";
    EXPECT_EQ(geometry.bottom() + 2, area.y() + area.height()) << "one pixel short below";
    if (area == QRect(0, 0, 1920, 1040) && m_bubble->size() == QSize(420, 226)) {
        EXPECT_EQ(geometry.topLeft(), QPoint(1499, 813));
    }

    // The page's own height changes keep the bubble in its corner.
    m_bubble->setFixedHeight(m_bubble->height() + 40);
    m_bubble->onResized();
    EXPECT_EQ(m_bubble->geometry().bottom() + 2, area.y() + area.height());
}

TEST_F(Bubble, DesktopChangesBringAVisibleBubbleBackToItsCorner)
{
    QDesktopWidget* desktop = QApplication::desktop();
    ASSERT_NE(desktop, nullptr);
    const QPoint corner = KReceiveMsgWidget::cornerOf(
        QGuiApplication::primaryScreen()->availableGeometry(), m_bubble->size());
    add(message(RequestTransFile, QStringLiteral("T1")));
    // These QDesktopWidget signals are raised by name to play a desktop change without one. Each
    // takes an int, which the Q_ARG must match.
    for (const char* signal : { "resized", "workAreaResized", "screenCountChanged" }) {
        // Moved away in each round, so every signal has to bring the bubble back by itself.
        m_bubble->move(5, 5);
        ASSERT_TRUE(QMetaObject::invokeMethod(desktop, signal, Q_ARG(int, 0)));
        EXPECT_EQ(m_bubble->pos(), corner) << signal;
    }

    m_bubble->hide();
    m_bubble->move(5, 5);
    ASSERT_TRUE(QMetaObject::invokeMethod(desktop, "workAreaResized", Q_ARG(int, 0)));
    EXPECT_EQ(m_bubble->pos(), QPoint(5, 5)) << "a hidden bubble stays where it is";
}

TEST_F(Bubble, ClosingOnlyHidesAndTheNextTaskShowsItAgain)
{
    ASSERT_TRUE(makeReady(m_bubble));
    add(message(RequestTransFile, QStringLiteral("T1")));
    ASSERT_TRUE(m_bubble->isVisible());
    m_bubble->onSetIgnoreTaskId(QStringLiteral("T1"));
    EXPECT_TRUE(m_bubble->close());
    // Runs any deletion that close() may have scheduled, so a bubble that deletes itself on close
    // would be gone before the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    settle();
    ASSERT_TRUE(m_bubble);
    EXPECT_FALSE(m_bubble->isVisible());

    add(message(CancelTransFile, QStringLiteral("T1")));
    EXPECT_FALSE(m_bubble->isVisible()) << "ignored ids survive the close";
    add(message(RequestTransFile, QStringLiteral("T2")));
    EXPECT_TRUE(m_bubble->isVisible());
    EXPECT_EQ(raisedTaskIds(), (QStringList { QStringLiteral("T1"), QStringLiteral("T2") }));
}

TEST_F(Bubble, WaitingTasksOfOneDeviceAreBoundedDroppingItsOldest)
{
    LogCapture log;
    // One more than fits: with a limit of n the tasks are T0 to Tn, T0 is dropped and T1 to Tn are
    // left. The single log line shows that nothing else was dropped.
    const int count = KReceiveMsgWidget::MaxPendingTasksPerDevice + 1;
    for (int i = 0; i < count; ++i)
        add(message(RequestTransFile, QStringLiteral("T%1").arg(i)));
    EXPECT_EQ(log.texts(),
        QStringList { QStringLiteral(
            "KReceiveMsgWidget::addTask: too many waiting tasks, dropped taskId:T0 deviceId:A") });

    ASSERT_TRUE(makeReady(m_bubble));
    const QStringList ids = raisedTaskIds();
    ASSERT_EQ(ids.size(), KReceiveMsgWidget::MaxPendingTasksPerDevice);
    EXPECT_EQ(ids.first(), QStringLiteral("T1"));
    EXPECT_EQ(ids.last(), QStringLiteral("T%1").arg(count - 1));
}

TEST_F(Bubble, FloodOfOtherDevicesDoesNotPushOutAWaitingTask)
{
    // The oldest task of all, and the one to go first if the total limit simply dropped by age.
    add(message(RequestTransFile, QStringLiteral("mine")));
    // More devices than the total holds, each up to its own bound.
    const int devices
        = KReceiveMsgWidget::MaxPendingTasks / KReceiveMsgWidget::MaxPendingTasksPerDevice + 2;
    // Each device sends 4 tasks above its own limit, and even after that trimming the rest exceeds
    // the total. With limits of, say, 8 and 32 there are 32 / 8 + 2 = 6 devices, and 6 * 8 = 48
    // tasks compete for 32 places.
    for (int d = 0; d < devices; ++d) {
        for (int i = 0; i < KReceiveMsgWidget::MaxPendingTasksPerDevice + 4; ++i) {
            m_bubble->addTask(message(RequestTransFile, QStringLiteral("F%1-%2").arg(d).arg(i)),
                peer(QStringLiteral("flood-%1").arg(d)));
        }
    }
    ASSERT_TRUE(makeReady(m_bubble));
    const QStringList ids = raisedTaskIds();
    EXPECT_LE(ids.size(), KReceiveMsgWidget::MaxPendingTasks);
    EXPECT_EQ(ids.first(), QStringLiteral("mine"));
}

TEST_F(Bubble, ShareRequestsAreBoundedDroppingTheOldest)
{
    ASSERT_TRUE(makeReady(m_bubble));
    LogCapture log;
    const int count = KReceiveMsgWidget::MaxPendingShareRequests + 1;
    for (int i = 0; i < count; ++i)
        add(file(QStringLiteral("T%1").arg(i)));
    const QList<KFakeCloudSvrProxy::Call> requests = shareRequests();
    // All requests went out, including the one that was dropped: dropping means that the bubble
    // forgets the oldest request, not that it holds back the new one.
    ASSERT_EQ(requests.size(), count);
    EXPECT_EQ(log.texts(),
        QStringList {
            QStringLiteral(
                "KReceiveMsgWidget::requestShareInfo: too many share requests, dropped requestId:")
            + requests.first().requestId });

    const auto answer = KFakeCloudSvrProxy::result(0, { { "response", kGoodFile } });
    // The channel accepts both replies, but the first belongs to the forgotten request and must
    // raise nothing, not even a failure event for T0.
    ASSERT_TRUE(processChannel().deliverReply(requests.first().requestId, true, answer));
    ASSERT_TRUE(processChannel().deliverReply(requests.last().requestId, true, answer));
    CAT_TRY_ASSERT(!m_pageEvents.events().isEmpty(), 5000);
    settle();
    EXPECT_EQ(raisedTaskIds(), QStringList { QStringLiteral("T%1").arg(count - 1) });
}

} // namespace
