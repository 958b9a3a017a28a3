/*
 * Drives the device search panel from outside and checks what a user, its web page and its log
 * would see. The tests follow one path: the panel shows a skeleton, builds its web view later,
 * switches to it once the page reports ready, and falls back to an error page when that report
 * does not come. One group runs a real page and polls for asynchronous results. Another uses a
 * page that stays silent and calls the panel's slots directly, feeding discovery records in and
 * reading the broadcast page events back. A panel must have a search id and a ready report before
 * records of operation 0 raise events, so the logic fixture sets up both first.
 */
#include "jsbridge/kcrossaccountjshandle.h"
#include "jsbridge/kcrossaccountjsobj.h"
#include "panels/ksearchdeviceloaderrorwidget.h"
#include "panels/ksearchdeviceskeletonwidget.h"
#include "searchpanelfixture.h"
#include "support/casename.h"
#include "support/logcapture.h"
#include "support/pagescript.h"
#include "support/waituntil.h"
#include "zavlite/ui/klitestyle.h"
#include "zavlite/webview/kxwebviewjscontext.h"

#include <QDesktopServices>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>
#include <QStackedLayout>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

namespace {

using CrossAccountTransFile::TransferRecord;
using CrossAccountTransFile::Protocol::CrossAccountTransFileData;

// These names are spelled out as literals, so a name changed in the panel makes a comparison here
// fail instead of following along.
const QString kDeviceInfo = QStringLiteral("event.crossaccount.update.othersDeviceInfo");
const QString kOffline = QStringLiteral("event.crossaccount.update.othersDeviceOffline");
const QString kStatus = QStringLiteral("event.crossaccount.update.discoverServiceStatus");
const QString kTaskStatus = QStringLiteral("event.crossaccount.update.taskStatus");

// Finds the layout by type alone, so it relies on the panel's page stack being the first stacked
// layout among its children. Gives null when there is none.
QWidget* currentPage(KSearchDeviceWidget* panel)
{
    auto* stack = panel->findChild<QStackedLayout*>();
    return stack ? stack->currentWidget() : nullptr;
}

// Takes the route a page call takes: the object published as clientAPI, then its handler named
// crossaccount. Either cast can fail and give null, so check the result before using it.
KCrossAccountJsHandle* handleOf(KxWebViewContainer* container)
{
    auto* jsObj = qobject_cast<KCrossAccountJsObj*>(
        container->javaScriptObject(QStringLiteral("clientAPI")));
    if (!jsObj)
        return nullptr;
    jsObj->initHandlers();
    return qobject_cast<KCrossAccountJsHandle*>(jsObj->handler(QStringLiteral("crossaccount")));
}

// Creates the directory if needed and renders the widget into a PNG. The result of save() is not
// checked, so a picture that cannot be written does not fail the test.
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
    // QDesktopServices looks this method up by the string "open" through the meta-object, so it
    // must stay invokable, keep its name and take one QUrl. That lookup is why the class needs
    // Q_OBJECT and the file includes its own moc output.
    Q_INVOKABLE void open(const QUrl& url) { opened.append(url); }
};

using SearchPanel = SearchPanelFixture;

