/*
 * Gives each test a logged-in user, a manager and one open search panel, and tears them down
 * again. Test input enters as discovery messages on the bus, and the panel's reactions are read
 * back from a spy on its page events. Much of the work runs from the event loop, so the helpers
 * pump it before and after they act.
 */
#include "searchpanelfixture.h"

#include "softbus/protocol/jsonfields.h"
#include "zavlite/kcoreapplication.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTest>

void SearchPanelFixture::SetUpTestSuite()
{
    // Needs the test program's application object to be a KCoreApplication.
    qobject_cast<KCoreApplication*>(qApp)->setSkinResourceDir(QStringLiteral(CAT_SKIN_DIR));
    installPage(true);
}

void SearchPanelFixture::installPage(bool present)
{
    const QString dir
        = QCoreApplication::applicationDirPath() + QStringLiteral("/mui/default/html");
    const QString target = QDir(dir).filePath(QStringLiteral("index.html"));
    // QFile::copy does not overwrite, so the old page has to go first; with present false, the
    // removal is the whole job. The file lies beside the test program and outlasts a single test.
    QFile::remove(target);
    if (present) {
        QDir().mkpath(dir);
        QFile::copy(QStringLiteral(CAT_TEST_PAGE), target);
    }
}

QVariantMap SearchPanelFixture::fileParams(const QString& fileId)
{
    return { { QStringLiteral("source"), QStringLiteral("test") },
        { QStringLiteral("fileId"), fileId },
        { QStringLiteral("fileName"), QStringLiteral("report.docx") },
        { QStringLiteral("fileSize"), QStringLiteral("2048") } };
}

void SearchPanelFixture::SetUp()
{
    ASSERT_TRUE(m_home.isValid());
    processChannel().setUserInfo({ QStringLiteral("me"), QStringLiteral("me"), m_home.path() });
    processChannel().setLogined(true);
    // The user and the page are settled before the manager and the panel exist, so both start from
    // the state the test asked for.
    installPage(withPage());
    m_manager = std::make_unique<KCrossAccountTransferMgr>();
    m_panel = new KSearchDeviceWidget(nullptr);
    m_panel->initPanel(fileParams(QStringLiteral("file-1")));
    // The panel builds its web view once the event loop runs again.
    ASSERT_TRUE(QTest::qWaitFor([this] { return container() != nullptr; }, 5000));
    // The handler is reached through the web view, so the spy can start only now; events raised
    // earlier are not in m_events.
    m_events = std::make_unique<QSignalSpy>(
        container()->eventHandler(), &KxJSApiEventHandler::eventBroadcast);
    settle();
    // Drops what opening the panel left on the bus, so a test starts with an empty record.
    m_bus.clear();
}

void SearchPanelFixture::TearDown()
{
    // This also runs after an ASSERT has stopped SetUp halfway; reset and delete both accept null.
    // Objects go in reverse order of creation: spy, panel, manager.
    m_events.reset();
    delete m_panel.data();
    m_manager.reset();
    processChannel().setUserInfo({});
    installPage(true);
}

KxWebViewContainer* SearchPanelFixture::container() const
{
    return m_panel ? m_panel->findChild<KxWebViewContainer*>() : nullptr;
}

QList<std::pair<QString, QJsonObject>> SearchPanelFixture::events() const
{
    QList<std::pair<QString, QJsonObject>> result;
    // Each emission holds the name first and the JSON text second; text that is not an object
    // gives an empty one. The spy from SetUp must exist.
    for (const QList<QVariant>& event : *m_events)
        result.append({ event.at(0).toString(),
            QJsonDocument::fromJson(event.at(1).toString().toUtf8()).object() });
    return result;
}

QStringList SearchPanelFixture::eventNames() const
{
    QStringList names;
    for (const auto& event : events())
        names.append(event.first);
    return names;
}

void SearchPanelFixture::settle(int rounds)
{
    // Handling one event may post another, hence several rounds. This does not wait for timers
    // that are not yet due or for other threads.
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents();
}

void SearchPanelFixture::discover(const SoftBus::Protocol::DiscoverServiceInfoResult& result)
{
    // Work already posted runs before the message goes out; the second call lets the panel react
    // before the test looks.
    settle();
    m_bus.emitListen(7, 4, QString::fromStdString(SoftBus::Protocol::writeToText(result)));
    settle();
}

SoftBus::Protocol::DiscoverServiceInfoResult SearchPanelFixture::record(
    int operation, quint64 id, int state, const QString& deviceId)
{
    SoftBus::Protocol::DiscoverServiceInfoResult r;
    r.name = QStringLiteral("zor_softbus_service_discovery");
    r.ip = QStringLiteral("192.0.2.9");
    r.port = 7100;
    r.state = state;
    r.id = id;
    r.operation = operation;
    r.device.identify_info.user_id = QStringLiteral("peer-user");
    r.device.identify_info.device_id = deviceId;
    // Device id d1 gives the name PC d1, so a test can tell peers apart by either.
    r.device.identify_info.device_name = QStringLiteral("PC ") + deviceId;
    r.device.client_info.type = QStringLiteral("pc");
    r.device.os_info.type = QStringLiteral("linux");
    return r;
}

void SearchPanelFixture::flushStore()
{
    // The store runs tasks in order: once a select posted now answers, all before it ran.
    StoreWaiter waiter;
    // The condition 1=0 matches no row, so the answer carries no data and only marks that the
    // queue has got this far.
    m_manager->selectMsgs(QStringLiteral("1=0"), &waiter, QStringLiteral("onResult"));
    EXPECT_TRUE(QTest::qWaitFor([&waiter] { return waiter.answers > 0; }, 5000));
}
