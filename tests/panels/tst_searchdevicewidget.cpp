#include "jsbridge/kcrossaccountjshandle.h"
#include "jsbridge/kcrossaccountjsobj.h"
#include "panels/ksearchdeviceloaderrorwidget.h"
#include "panels/ksearchdeviceskeletonwidget.h"
#include "searchpanelfixture.h"
#include "support/casename.h"
#include "support/logcapture.h"
#include "zavlite/ui/klitestyle.h"
#include "zavlite/webview/kxwebviewjscontext.h"

#include <QDesktopServices>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>
#include <QStackedLayout>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

using CrossAccountTransFile::TransferRecord;
using CrossAccountTransFile::Protocol::CrossAccountTransFileData;

const QString kDeviceInfo = QStringLiteral("event.crossaccount.update.othersDeviceInfo");
const QString kOffline = QStringLiteral("event.crossaccount.update.othersDeviceOffline");
const QString kStatus = QStringLiteral("event.crossaccount.update.discoverServiceStatus");
const QString kTaskStatus = QStringLiteral("event.crossaccount.update.taskStatus");

QWidget* currentPage(KSearchDeviceWidget* panel)
{
    auto* stack = panel->findChild<QStackedLayout*>();
    return stack ? stack->currentWidget() : nullptr;
}

KCrossAccountJsHandle* handleOf(KxWebViewContainer* container)
{
    auto* jsObj = qobject_cast<KCrossAccountJsObj*>(
        container->javaScriptObject(QStringLiteral("clientAPI")));
    if (!jsObj)
        return nullptr;
    jsObj->initHandlers();
    return qobject_cast<KCrossAccountJsHandle*>(jsObj->handler(QStringLiteral("crossaccount")));
}

// Runs a script in the page and waits for its value.
QVariant evaluate(KxWebViewContainer* container, const QString& script)
{
    auto* view = qobject_cast<QWebEngineView*>(container->getWebView());
    QVariant value;
    bool done = false;
    view->page()->runJavaScript(script, [&](const QVariant& v) {
        value = v;
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&done] { return done; }, 10000));
    return value;
}

void saveShot(QWidget* widget, const QString& name)
{
    QDir().mkpath(QStringLiteral(CAT_ARTIFACT_DIR));
    widget->grab().save(
        QDir(QStringLiteral(CAT_ARTIFACT_DIR)).filePath(name + QStringLiteral(".png")));
}

// Opens system-browser URLs into a list instead.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
    Q_INVOKABLE void open(const QUrl& url) { opened.append(url); }
};

using SearchPanel = SearchPanelFixture;