TEST_F(SearchPanel, BuildsAFramelessFixedWindowShowingTheSkeletonFirst)
{
    EXPECT_EQ(m_panel->fileId(), QStringLiteral("file-1"));
    EXPECT_TRUE(m_panel->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(m_panel->testAttribute(Qt::WA_DeleteOnClose));
    // The expected size goes through the same scaling helper, so the check does not depend on the
    // scale factor in force. SearchPanelScale checks against explicit factors.
    EXPECT_EQ(m_panel->size(), KLiteStyle::dpiScaledSize(540, 550));
    EXPECT_EQ(m_panel->windowTitle(), QStringLiteral("device transfer"));
    EXPECT_EQ(currentPage(m_panel), m_panel->findChild<KSearchDeviceSkeletonWidget*>());

    // A second initPanel() must change nothing: the panel keeps file-1 and still has one web view
    // container, not two.
    m_panel->initPanel(fileParams(QStringLiteral("file-2")));
    EXPECT_EQ(m_panel->fileId(), QStringLiteral("file-1"));
    EXPECT_EQ(m_panel->findChildren<KxWebViewContainer*>().size(), 1);
}

TEST_F(SearchPanel, PageThatReportsReadyReplacesTheSkeletonAndAnswersItsCalls)
{
    LogCapture log;
    m_panel->show();
    saveShot(m_panel, QStringLiteral("skeleton-scale1"));
    // The view becomes the current page only after the page's script has run and reported ready,
    // which happens in the event loop, so this polls with a long limit.
    CAT_TRY_ASSERT(currentPage(m_panel) == container()->getWebView(), 60000);
    EXPECT_TRUE(
        log.texts().contains(QStringLiteral("KSearchDeviceWidget::listenDiscoverService: begin")));

    // A page call reaches the handle and its answer comes back to the page.
    evaluateInPage(container(),
        QStringLiteral("clientAPI.call('crossaccount', 'setInternalHosts', "
                       "{hosts: ''}).then(function (r) { window.answer = r; })"));
    // The promise resolves later, so the answer is polled; until then the script yields undefined,
    // which turns into an empty string. Empty hosts are refused, so the expected answer is a false
    // result that the handle itself produced.
    CAT_TRY_ASSERT(
        evaluateInPage(container(), QStringLiteral("JSON.stringify(window.answer)")).toString()
            == QStringLiteral(R"({"result":false})"),
        10000);

    // Events reach the page.
    m_panel->onSetSearchId(7);
    StoreWaiter history;
    // Id 7 equals the search id set above and state 1 means online, so the record raises one
    // event. With id 8 the panel would ignore it.
    discover(record(0, 7, 1, QStringLiteral("dev-a")));
    CAT_TRY_ASSERT(
        evaluateInPage(container(), QStringLiteral("window.receivedEvents.length")).toInt() == 1,
        10000);
    // Gives the page time to draw the received event before the picture is taken.
    QTest::qWait(200);
    saveShot(m_panel, QStringLiteral("page-scale1"));
}

TEST_F(SearchPanel, PageThatNeverReportsReadyBringsTheErrorPageAndReloadRecovers)
{
    // The panel has to be built anew after the silent page is installed, because the fixture's
    // panel was set up with the page that reports ready.
    delete m_panel.data();
    installPage(false);
    m_panel = new KSearchDeviceWidget(nullptr);
    m_panel->initPanel(fileParams(QStringLiteral("file-1")));
    m_panel->show();
    auto* errorPage = m_panel->findChild<KSearchDeviceLoadErrorWidget*>();
    // The error page is due when the panel's own load limit runs out; the extra 20 seconds are
    // slack on top of it.
    CAT_TRY_ASSERT(currentPage(m_panel) == errorPage, KSearchDeviceWidget::LoadTimeoutMs + 20000);
    saveShot(m_panel, QStringLiteral("error-scale1"));

    // The working page must be in place before the click, since the reload fetches whatever is
    // installed at that moment.
    installPage(true);
    auto* refresh = errorPage->findChild<QPushButton*>(QStringLiteral("refreshButton"));
    ASSERT_NE(refresh, nullptr);
    refresh->click();
    EXPECT_EQ(currentPage(m_panel), errorPage) << "the panel waits for the page to report ready";
    CAT_TRY_ASSERT(currentPage(m_panel) == container()->getWebView(), 60000);
}

// The page reaches back to a loopback web server that answers every request with "ok".
class LoopbackServer : public QObject
{
public:
    // listen() gets no port, so the system picks a free one and url() reads it back. Test runs
    // side by side therefore do not compete for a fixed port.
    LoopbackServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // Counts at accept time, before a request has been read, so even a connection that
                // sends nothing shows up.
                ++connections;
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->readAll();
                    // The allow-origin header lets a script from another origin read the reply, so
                    // CORS is not what hides it from the page. Content-Length 2 matches the body
                    // "ok" and has to change with it.
                    socket->write("HTTP/1.1 200 OK\r\nAccess-Control-Allow-Origin: *\r\n"
                                  "Content-Type: text/plain\r\nContent-Length: 2\r\n"
                                  "Connection: close\r\n\r\nok");
                    socket->disconnectFromHost();
                });
                // disconnectFromHost() first sends what is still buffered, so the socket is
                // deleted only once it is disconnected. deleteLater is needed because the socket
                // is still emitting its signal at that point.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        m_server.listen(QHostAddress::LocalHost);
    }
    QString url() const
    {
        return QStringLiteral("http://127.0.0.1:%1/ping").arg(m_server.serverPort());
    }

    int connections = 0;

