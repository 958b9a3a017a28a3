/*
 * Runs a transfer manager against in-process doubles of the soft bus and the cloud, and plays the
 * other computers by raising listener events and answering recorded requests. SetUp puts user,
 * settings and remote configuration in place before it builds the manager, and TearDown destroys
 * the manager before it takes user and settings away. The conversation helpers let queued work
 * run, send one answer or event, and let its effects run too. Pings, sends and share lookups
 * already answered are remembered in members, so a repeated call moves on to the next one. The
 * page helpers run JavaScript and convert its result.
 */
#include "pagesfixture.h"
#include "support/devicejson.h"

#include "panels/kreceivemsgwidget.h"
#include "panels/ksearchdevicewidget.h"
#include "panels/kwebpanel.h"
#include "support/pagescript.h"
#include "support/waituntil.h"
#include "transfer/kvouchedidentity.h"
#include "zavlite/kcoreapplication.h"
#include "zavlite/kzorcloudsettings.h"
#include "zavlite/webview/kxwebviewcontainer.h"

#include <QApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWidget>

namespace {

// Text that is no JSON object gives an empty object, so chained value() calls on it end in empty
// strings instead of failing.
QJsonObject parsed(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Also used for JSON that travels as a string inside other JSON, such as "ext" and "content".
QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The service names an account only when its cloud vouches for it.
QJsonObject identityOf(const PagesFixture::Peer& peer)
{
    // An unvouched peer keeps the user_id key with an empty value: userId "peer-account" is sent
    // as "" once vouched is false.
    return { { QStringLiteral("app_id"), QStringLiteral("suite") },
        { QStringLiteral("user_id"), peer.vouched ? peer.userId : QString() },
        { QStringLiteral("device_id"), peer.deviceId },
        { QStringLiteral("device_name"), peer.deviceName } };
}

QString extOf(const PagesFixture::Peer& peer)
{
    // An unvouched peer's ext leaves out the account keys altogether, while a vouched peer without
    // a display name still carries accountName, as an empty string.
    const QJsonObject ext = peer.vouched ? QJsonObject { { QStringLiteral("vouched"), true },
        { QStringLiteral("account"), peer.userId },
        { QStringLiteral("accountName"), peer.accountName } }
                                         : QJsonObject { { QStringLiteral("vouched"), false } };
    return compact(ext);
}

KCoreApplication* hostApp()
{
    // Null unless the test binary created a KCoreApplication; the callers use the result
    // unchecked.
    return qobject_cast<KCoreApplication*>(qApp);
}

KxWebViewContainer* containerOf(QWidget* window)
{
    // Null both for a missing window and for one that has no web view yet, so a wait can poll it
    // from the start.
    return window ? window->findChild<KxWebViewContainer*>() : nullptr;
}

QByteArray remoteConfig(const PagesFixture::Limits& limits)
{
    // Only the fields of Limits vary between fixtures, through limits(); the switch and the send
    // counts are the same for every test.
    const QJsonObject values { { QStringLiteral("crossAccountTransferSwitch"), true },
        { QStringLiteral("deviceSupportVersion"), QString() },
        { QStringLiteral("othersDeviceDisplayLimit"), limits.othersDeviceDisplayLimit },
        { QStringLiteral("sendFileTimeoutSecond"), limits.sendFileTimeoutSecond },
        { QStringLiteral("receiveFileTimeoutSecond"), limits.receiveFileTimeoutSecond },
        { QStringLiteral("sendEachOtherDays"), 7 }, { QStringLiteral("sendEachOtherTimes"), 2 },
        { QStringLiteral("cumulativeSendDays"), 30 }, { QStringLiteral("cumulativeSendTimes"), 10 },
        { QStringLiteral("displayDeviceNumber"), limits.displayDeviceNumber },
        { QStringLiteral("findNoDeviceTimeoutSecond"), limits.findNoDeviceTimeoutSecond } };
    const QJsonObject items { { QStringLiteral("20525"), QJsonArray { values } } };
    return QJsonDocument(QJsonObject { { QStringLiteral("items"), items } }).toJson();
}

} // namespace

// With the last two members left at their defaults, this peer is vouched for but has no display
// name.
const PagesFixture::Peer PagesFixture::DefaultPeer { QStringLiteral("D"),
    QStringLiteral("peer-account"), QStringLiteral("PC of D") };

void PagesFixture::SetUpTestSuite()
{
    hostApp()->setSkinResourceDir(QStringLiteral(CAT_SKIN_DIR));
}

void PagesFixture::SetUp()
{
    // A failed assertion here ends SetUp and keeps the test body from running, but TearDown still
    // runs.
    ASSERT_TRUE(m_home.isValid());
    ASSERT_TRUE(m_settings.isValid());
    // Read before the next line replaces it, because TearDown puts this directory back.
    m_previousSettings = hostApp()->settingsDir();
    hostApp()->setSettingsDir(m_settings.path());
    // The account "me" is also the one deliverFromPeer addresses its messages to.
    processChannel().setUserInfo({ QStringLiteral("me"), QStringLiteral("me"), m_home.path() });
    processChannel().setLogined(true);
    // The configuration is loaded and marked finished before the manager is constructed; the wait
    // below then checks that the manager has taken it over.
    ASSERT_TRUE(m_tes.loadFromJson(remoteConfig(limits())));
    m_tes.setInitFinished();
    KVouchedIdentity::forgetAll();
    m_manager = std::make_unique<KCrossAccountTransferMgr>();
    // The configuration and the listener's subscriptions arrive queued.
    CAT_TRY_ASSERT(m_manager->sendFileTimeoutSecond() == limits().sendFileTimeoutSecond, 5000);
    settle();
    // Cleared only after the startup traffic has settled. The answer counters begin at 0 in each
    // new fixture object and index into the recorded sends, so leftovers from startup would shift
    // them.
    m_bus.clear();
    processChannel().clearCalls();
}

void PagesFixture::TearDown()
{
    // The manager goes first, while its user and settings directory are still in place; settling
    // then lets queued work run before the search for leftover panels.
    m_manager.reset();
    settle();
    // The manager takes its panels and the bubble with it.
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<KWebPanel*>(window), nullptr) << "a panel outlived its manager";
    processChannel().setUserInfo({});
    hostApp()->setSettingsDir(m_previousSettings);
}