TEST_F(SearchPanel, BuildsAFramelessFixedWindowShowingTheSkeletonFirst)
{
    EXPECT_EQ(m_panel->fileId(), QStringLiteral("file-1"));
    EXPECT_TRUE(m_panel->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(m_panel->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(m_panel->size(), KLiteStyle::dpiScaledSize(540, 550));
    EXPECT_EQ(m_panel->windowTitle(), QStringLiteral("device transfer"));
    EXPECT_EQ(currentPage(m_panel), m_panel->findChild<KSearchDeviceSkeletonWidget*>());

    m_panel->initPanel(fileParams(QStringLiteral("file-2")));
    EXPECT_EQ(m_panel->fileId(), QStringLiteral("file-1"));
    EXPECT_EQ(m_panel->findChildren<KxWebViewContainer*>().size(), 1);
}

TEST_F(SearchPanel, PageThatReportsReadyReplacesTheSkeletonAndAnswersItsCalls)
{
    LogCapture log;
    m_panel->show();
    saveShot(m_panel, QStringLiteral("skeleton-scale1"));
    QTRY_VERIFY_WITH_TIMEOUT(currentPage(m_panel) == container()->getWebView(), 60000);
    EXPECT_TRUE(
        log.texts().contains(QStringLiteral("KSearchDeviceWidget::listenDiscoverService: begin")));

    // A page call reaches the handle and its answer comes back to the page.
    evaluate(container(),
        QStringLiteral("clientAPI.call('crossaccount', 'setInternalHosts', "
                       "{hosts: ''}).then(function (r) { window.answer = r; })"));
    QTRY_COMPARE_WITH_TIMEOUT(
        evaluate(container(), QStringLiteral("JSON.stringify(window.answer)")).toString(),
        QStringLiteral(R"({"result":false})"), 10000);

    // Events reach the page.
    m_panel->onSetSearchId(7);
    StoreWaiter history;
    discover(record(0, 7, 1, QStringLiteral("dev-a")));
    QTRY_COMPARE_WITH_TIMEOUT(
        evaluate(container(), QStringLiteral("window.receivedEvents.length")).toInt(), 1, 10000);
    QTest::qWait(200);
    saveShot(m_panel, QStringLiteral("page-scale1"));
}

TEST_F(SearchPanel, PageThatNeverReportsReadyBringsTheErrorPageAndReloadRecovers)
{
    delete m_panel.data();
    installPage(false);
    m_panel = new KSearchDeviceWidget(nullptr);
    m_panel->initPanel(fileParams(QStringLiteral("file-1")));
    m_panel->show();
    auto* errorPage = m_panel->findChild<KSearchDeviceLoadErrorWidget*>();
    QTRY_VERIFY_WITH_TIMEOUT(
        currentPage(m_panel) == errorPage, KSearchDeviceWidget::LoadTimeoutMs + 20000);
    saveShot(m_panel, QStringLiteral("error-scale1"));

    installPage(true);
    auto* refresh = errorPage->findChild<QPushButton*>(QStringLiteral("refreshButton"));
    ASSERT_NE(refresh, nullptr);
    refresh->click();
    EXPECT_EQ(currentPage(m_panel), errorPage) << "the panel waits for the page to report ready";
    QTRY_VERIFY_WITH_TIMEOUT(currentPage(m_panel) == container()->getWebView(), 60000);
}

TEST(SearchPanelScale, DoubleScaleDoublesTheWindow)
{
    KLiteStyle::setScaleFactor(2);
    KCrossAccountTransferMgr manager;
    auto* panel = new KSearchDeviceWidget(nullptr);
    panel->initPanel(SearchPanelFixture::fileParams(QStringLiteral("file-s")));
    EXPECT_EQ(panel->size(), QSize(1080, 1100));
    panel->show();
    QTest::qWait(200);
    saveShot(panel, QStringLiteral("skeleton-scale2"));
    auto* container = panel->findChild<KxWebViewContainer*>();
    QTRY_VERIFY_WITH_TIMEOUT(currentPage(panel) == container->getWebView(), 60000);
    QTest::qWait(300);
    saveShot(panel, QStringLiteral("page-scale2"));
    panel->onLoadWebTimeout();
    QTest::qWait(100);
    saveShot(panel, QStringLiteral("error-scale2"));
    delete panel;
    KLiteStyle::setScaleFactor(0);
}

// Logic of the panel with a page that never reports ready: the tests subscribe it themselves.
class SearchPanelLogic : public SearchPanelFixture
{
protected:
    bool withPage() const override { return false; }
    void SetUp() override
    {
        SearchPanelFixture::SetUp();
        m_panel->onSetSearchId(7);
        m_panel->onWebLoadFinish();
        settle();
    }
    // Waits for the store's history answers to come back as page events.
    void waitForEvents(int count)
    {
        EXPECT_TRUE(QTest::qWaitFor([this, count] { return m_events->count() >= count; }, 5000));
        settle();
    }
};

struct DiscoveryCase
{
    const char* name;
    int operation;
    quint64 id;
    int state;
    QStringList events;
    friend std::ostream& operator<<(std::ostream& os, const DiscoveryCase& c)
    {
        return os << c.name;
    }
};

class SearchPanelDiscovery : public SearchPanelLogic,
                             public ::testing::WithParamInterface<DiscoveryCase>
{ };

TEST_P(SearchPanelDiscovery, RaisesTheEventsOfTheRecord)
{
    const DiscoveryCase& c = GetParam();
    discover(record(c.operation, c.id, c.state, QStringLiteral("dev-a")));
    waitForEvents(c.events.size());
    QTest::qWait(50);
    settle();
    EXPECT_EQ(eventNames(), c.events);
}

INSTANTIATE_TEST_SUITE_P(Records, SearchPanelDiscovery,
    ::testing::Values(DiscoveryCase { "switchedOn", 2, 0, 0, { kStatus } },
        DiscoveryCase { "switchedOff", 3, 99, 1, { kStatus } },
        DiscoveryCase { "operationOneIgnored", 1, 7, 1, {} },
        DiscoveryCase { "operationFourIgnored", 4, 7, 1, {} },
        DiscoveryCase { "otherSearchIgnored", 0, 8, 1, {} },
        DiscoveryCase { "offline", 0, 7, 0, { kOffline } },
        DiscoveryCase { "online", 0, 7, 1, { kDeviceInfo } },
        DiscoveryCase { "otherStateOnlyLogged", 0, 7, 2, {} }),
    CaseName());

TEST_F(SearchPanelLogic, SwitchEventsCarryTheSwitchAndOfflineCarriesTheRecord)
{
    discover(record(3, 0, 0, QStringLiteral("dev-a")));
    discover(record(0, 7, 0, QStringLiteral("dev-a")));
    const auto raised = events();
    ASSERT_EQ(raised.size(), 2);
    EXPECT_EQ(raised.at(0).second, (QJsonObject { { QStringLiteral("switch"), false } }));
    EXPECT_EQ(raised.at(1)
                  .second.value(QStringLiteral("device"))
                  .toObject()
                  .value(QStringLiteral("identify_info"))
                  .toObject()
                  .value(QStringLiteral("device_id")),
        QStringLiteral("dev-a"));
    EXPECT_EQ(raised.at(1).second.value(QStringLiteral("operation")).toInt(), 0);
}

TEST_F(SearchPanelLogic, OnlineDeviceComesWithItsTenNewestMessagesNewestFirst)
{
    for (int i = 1; i <= 12; ++i) {
        TransferRecord r;
        r.userId = QStringLiteral("peer-user");
        r.deviceId = QStringLiteral("dev-a");
        r.deviceName = QStringLiteral("PC dev-a");
        r.msgTime = 1000 + i;
        r.msgType = TransferRecord::SentAndFinished;
        ASSERT_TRUE(m_manager->insertMsg(r));
    }
    flushStore();
    LogCapture log;
    discover(record(0, 7, 1, QStringLiteral("dev-a")));
    waitForEvents(1);
    ASSERT_EQ(eventNames(), QStringList { kDeviceInfo });
    const QJsonObject info = events().first().second;
    EXPECT_EQ(info.value(QStringLiteral("name")).toString(),
        QStringLiteral("zor_softbus_service_discovery"));
    EXPECT_EQ(info.value(QStringLiteral("ip")).toString(), QStringLiteral("192.0.2.9"));
    EXPECT_EQ(info.value(QStringLiteral("port")).toInt(), 7100);
    EXPECT_EQ(info.value(QStringLiteral("state")).toInt(), 1);
    EXPECT_EQ(info.value(QStringLiteral("id")).toDouble(), 7.0);
    EXPECT_EQ(info.value(QStringLiteral("device"))
                  .toObject()
                  .value(QStringLiteral("net_info"))
                  .toObject()
                  .keys(),
        (QStringList { QStringLiteral("ip"), QStringLiteral("port"), QStringLiteral("ports"),
            QStringLiteral("type") }));
    const QJsonArray history = info.value(QStringLiteral("transferRecord")).toArray();
    ASSERT_EQ(history.size(), 10);
    EXPECT_EQ(history.first().toObject().value(QStringLiteral("msgTime")).toDouble(), 1012.0);
    EXPECT_EQ(history.last().toObject().value(QStringLiteral("msgTime")).toDouble(), 1003.0);
    EXPECT_EQ(history.first().toObject().value(QStringLiteral("deviceName")).toString(),
        QStringLiteral("PC dev-a"));
    EXPECT_TRUE(log.texts().contains(
        QStringLiteral("KSearchDeviceWidget::listenDiscoverService::operator(): deviceId:dev-a, "
                       "deviceName:PC dev-a, "
                       "clientType:pc osType:linux serviceName:zor_softbus_service_discovery, "
                       "serviceIp:192.0.2.9, "
                       "servicePort:7100, state:1")));
}

TEST_F(SearchPanelLogic, TwoOnlineRecordsWhileAQueryIsPendingGiveTwoEvents)
{
    discover(record(0, 7, 1, QStringLiteral("dev-a")));
    discover(record(0, 7, 1, QStringLiteral("dev-a")));
    waitForEvents(2);
    EXPECT_EQ(eventNames(), (QStringList { kDeviceInfo, kDeviceInfo }));
}

TEST_F(SearchPanelLogic, DeviceIdWithAQuoteMatchesOnlyItsOwnHistory)
{
    for (const QString& id :
        { QStringLiteral("dev'x"), QStringLiteral("dev"), QStringLiteral("dev'x' OR '1'='1") }) {
        TransferRecord r;
        r.deviceId = id;
        r.msgTime = 1;
        ASSERT_TRUE(m_manager->insertMsg(r));
    }
    flushStore();
    discover(record(0, 7, 1, QStringLiteral("dev'x")));
    waitForEvents(1);
    ASSERT_EQ(eventNames(), QStringList { kDeviceInfo });
    const QJsonArray history
        = events().first().second.value(QStringLiteral("transferRecord")).toArray();
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history.first().toObject().value(QStringLiteral("deviceId")).toString(),
        QStringLiteral("dev'x"));
}

TEST_F(SearchPanelLogic, UnknownStoreAnswerIsLoggedAndRaisesNothing)
{
    LogCapture log;
    m_panel->onSelectMsgsResult(99, {});
    EXPECT_EQ(log.texts(),
        QStringList {
            QStringLiteral("KSearchDeviceWidget::onSelectMsgsResult: no found requestId:99") });
    EXPECT_TRUE(eventNames().isEmpty());
}

TEST_F(SearchPanelLogic, ReadyTwiceHandlesEachRecordTwice)
{
    m_panel->onWebLoadFinish();
    discover(record(2, 0, 0, QStringLiteral("dev-a")));
    EXPECT_EQ(eventNames(), (QStringList { kStatus, kStatus }));
}

TEST_F(SearchPanelLogic, ClosedPanelsSubscriptionReachesNothingAndOthersStillHear)
{
    delete m_panel.data();
    settle();
    KSearchDeviceWidget other;
    other.initPanel(fileParams(QStringLiteral("file-2")));
    QSignalSpy otherEvents(other.findChild<KxWebViewContainer*>()->eventHandler(),
        &KxJSApiEventHandler::eventBroadcast);
    other.onWebLoadFinish();
    settle();
    discover(record(2, 0, 0, QStringLiteral("dev-a")));
    discover(record(3, 0, 0, QStringLiteral("dev-a")));
    EXPECT_EQ(otherEvents.count(), 2);
}

struct TaskCase
{
    const char* name;
    int taskType;
    bool raised;
    friend std::ostream& operator<<(std::ostream& os, const TaskCase& c) { return os << c.name; }
};

class SearchPanelTaskStatus : public SearchPanelLogic,
                              public ::testing::WithParamInterface<TaskCase>
{ };

TEST_P(SearchPanelTaskStatus, PassesRepliesAndCancellationsToThePage)
{
    CrossAccountTransFileData transInfo;
    transInfo.taskType = GetParam().taskType;
    transInfo.taskId = QStringLiteral("42");
    SoftBus::Protocol::DeviceInfo device;
    device.identify_info.device_id = QStringLiteral("dev-b");
    m_panel->updateTaskStatus(transInfo, device);
    EXPECT_EQ(eventNames(), GetParam().raised ? QStringList { kTaskStatus } : QStringList {});
    if (GetParam().raised) {
        EXPECT_EQ(events().first().second.value(QStringLiteral("taskId")).toString(),
            QStringLiteral("42"));
    }
}

INSTANTIATE_TEST_SUITE_P(Types, SearchPanelTaskStatus,
    ::testing::Values(TaskCase { "agree", 10, true }, TaskCase { "reject", 11, true },
        TaskCase { "finish", 12, true }, TaskCase { "cancel", 32, true },
        TaskCase { "request", 30, false }, TaskCase { "send", 31, false },
        TaskCase { "none", 0, false }),
    CaseName());

TEST_F(SearchPanelLogic, FinishedTransferIsStoredInTheHistory)
{
    CrossAccountTransFileData transInfo;
    transInfo.taskType = 12;
    SoftBus::Protocol::DeviceInfo device;
    device.identify_info.user_id = QStringLiteral("peer");
    device.identify_info.device_id = QStringLiteral("dev-c");
    device.identify_info.device_name = QStringLiteral("Laptop");
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    m_panel->updateTaskStatus(transInfo, device);
    flushStore();
    discover(record(0, 7, 1, QStringLiteral("dev-c")));
    waitForEvents(2);
    ASSERT_EQ(eventNames(), (QStringList { kTaskStatus, kDeviceInfo }));
    const QJsonArray history
        = events().at(1).second.value(QStringLiteral("transferRecord")).toArray();
    ASSERT_EQ(history.size(), 1);
    const QJsonObject row = history.first().toObject();
    EXPECT_EQ(row.value(QStringLiteral("userId")).toString(), QStringLiteral("peer"));
    EXPECT_EQ(row.value(QStringLiteral("deviceName")).toString(), QStringLiteral("Laptop"));
    EXPECT_EQ(row.value(QStringLiteral("msgType")).toInt(), 1);
    EXPECT_GE(row.value(QStringLiteral("msgTime")).toDouble(), double(before));
}

TEST_F(SearchPanelLogic, LinksOpenInTheBrowserOnlyForInternalHostsSetByThePage)
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    KxWebViewClickedContext click;
    click.url = QUrl(QStringLiteral("https://help.example.com/transfer"));
    m_panel->onLinkClickedEvent(click);
    EXPECT_TRUE(catcher.opened.isEmpty());

    KCrossAccountJsHandle* handle = handleOf(container());
    ASSERT_NE(handle, nullptr);
    KxWebViewJSContext context(QStringLiteral("crossaccount"), QStringLiteral("setInternalHosts"),
        QStringLiteral(R"({"hosts":",,help.example.com,,docs.example.com,"})"));
    handle->setInternalHosts(context);
    EXPECT_EQ(context.result(), (QJsonObject { { QStringLiteral("result"), true } }));
    m_panel->onLinkClickedEvent(click);
    click.url = QUrl(QStringLiteral("https://other.example.com/"));
    m_panel->onLinkClickedEvent(click);
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_EQ(
        catcher.opened, QList<QUrl> { QUrl(QStringLiteral("https://help.example.com/transfer")) });
}