private:
    QTcpServer m_server;
};

// What the page gets back when it asks url with XMLHttpRequest: "<status> <text>".
QString pageRequest(KxWebViewContainer* container, const QString& url)
{
    // Clearing window.reply first keeps an earlier answer from being taken for this one. The
    // loadend event fires after success and failure alike: a blocked request gives status 0 and no
    // text, so the reply is "0 " and the wait still ends. The url goes between single quotes
    // unescaped and must not contain one.
    evaluateInPage(container,
        QStringLiteral(
            "window.reply = undefined; var x = new XMLHttpRequest(); x.open('GET', '%1');"
            "x.onloadend = function () { window.reply = x.status + ' ' + x.responseText; };"
            "x.send(); 0")
            .arg(url));
    QString reply;
    // An ASSERT macro cannot be used in a function that returns a value. On a timeout the failure
    // is recorded and the caller gets an empty string.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            reply = evaluateInPage(container, QStringLiteral("window.reply")).toString();
            return !reply.isEmpty();
        },
        10000));
    return reply;
}

// Notes whether the panel's web view existed when the skeleton was first painted.
class FirstPaintProbe : public QObject
{
public:
    // The skeleton must already exist here, as it is dereferenced at once, so the probe is made
    // after initPanel(). It must also be made before the panel is shown, or the first paint goes
    // by unseen.
    explicit FirstPaintProbe(KSearchDeviceWidget* panel)
        : m_panel(panel)
    {
        panel->findChild<KSearchDeviceSkeletonWidget*>()->installEventFilter(this);
    }
    bool painted = false;
    bool viewExisted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter runs before the skeleton handles the event, so viewExisted tells what the
        // panel held at that moment. Later paints are ignored, because the view is expected to
        // exist by then.
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            viewExisted = m_panel->findChild<KxWebViewContainer*>() != nullptr;
        }
        // Passing the event on lets the skeleton paint as usual; returning true here would leave
        // it blank.
        return QObject::eventFilter(watched, event);
    }

private:
    KSearchDeviceWidget* m_panel;
};

// Building the web engine's view takes many times as long as the skeleton: the user sees the
// skeleton first.
TEST_F(SearchPanel, SkeletonIsPaintedBeforeTheWebViewIsBuilt)
{
    delete m_panel.data();
    m_panel = new KSearchDeviceWidget(nullptr);
    m_panel->initPanel(fileParams(QStringLiteral("file-1")));
    // initPanel() alone must not build the view; that is left for the event loop, which has not
    // run since.
    EXPECT_EQ(container(), nullptr);
    FirstPaintProbe probe(m_panel);
    m_panel->showOnTop();
    // The order of these checks follows the sequence under test: the skeleton is painted, the view
    // gets built, then the page reports ready and takes over.
    CAT_TRY_ASSERT(probe.painted, 10000);
    EXPECT_FALSE(probe.viewExisted);
    CAT_TRY_ASSERT(container() != nullptr, 10000);
    CAT_TRY_ASSERT(currentPage(m_panel) == container()->getWebView(), 60000);
}