QJsonObject PagesFixture::deviceOf(const Peer& peer)
{
    QJsonObject device = deviceJson(identityOf(peer));
    // The ext goes in as JSON text, not as a nested object.
    device.insert(QStringLiteral("ext"), extOf(peer));
    return device;
}

void PagesFixture::setHostDiscovery(bool on)
{
    // The two groups nest, so the value lands under usercenter/devices; they are not closed
    // because the settings object ends with this function.
    KZorCloudSettings host(KHostSettings::Scope::User);
    host.beginGroup(QStringLiteral("usercenter"));
    host.beginGroup(QStringLiteral("devices"));
    host.setValue(QStringLiteral("softbus_enable_discover_service"), on);
}

void PagesFixture::addHistory(const Peer& peer, int msgType, qint64 agoMs)
{
    CrossAccountTransFile::TransferRecord record;
    record.userId = peer.userId;
    record.deviceId = peer.deviceId;
    record.deviceName = peer.deviceName;
    // Back-dated from now in milliseconds: agoMs 3600000 makes a record one hour old.
    record.msgTime = QDateTime::currentMSecsSinceEpoch() - agoMs;
    record.msgType = msgType;
    // A failure here leaves only this helper; the calling test goes on with the failure recorded.
    ASSERT_TRUE(m_manager->insertMsg(record));
}