TEST_F(SearchPanelLogic, TaskIdsOfAnotherFileAreNotKept)
{
    m_panel->onSetSearchDeviceTaskId(QStringLiteral("t1"), QStringLiteral("file-9"));
    m_panel->onSetSearchDeviceTaskId(QStringLiteral("t2"), QStringLiteral("file-1"));
    EXPECT_FALSE(m_panel->hasTaskId(QStringLiteral("t1")));
    EXPECT_TRUE(m_panel->hasTaskId(QStringLiteral("t2")));
}

TEST_F(SearchPanelLogic, HandleSignalsReachThePanelAndCloseWebViewClosesIt)
{
    KCrossAccountJsHandle* handle = handleOf(container());
    ASSERT_NE(handle, nullptr);
    QSignalSpy ignored(handle, &KCrossAccountJsHandle::sigSetIgnoreTaskId);
    QSignalSpy closed(m_panel.data(), &KSearchDeviceWidget::sigCloseSearchDevice);
    m_panel->show();

    KxWebViewJSContext ready(
        QStringLiteral("crossaccount"), QStringLiteral("pageReady"), QStringLiteral("{}"));
    handle->pageReady(ready);
    EXPECT_EQ(currentPage(m_panel), container()->getWebView());

    Q_EMIT handle->sigSetSearchDeviceTaskId(QStringLiteral("t3"), QStringLiteral("file-1"));
    EXPECT_TRUE(m_panel->hasTaskId(QStringLiteral("t3")));

    KxWebViewJSContext close(QStringLiteral("crossaccount"), QStringLiteral("closeWebView"),
        QStringLiteral(R"({"taskIdList":""})"));
    handle->closeWebView(close);
    EXPECT_EQ(ignored.count(), 0);
    EXPECT_EQ(closed.count(), 1);
    QTRY_VERIFY(m_panel.isNull());
}