// Swallows the paint events of the object it filters, as a window that is never exposed gets none.
class PaintSwallower : public QObject
{
protected:
    // Returning true stops the event from reaching the filtered object. Other event types get
    // false and go through.
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::Paint; }
};

TEST_F(SearchPanel, ShownPanelThatIsNeverPaintedStillGetsItsPage)
{
    delete m_panel.data();
    m_panel = new KSearchDeviceWidget(nullptr);
    PaintSwallower swallower;
    // The filter goes on before the panel is shown, so that the very first paint is caught too.
    m_panel->installEventFilter(&swallower);
    m_panel->initPanel(fileParams(QStringLiteral("file-1")));
    m_panel->showOnTop();
    // The view has to appear without the panel having handled a paint event, so building it cannot
    // depend on that alone.
    CAT_TRY_ASSERT(container() != nullptr, 5000);
    m_panel->removeEventFilter(&swallower);
}

TEST_F(SearchPanel, CallsBeforeTheViewExistsTakeEffectOnceItIsBuilt)
{
    delete m_panel.data();
    LoopbackServer server;
    m_panel = new KSearchDeviceWidget(nullptr);
    m_panel->initPanel(fileParams(QStringLiteral("file-1")));
    ASSERT_EQ(container(), nullptr);
    // None of the following calls has a view to work on yet, so each must either be remembered or
    // do without it.
    m_panel->onSetInternalHosts({ QStringLiteral("127.0.0.1") });
    m_panel->onSetSearchId(7);
    m_panel->sendPageEvent(kStatus, QStringLiteral("{}"));
    m_panel->onReloadBtnClicked();
    m_panel->onLoadWebTimeout();
    // The timeout brings up the error page even though no view exists.
    EXPECT_EQ(currentPage(m_panel), m_panel->findChild<KSearchDeviceLoadErrorWidget*>());
    m_panel->showOnTop();

    // The page still loads and, once ready, replaces the error page.
    CAT_TRY_ASSERT(container() != nullptr, 10000);
    CAT_TRY_ASSERT(currentPage(m_panel) == container()->getWebView(), 60000);
    // The event handler belongs to the container, so the spy can be attached only now. It does not
    // see events raised earlier.
    QSignalSpy raised(container()->eventHandler(), &KxJSApiEventHandler::eventBroadcast);
    // The record matches search 7, so the offline event shows that the id set before the view
    // existed was kept. Offline needs no history query, so the count is checked without waiting.
    discover(record(0, 7, 0, QStringLiteral("dev-a")));
    ASSERT_EQ(raised.count(), 1);
    EXPECT_EQ(raised.first().first().toString(), kOffline);
}

// Internal hosts only decide where links may open: a page that names a host there does not get
// to load from it, or any script in the view could lift the kit's limit with one call.
TEST_F(SearchPanel, InternalHostsTheBridgeSetsDoNotWidenWhatThePageMayLoad)
{
    LoopbackServer server;
    m_panel->show();
    CAT_TRY_ASSERT(currentPage(m_panel) == container()->getWebView(), 60000);
    evaluateInPage(container(),
        QStringLiteral("clientAPI.call('crossaccount', 'setInternalHosts', {hosts: '127.0.0.1'})"
                       ".then(function (r) { window.hostsSet = r.result; }); 0"));
    // The hosts must have been accepted before the request goes out, otherwise a refusal would
    // prove nothing about them.
    CAT_TRY_ASSERT(
        evaluateInPage(container(), QStringLiteral("window.hostsSet === true")).toBool(), 10000);
    EXPECT_NE(pageRequest(container(), server.url()), QStringLiteral("200 ok"));
    // The reply alone cannot tell a request stopped beforehand from one whose answer was withheld.
    // A count of 0 shows that the page did not even connect.
    EXPECT_EQ(server.connections, 0);
}

struct ScaleCase
{
    const char* name;
    double factor;
    // GoogleTest prints a failing parameter with this operator; without it the message would show
    // the struct's raw bytes.
    friend std::ostream& operator<<(std::ostream& os, const ScaleCase& c) { return os << c.name; }
};