KxWebViewContainer* PagesFixture::openSharePage(const QString& fileName)
{
    // Invoked by name, so the compiler checks nothing: a renamed method or a changed parameter
    // list shows up only as a false result. The size is passed as text too.
    const bool opened = QMetaObject::invokeMethod(m_manager.get(), "showSearchDevicePanel",
        Q_ARG(QString, QStringLiteral("host")), Q_ARG(QString, QStringLiteral("file-1")),
        Q_ARG(QString, fileName), Q_ARG(QString, QStringLiteral("2048")));
    EXPECT_TRUE(opened);
    KxWebViewContainer* page = nullptr;
    // The lambda stores what it finds, so page holds the container as soon as the wait succeeds.
    EXPECT_TRUE(
        waitUntil([&] { return (page = containerOf(sharePanel())) != nullptr; }, PageTimeoutMs));
    // The switch is taken as read once it exists and is enabled.
    const QString ready
        = QStringLiteral("(function () { var s = document.getElementById('discoverySwitch');"
                         " return !!s && !s.disabled; })()");
    // The expectations above don't return on failure, so page can still be null here, and the
    // guard keeps it out of the script call. The caller can get null as well.
    EXPECT_TRUE(waitUntil([&] { return page && inPage(page, ready).toBool(); }, PageTimeoutMs))
        << "the share page read the discovery switch";
    return page;
}

KSearchDeviceWidget* PagesFixture::sharePanel() const
{
    // Null while no panel is open, which containerOf accepts.
    const QList<KSearchDeviceWidget*> panels = m_manager->searchPanels();
    return panels.isEmpty() ? nullptr : panels.first();
}

void PagesFixture::answerSearch(quint64 searchId)
{
    // Any recorded search satisfies this wait, including one answered earlier.
    ASSERT_TRUE(waitUntil([this] { return !m_bus.sends(7, 0).isEmpty(); }, StepTimeoutMs))
        << "the page started a device search";
    settle();
    // The latest search gets the answer. Nothing marks it as answered, so a second call without a
    // new search answers the same task again. For searchId 42 the reply is {"discoverId":42}, and
    // discover() must be given the same id for its record to belong to this search.
    m_bus.answer(
        m_bus.sends(7, 0).last().taskId, QStringLiteral("{\"discoverId\":%1}").arg(searchId));
    settle();
}

void PagesFixture::discover(const Peer& peer, quint64 searchId, int state)
{
    // The id is cast because QJsonValue has no constructor for quint64.
    const QJsonObject record { { QStringLiteral("name"),
                                   QStringLiteral("zor_softbus_service_discovery") },
        { QStringLiteral("ip"), QStringLiteral("192.0.2.7") }, { QStringLiteral("port"), 7000 },
        { QStringLiteral("device"), deviceOf(peer) }, { QStringLiteral("state"), state },
        { QStringLiteral("id"), qint64(searchId) }, { QStringLiteral("operation"), 0 } };
    settle();
    m_bus.emitListen(7, 4, compact(record));
    settle();
}

void PagesFixture::answerPing(const Peer& peer)
{
    // Waits for a ping beyond those already answered: after one answer, the record must hold at
    // least two.
    ASSERT_TRUE(
        waitUntil([this] { return m_bus.sends(5, 0).size() > m_answeredPings; }, StepTimeoutMs))
        << "a ping left for " << peer.deviceId.toStdString();
    settle();
    const QJsonObject reply { { QStringLiteral("devices"), QJsonArray { deviceOf(peer) } },
        { QStringLiteral("ports"), QJsonArray { 7000 } } };
    // Pings are answered in the order they left, whichever device they were meant for; peer only
    // fills the reply. With several pings open, call this in their sending order.
    m_bus.answer(m_bus.sends(5, 0).at(m_answeredPings++).taskId, compact(reply));
    settle();
}