TEST_F(SearchPanelLogic, HandleWithoutOwnerDoesNotClose)
{
    KCrossAccountJsObj orphanObject(container(), nullptr);
    orphanObject.initHandlers();
    auto* handle = qobject_cast<KCrossAccountJsHandle*>(
        orphanObject.handler(QStringLiteral("crossaccount")));
    ASSERT_NE(handle, nullptr);
    QSignalSpy ignored(handle, &KCrossAccountJsHandle::sigSetIgnoreTaskId);
    m_panel->show();
    KxWebViewJSContext close(QStringLiteral("crossaccount"), QStringLiteral("closeWebView"),
        QStringLiteral(R"({"taskIdList":"a,b"})"));
    handle->closeWebView(close);
    EXPECT_EQ(ignored.count(), 1);
    EXPECT_EQ(ignored.first().first().toString(), QStringLiteral("a,b"));
    EXPECT_TRUE(m_panel->isVisible());
}

TEST_F(SearchPanelLogic, EmptyHostsAreRefused)
{
    KCrossAccountJsHandle* handle = handleOf(container());
    QSignalSpy hosts(handle, &KCrossAccountJsHandle::sigSetInternalHosts);
    LogCapture log;
    KxWebViewJSContext context(
        QStringLiteral("crossaccount"), QStringLiteral("setInternalHosts"), QStringLiteral("{}"));
    handle->setInternalHosts(context);
    EXPECT_EQ(context.result(), (QJsonObject { { QStringLiteral("result"), false } }));
    EXPECT_EQ(hosts.count(), 0);
    EXPECT_EQ(log.texts(),
        QStringList { QStringLiteral("KCrossAccountJsHandle::setInternalHosts: hosts is empty") });
}

} // namespace

#include "tst_searchdevicewidget.moc"