class SearchPanelScale : public ::testing::TestWithParam<ScaleCase>
{
protected:
    // The factor is set through a static call and is not tied to one panel. It must be in place
    // before the test body builds its panel, and TearDown puts it back to 0 so that later tests do
    // not inherit it.
    void SetUp() override { KLiteStyle::setScaleFactor(GetParam().factor); }
    void TearDown() override { KLiteStyle::setScaleFactor(0); }
};

// The page is laid out in design pixels as the window is: at scale 2 it is zoomed to 2.
TEST_P(SearchPanelScale, PageFillsItsScaledWindowAtTheDesignWidth)
{
    const double factor = GetParam().factor;
    // arg() writes a double in its short form, so factor 2.0 gives "-scale2" and files such as
    // skeleton-scale2.png.
    const QString suffix = QStringLiteral("-scale%1").arg(factor);
    // This suite does not derive from the panel fixture, so it makes its own manager. Declared
    // before the panel, it is destroyed after it.
    KCrossAccountTransferMgr manager;
    auto panel = std::make_unique<KSearchDeviceWidget>(nullptr);
    panel->initPanel(SearchPanelFixture::fileParams(QStringLiteral("file-s")));
    EXPECT_EQ(panel->size(), QSize(540, 550) * factor);
    FirstPaintProbe probe(panel.get());
    panel->show();
    // The other tests leave the pictures at scale 1.
    const bool shots = factor != 1.0;
    CAT_TRY_ASSERT(probe.painted, 10000);
    if (shots)
        saveShot(panel.get(), QStringLiteral("skeleton") + suffix);
    CAT_TRY_ASSERT(panel->findChild<KxWebViewContainer*>() != nullptr, 10000);
    auto* container = panel->findChild<KxWebViewContainer*>();
    CAT_TRY_ASSERT(currentPage(panel.get()) == container->getWebView(), 60000);
    // At factor 2 the window is 1080 pixels wide; zoomed to 2, the page still counts 1080 / 2 =
    // 540 CSS pixels. The zoom shows up in devicePixelRatio, which equals the factor on a screen
    // whose own ratio is 1.
    EXPECT_EQ(evaluateInPage(container, QStringLiteral("window.innerWidth")).toInt(), 540);
    EXPECT_EQ(
        evaluateInPage(container, QStringLiteral("window.devicePixelRatio")).toDouble(), factor);
    if (!shots)
        return;
    QTest::qWait(300);
    saveShot(panel.get(), QStringLiteral("page") + suffix);
    // Calling the timeout slot directly brings up the error page for its picture without waiting
    // for the real limit.
    panel->onLoadWebTimeout();
    QTest::qWait(100);
    saveShot(panel.get(), QStringLiteral("error") + suffix);
}

INSTANTIATE_TEST_SUITE_P(Factors, SearchPanelScale,
    ::testing::Values(ScaleCase { "one", 1.0 }, ScaleCase { "two", 2.0 }), CaseName());