void PagesFixture::deliverFromPeer(
    const Peer& peer, const QString& cmd, const QString& taskId, const QJsonObject& data)
{
    // The content is serialised on its own and placed in the body as a string, so a reader has to
    // parse twice, as outgoing() does for the other direction.
    const QJsonObject content { { QStringLiteral("cmd"), cmd },
        { QStringLiteral("taskId"), taskId }, { QStringLiteral("data"), data } };
    const QJsonObject message { { QStringLiteral("from"), identityOf(peer) },
        { QStringLiteral("to"),
            QJsonObject { { QStringLiteral("app_id"), QStringLiteral("suite") },
                { QStringLiteral("user_id"), QStringLiteral("me") },
                { QStringLiteral("device_id"), QStringLiteral("this-pc") },
                { QStringLiteral("device_name"), QStringLiteral("This PC") } } },
        { QStringLiteral("body"),
            QJsonObject { { QStringLiteral("action"), QStringLiteral("CrossAccountTransFile") },
                { QStringLiteral("version"), 1 },
                { QStringLiteral("content"), compact(content) } } },
        { QStringLiteral("ip"), QStringLiteral("192.0.2.7") }, { QStringLiteral("port"), 7000 } };
    settle();
    m_bus.emitListen(1, 6, compact({ { QStringLiteral("msgs"), QJsonArray { message } } }));
    settle();
}

void PagesFixture::answerShareLookup(const QString& cid, bool found)
{
    // Finds the first recorded lookup for cid that has no answer yet, or gives an empty string.
    // The argument and its "id" key are checked first, since at() throws on a missing key. With
    // two lookups of one cid, the first call answers the earlier and the second call the later.
    const auto lookup = [this, &cid] {
        for (const KFakeCloudSvrProxy::Call& call : processChannel().calls()) {
            if (call.lumoIpcArg() && call.lumoIpcArg()->method == "getShareInfoByIdV5"
                && call.lumoIpcArg()->argMap.count("id")
                && call.lumoIpcArg()->argMap.at("id") == cid.toStdString()
                && !m_answeredLookups.contains(call.requestId))
                return call.requestId;
        }
        return QString();
    };
    ASSERT_TRUE(waitUntil([&] { return !lookup().isEmpty(); }, StepTimeoutMs))
        << "the bubble looked the share up";
    // The file is the same for any cid. A missing share is told only by this inner response; the
    // call around it succeeds in both cases.
    const std::string response = found ? R"({"result":"ok","fileinfo":{"id":77,"fname":"a.docx"}})"
                                       : R"({"result":"notExist"})";
    const QString requestId = lookup();
    // Marked before the reply is delivered, so this request is already excluded from any later
    // search.
    m_answeredLookups.append(requestId);
    ASSERT_TRUE(processChannel().deliverReply(requestId, true,
        KFakeCloudSvrProxy::result(0, { { "apiResult", "ok" }, { "response", response } })));
    settle();
}

KReceiveMsgWidget* PagesFixture::bubble() const
{
    return m_manager->bubble();
}

KxWebViewContainer* PagesFixture::bubblePage()
{
    KxWebViewContainer* page = nullptr;
    // As in openSharePage, a failed wait is recorded without returning, so the result can be null.
    EXPECT_TRUE(
        waitUntil([&] { return (page = containerOf(bubble())) != nullptr; }, PageTimeoutMs));
    EXPECT_TRUE(waitUntil(
        [&] {
            return page
                && inPage(page, QStringLiteral("!!document.getElementById('tasks')")).toBool();
        },
        PageTimeoutMs));
    return page;
}

QList<QJsonObject> PagesFixture::outgoing() const
{
    QList<QJsonObject> contents;
    for (const KFakeSoftBus::Request& request : m_bus.sends(1, 4)) {
        // Unwraps what deliverFromPeer wraps: the request's "body" object holds "content" as JSON
        // text, which is parsed once more.
        const QJsonObject body = parsed(request.body).value(QStringLiteral("body")).toObject();
        contents.append(parsed(body.value(QStringLiteral("content")).toString()));
    }
    return contents;
}

QStringList PagesFixture::outgoingTargets() const
{
    QStringList targets;
    for (const KFakeSoftBus::Request& request : m_bus.sends(1, 4)) {
        // Only the first target of a message is read. A message without one adds an empty string,
        // so entry i here still belongs to entry i of outgoing().
        targets.append(parsed(request.body)
                           .value(QStringLiteral("targets"))
                           .toArray()
                           .first()
                           .toObject()
                           .value(QStringLiteral("identify_info"))
                           .toObject()
                           .value(QStringLiteral("device_id"))
                           .toString());
    }
    return targets;
}