// Logic of the panel with a page that never reports ready: the tests subscribe it themselves.
class SearchPanelLogic : public SearchPanelFixture
{
protected:
    // SetUp makes the ready report itself. A page that reported as well would add a second
    // subscription and double every event, as ReadyTwiceHandlesEachRecordTwice shows.
    bool withPage() const override { return false; }
    void SetUp() override
    {
        // The base SetUp has to run first because it creates the panel. onWebLoadFinish() then
        // stands in for the page's ready report and subscribes the panel to discovery records.
        SearchPanelFixture::SetUp();
        m_panel->onSetSearchId(7);
        m_panel->onWebLoadFinish();
        settle();
    }
    // Waits for the store's history answers to come back as page events.
    void waitForEvents(int count)
    {
        // Waits for at least count events, then settles so that surplus ones also arrive before
        // the caller compares the exact list. With count 0 the condition holds at once. A timeout
        // is recorded as a failure, but the test carries on.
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
    // The expected event names in order; an empty list means that the record must raise nothing.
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
    // When no events are expected the wait above returns straight away, so this pause gives a
    // wrongly raised event time to show up.
    QTest::qWait(50);
    settle();
    EXPECT_EQ(eventNames(), c.events);
}

// Operations 2 and 3 raise the status event whatever the search id is: 99 is not 7, yet it still
// passes. Operation 0 needs id 7, and then state 0 gives offline, 1 gives device info and 2 gives
// no event.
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
    // Operation 3 reports the switch as off. The outer parentheses are needed because the
    // preprocessor would otherwise split the macro's arguments at the comma inside the braces.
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
    // The times run from 1001 to 1012. Ten rows, newest first, therefore start at 1012 and end at
    // 1003, while 1001 and 1002 drop out.
    for (int i = 1; i <= 12; ++i) {
        TransferRecord r;
        r.userId = QStringLiteral("peer-user");
        r.deviceId = QStringLiteral("dev-a");
        r.deviceName = QStringLiteral("PC dev-a");
        r.msgTime = 1000 + i;
        r.msgType = TransferRecord::SentAndFinished;
        ASSERT_TRUE(m_manager->insertMsg(r));
    }
    // The inserted rows must be in the store before the online record triggers the history query.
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
    // QJsonObject returns its keys sorted, so this compares the exact set of fields; one added or
    // removed in net_info fails here.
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
    // The text includes the name of the function that logs it, here a lambda inside
    // listenDiscoverService. Moving the log call elsewhere changes the expected string.
    EXPECT_TRUE(log.texts().contains(
        QStringLiteral("KSearchDeviceWidget::listenDiscoverService::operator(): deviceId:dev-a, "
                       "deviceName:PC dev-a, "
                       "clientType:pc osType:linux serviceName:zor_softbus_service_discovery, "
                       "serviceIp:192.0.2.9, "
                       "servicePort:7100, state:1")));
}

// The second record comes while the first history query is still open. Each must get its own
// answer: the queries may not be merged, nor may one replace the other.
TEST_F(SearchPanelLogic, TwoOnlineRecordsWhileAQueryIsPendingGiveTwoEvents)
{
    discover(record(0, 7, 1, QStringLiteral("dev-a")));
    discover(record(0, 7, 1, QStringLiteral("dev-a")));
    waitForEvents(2);
    EXPECT_EQ(eventNames(), (QStringList { kDeviceInfo, kDeviceInfo }));
}

TEST_F(SearchPanelLogic, DeviceIdWithAQuoteMatchesOnlyItsOwnHistory)
{
    // If the id were pasted into a query as it stands, its quote would end the literal early. The
    // stored ids cover the exact match, the part before the quote, and a value that reads like a
    // condition; only the first may come back.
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
    // No query with number 99 was made in this test. Comparing the whole log also rules out other
    // messages.
    m_panel->onSelectMsgsResult(99, {});
    EXPECT_EQ(log.texts(),
        QStringList {
            QStringLiteral("KSearchDeviceWidget::onSelectMsgsResult: no found requestId:99") });
    EXPECT_TRUE(eventNames().isEmpty());
}

TEST_F(SearchPanelLogic, ReadyTwiceHandlesEachRecordTwice)
{
    // SetUp has already reported ready once, and each report adds another subscription, so one
    // record now raises the status event twice.
    m_panel->onWebLoadFinish();
    discover(record(2, 0, 0, QStringLiteral("dev-a")));
    EXPECT_EQ(eventNames(), (QStringList { kStatus, kStatus }));
}