void PagesFixture::answerSends(int ackCode)
{
    settle();
    // A copy taken once: sends that these answers set off wait for the next call.
    const QList<KFakeSoftBus::Request> sends = m_bus.sends(1, 4);
    // The member itself is the loop index, so the next call resumes where this one stopped. With
    // three sends and two answered, only index 2 is handled, with client_id 3.
    for (; m_answeredSends < sends.size(); ++m_answeredSends) {
        const QJsonObject ack { { QStringLiteral("client_id"), m_answeredSends + 1 },
            { QStringLiteral("status_info"),
                QJsonObject {
                    { QStringLiteral("code"), ackCode }, { QStringLiteral("msg"), QString() } } },
            { QStringLiteral("invalid_devices"), QJsonArray() } };
        m_bus.answer(sends.at(m_answeredSends).taskId, compact(ack));
    }
    settle();
}

QStringList PagesFixture::outgoingCommands() const
{
    QStringList commands;
    for (const QJsonObject& content : outgoing())
        commands.append(content.value(QStringLiteral("cmd")).toString());
    return commands;
}

QVariant PagesFixture::inPage(KxWebViewContainer* page, const QString& script)
{
    return evaluateInPage(page, script);
}

QString PagesFixture::quoted(const QString& text)
{
    // The text is wrapped in an array because a JSON document takes an array or object at its top,
    // then the brackets are cut off: it's becomes ["it's"], 8 bytes, and the middle 6 are the
    // quoted literal. JSON escaping keeps quotes and backslashes in a selector from ending the
    // script's string.
    const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

bool PagesFixture::click(KxWebViewContainer* page, const QString& selector)
{
    // False for a missing or disabled element, so a test can tell that nothing was clicked. The
    // click is made by script, with no pointer movement or hover.
    return inPage(page,
        QStringLiteral("(function () { var e = document.querySelector(%1);"
                       " if (!e || e.disabled) return false; e.click(); return true; })()")
            .arg(quoted(selector)))
        .toBool();
}

QString PagesFixture::textOf(KxWebViewContainer* page, const QString& selector)
{
    // A missing element and an empty one both give an empty string; countOf tells them apart.
    return inPage(page,
        QStringLiteral("(function () { var e = document.querySelector(%1);"
                       " return e ? e.textContent : null; })()")
            .arg(quoted(selector)))
        .toString();
}

QStringList PagesFixture::textsOf(KxWebViewContainer* page, const QString& selector)
{
    // A NodeList has no map of its own, so the array's is borrowed. The texts cross over as one
    // JSON string and are unpacked below in document order; no match gives an empty list.
    const QVariant texts = inPage(page,
        QStringLiteral("JSON.stringify(Array.prototype.map.call(document.querySelectorAll(%1),"
                       " function (e) { return e.textContent; }))")
            .arg(quoted(selector)));
    QStringList result;
    for (const QJsonValue& text : QJsonDocument::fromJson(texts.toString().toUtf8()).array())
        result.append(text.toString());
    return result;
}

int PagesFixture::countOf(KxWebViewContainer* page, const QString& selector)
{
    return inPage(
        page, QStringLiteral("document.querySelectorAll(%1).length").arg(quoted(selector)))
        .toInt();
}

QString PagesFixture::attributeOf(
    KxWebViewContainer* page, const QString& selector, const QString& attribute)
{
    // Both values go into one arg() call, which substitutes them in a single pass, so a "%2"
    // inside the selector is left alone. A missing element, a missing attribute and an empty one
    // all give an empty string.
    return inPage(page,
        QStringLiteral("(function () { var e = document.querySelector(%1);"
                       " return e ? e.getAttribute(%2) : null; })()")
            .arg(quoted(selector), quoted(attribute)))
        .toString();
}

void PagesFixture::settle()
{
    // Several passes, because handling one event can queue another. This never waits for work that
    // is still on its way, so results from the web engine need waitUntil.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}