TEST_F(SearchPanelLogic, ClosedPanelsSubscriptionReachesNothingAndOthersStillHear)
{
    // The first panel was subscribed in SetUp. The records sent below would reach a destroyed
    // object if that subscription outlived it.
    delete m_panel.data();
    settle();
    KSearchDeviceWidget other;
    other.initPanel(fileParams(QStringLiteral("file-2")));
    // This panel is never shown, yet its view still gets built once the event loop runs. The spy
    // needs that view's event handler, so the wait comes first.
    CAT_TRY_ASSERT(other.findChild<KxWebViewContainer*>() != nullptr, 5000);
    QSignalSpy otherEvents(other.findChild<KxWebViewContainer*>()->eventHandler(),
        &KxJSApiEventHandler::eventBroadcast);
    other.onWebLoadFinish();
    settle();
    discover(record(2, 0, 0, QStringLiteral("dev-a")));
    discover(record(3, 0, 0, QStringLiteral("dev-a")));
    // Two records and one subscribed panel give exactly two events.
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
    // The event is raised during the call itself, so there is no waiting here.
    EXPECT_EQ(eventNames(), GetParam().raised ? QStringList { kTaskStatus } : QStringList {});
    if (GetParam().raised) {
        EXPECT_EQ(events().first().second.value(QStringLiteral("taskId")).toString(),
            QStringLiteral("42"));
    }
}

// Types 10, 11, 12 and 32 go on to the page; 30, 31 and 0 are dropped.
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
    // The record of the finished transfer must be stored before the next call asks for this
    // device's history.
    flushStore();
    discover(record(0, 7, 1, QStringLiteral("dev-c")));
    // Two events are due: the task status, raised at once, and the device info, which follows when
    // the history query is answered.
    waitForEvents(2);
    ASSERT_EQ(eventNames(), (QStringList { kTaskStatus, kDeviceInfo }));
    const QJsonArray history
        = events().at(1).second.value(QStringLiteral("transferRecord")).toArray();
    ASSERT_EQ(history.size(), 1);
    const QJsonObject row = history.first().toObject();
    EXPECT_EQ(row.value(QStringLiteral("userId")).toString(), QStringLiteral("peer"));
    EXPECT_EQ(row.value(QStringLiteral("deviceName")).toString(), QStringLiteral("Laptop"));
    EXPECT_EQ(row.value(QStringLiteral("msgType")).toInt(), 1);
    // The test passes no time, so the panel stamps the row itself, no earlier than the call. A
    // double holds millisecond timestamps of this size exactly.
    EXPECT_GE(row.value(QStringLiteral("msgTime")).toDouble(), double(before));
}

TEST_F(SearchPanelLogic, LinksOpenInTheBrowserOnlyForInternalHostsSetByThePage)
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    KxWebViewClickedContext click;
    click.url = QUrl(QStringLiteral("https://help.example.com/transfer"));
    m_panel->onLinkClickedEvent(click);
    // With no internal host set, no link opens.
    EXPECT_TRUE(catcher.opened.isEmpty());

    KCrossAccountJsHandle* handle = handleOf(container());
    ASSERT_NE(handle, nullptr);
    // The leading, doubled and trailing commas produce empty pieces between the names. They must
    // neither spoil the hosts around them nor let other.example.com through.
    KxWebViewJSContext context(QStringLiteral("crossaccount"), QStringLiteral("setInternalHosts"),
        QStringLiteral(R"({"hosts":",,help.example.com,,docs.example.com,"})"));
    handle->setInternalHosts(context);
    EXPECT_EQ(context.result(), (QJsonObject { { QStringLiteral("result"), true } }));
    m_panel->onLinkClickedEvent(click);
    click.url = QUrl(QStringLiteral("https://other.example.com/"));
    m_panel->onLinkClickedEvent(click);
    // URL handlers are registered for the whole process, so this one must go before the local
    // catcher is destroyed.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_EQ(
        catcher.opened, QList<QUrl> { QUrl(QStringLiteral("https://help.example.com/transfer")) });
}

struct LinkCase
{
    const char* name;
    const char* url;
    bool opened;
    friend std::ostream& operator<<(std::ostream& os, const LinkCase& c) { return os << c.name; }
};

class SearchPanelLinks : public SearchPanelLogic, public ::testing::WithParamInterface<LinkCase>
{ };

// Only web links of a listed host leave for the system browser: other schemes on that host
// would start whatever program the desktop binds to them.
TEST_P(SearchPanelLinks, OnlyWebLinksOfInternalHostsReachTheSystemBrowser)
{
    const QUrl url(QString::fromUtf8(GetParam().url));
    // Makes a malformed row fail here; otherwise it could pass as a link that was rightly not
    // opened.
    ASSERT_TRUE(url.isValid());
    UrlCatcher catcher;
    // Registering for the row's own scheme catches an attempt to open it in the list instead of
    // starting a program. QUrl lowercases schemes, so the HTTPS row registers as https.
    QDesktopServices::setUrlHandler(url.scheme(), &catcher, "open");
    m_panel->onSetInternalHosts({ QStringLiteral("help.example.com") });
    KxWebViewClickedContext click;
    click.url = url;
    m_panel->onLinkClickedEvent(click);
    QDesktopServices::unsetUrlHandler(url.scheme());
    EXPECT_EQ(catcher.opened, GetParam().opened ? QList<QUrl> { url } : QList<QUrl> {});
}

// The rows with other schemes all use the listed host, so the scheme is the sole reason for
// refusing them. The otherHost row does the reverse: an accepted scheme on a host that is not
// listed.
INSTANTIATE_TEST_SUITE_P(Urls, SearchPanelLinks,
    ::testing::Values(LinkCase { "https", "https://help.example.com/transfer", true },
        LinkCase { "http", "http://help.example.com/transfer", true },
        LinkCase { "upperCaseScheme", "HTTPS://help.example.com/", true },
        LinkCase { "otherHost", "https://other.example.com/", false },
        LinkCase { "file", "file://help.example.com/etc/passwd", false },
        LinkCase { "ftp", "ftp://help.example.com/setup.exe", false },
        LinkCase { "customScheme", "crossaccounttransferimg://help.example.com/a.png", false },
        LinkCase { "smb", "smb://help.example.com/share", false }),
    CaseName());

TEST_F(SearchPanelLogic, TaskIdsOfAnotherFileAreNotKept)
{
    // The panel was set up for file-1, so t1, which names file-9, is dropped and t2 is kept.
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
    // Called on the handle directly, since the installed page stays silent. The panel switches to
    // the view before the call returns.
    handle->pageReady(ready);
    EXPECT_EQ(currentPage(m_panel), container()->getWebView());

    Q_EMIT handle->sigSetSearchDeviceTaskId(QStringLiteral("t3"), QStringLiteral("file-1"));
    EXPECT_TRUE(m_panel->hasTaskId(QStringLiteral("t3")));

    KxWebViewJSContext close(QStringLiteral("crossaccount"), QStringLiteral("closeWebView"),
        QStringLiteral(R"({"taskIdList":""})"));
    handle->closeWebView(close);
    // An empty task list raises no ignore signal, but the panel is still asked to close.
    EXPECT_EQ(ignored.count(), 0);
    EXPECT_EQ(closed.count(), 1);
    // The panel deletes itself when closed. That happens later in the event loop, so the pointer
    // is polled until it becomes null.
    CAT_TRY_ASSERT(m_panel.isNull(), 5000);
}

TEST_F(SearchPanelLogic, HandleWithoutOwnerDoesNotClose)
{
    // The null second argument leaves the object without an owner to close. Its parent container
    // still belongs to the live panel, which must stay visible.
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
    // The list is passed on as the single string it came as, not split at the comma.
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
    // A missing hosts key counts as an empty one. The caller gets a false result and no signal is
    // emitted, so hosts set earlier are not replaced.
    EXPECT_EQ(context.result(), (QJsonObject { { QStringLiteral("result"), false } }));
    EXPECT_EQ(hosts.count(), 0);
    EXPECT_EQ(log.texts(),
        QStringList { QStringLiteral("KCrossAccountJsHandle::setInternalHosts: hosts is empty") });
}

} // namespace

#include "tst_searchdevicewidget.moc"
