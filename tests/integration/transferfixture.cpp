/*
 * Runs the transfer manager against a scripted peer: bus answers and peer messages are injected,
 * and what the manager sends, stores and shows in its pages is read back. SetUp logs a user in,
 * creates the manager and then clears the recorded start-up traffic, so a test counts only what it
 * caused. Replies travel through the event queue, so each injected step is surrounded by settle
 * calls. TearDown destroys the manager first and then checks that no panel window is left.
 */
#include "transferfixture.h"
#include "support/devicejson.h"

#include "panels/kwebpanel.h"
#include "support/historyreader.h"
#include "support/pagescript.h"
#include "support/qtprinters.h"
#include "support/waituntil.h"
#include "zavlite/kcoreapplication.h"
#include "zavlite/webview/kxwebviewcontainer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

namespace {

// Text that is not a JSON object gives an empty object, so a malformed message shows up later as
// missing keys.
QJsonObject parsed(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Used for the device in the ping answer and for the sender of messages, so that both describe the
// same peer.
QJsonObject peerIdentity()
{
    return { { QStringLiteral("app_id"), QStringLiteral("suite") },
        { QStringLiteral("user_id"), TransferFixture::PeerUserId },
        { QStringLiteral("device_id"), TransferFixture::PeerDeviceId },
        { QStringLiteral("device_name"), TransferFixture::PeerDeviceName } };
}

// Lets queued channel replies and broadcasts arrive before the next step.
void settle()
{
    // Handling one reply can lead to another queued one, so several passes are made. There is no
    // waiting: work that needs time has to be awaited with waitUntil.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// The sorted list is compared as a whole, so callers write their expected keys in alphabetical
// order and an extra key fails.
QStringList keysOf(const QJsonObject& object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

// The type is checked on its own because toString gives an empty string for a number or a missing
// key, which would pass when want is empty.
void expectText(const QJsonObject& object, const char* key, const QString& want)
{
    const QJsonValue value = object.value(QLatin1String(key));
    EXPECT_TRUE(value.isString()) << key;
    EXPECT_EQ(value.toString(), want) << key;
}

QList<KWebPanel*> panelWindows()
{
    QList<KWebPanel*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* panel = qobject_cast<KWebPanel*>(widget))
            windows.append(panel);
    }
    return windows;
}

} // namespace

const QString TransferFixture::PeerDeviceId = QStringLiteral("D");
const QString TransferFixture::PeerUserId = QStringLiteral("peer-account");
const QString TransferFixture::PeerDeviceName = QStringLiteral("PC of D");

void TransferFixture::SetUpTestSuite()
{
    // The suite needs the application object to be a KCoreApplication, so the test program has to
    // create one.
    qobject_cast<KCoreApplication*>(qApp)->setSkinResourceDir(QStringLiteral(CAT_SKIN_DIR));
    // The module finds its pages in mui/ beside its own file: here, the test binary.
    const QString dir
        = QCoreApplication::applicationDirPath() + QStringLiteral("/mui/default/html");
    const QString target = QDir(dir).filePath(QStringLiteral("index.html"));
    QDir().mkpath(dir);
    // QFile::copy does not overwrite, so a page left by an earlier run has to go first.
    QFile::remove(target);
    ASSERT_TRUE(QFile::copy(QStringLiteral(CAT_TEST_PAGE), target));
}

void TransferFixture::SetUp()
{
    ASSERT_TRUE(m_home.isValid());
    ASSERT_TRUE(panelWindows().isEmpty()) << "a window of an earlier test is still there";
    // Account and login state are in place before the manager is constructed, so it starts up as a
    // logged-in user.
    processChannel().setUserInfo({ QStringLiteral("me"), QStringLiteral("me"), m_home.path() });
    processChannel().setLogined(true);
    m_manager = std::make_unique<KCrossAccountTransferMgr>();
    // The listener's subscriptions take effect once the channel's replies are in.
    settle();
    // Drops what start-up sent. Without this the exact counts in answerPing and expectOutgoing
    // could include it.
    m_bus.clear();
    processChannel().clearCalls();
}

void TransferFixture::TearDown()
{
    // The manager goes first, so that the window check sees what its destruction leaves behind and
    // settle then delivers what is still queued.
    m_manager.reset();
    EXPECT_TRUE(panelWindows().isEmpty()) << "the manager leaves no window behind";
    settle();
    // The user info holds the path of this fixture's m_home, so it is taken off the channel again.
    processChannel().setUserInfo({});
}

QJsonObject TransferFixture::peerDevice()
{
    return deviceJson(peerIdentity());
}

// Expects exactly one ping on the bus. A failed ASSERT returns from this helper only, and the
// calling test carries on.
void TransferFixture::answerPing()
{
    const auto pings = m_bus.sends(5, 0);
    ASSERT_EQ(pings.size(), 1);
    // Lets the replies to the send itself arrive before the answer, which is matched to the ping
    // by its task id; the later settle lets the manager act on it.
    settle();
    const QJsonObject reply { { QStringLiteral("devices"), QJsonArray { peerDevice() } },
        { QStringLiteral("ports"), QJsonArray { 7000 } } };
    m_bus.answer(pings.first().taskId, compact(reply));
    settle();
}

// The content goes in as JSON text inside the JSON body, the same nesting contentOf undoes for
// outgoing messages. The receiver's user_id is "me", the account SetUp logs in.
void TransferFixture::deliverFromPeer(
    const QString& cmd, const QString& taskId, const QJsonObject& data)
{
    const QJsonObject content { { QStringLiteral("cmd"), cmd },
        { QStringLiteral("taskId"), taskId }, { QStringLiteral("data"), data } };
    const QJsonObject message { { QStringLiteral("from"), peerIdentity() },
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

QList<QJsonObject> TransferFixture::outgoing() const
{
    QList<QJsonObject> requests;
    for (const KFakeSoftBus::Request& request : m_bus.sends(1, 4))
        requests.append(parsed(request.body));
    return requests;
}

// The content is a string holding JSON, hence the second parse. If a level is missing, the result
// is an empty object.
QJsonObject TransferFixture::contentOf(const QJsonObject& request)
{
    return parsed(request.value(QStringLiteral("body"))
                      .toObject()
                      .value(QStringLiteral("content"))
                      .toString());
}

void TransferFixture::expectOutgoing(const QList<Outgoing>& expected) const
{
    const QList<QJsonObject> requests = outgoing();
    // The counts must agree before the loop indexes expected, and since the comparison goes by
    // position, order matters and an unexpected message fails.
    ASSERT_EQ(requests.size(), expected.size());
    for (int i = 0; i < requests.size(); ++i) {
        const Outgoing& want = expected.at(i);
        SCOPED_TRACE(want.cmd.toStdString());
        const QJsonObject& request = requests.at(i);
        const QJsonArray targets = request.value(QStringLiteral("targets")).toArray();
        ASSERT_EQ(targets.size(), 1);
        EXPECT_EQ(targets.first()
                      .toObject()
                      .value(QStringLiteral("identify_info"))
                      .toObject()
                      .value(QStringLiteral("device_id"))
                      .toString(),
            PeerDeviceId);
        EXPECT_EQ(request.value(QStringLiteral("body"))
                      .toObject()
                      .value(QStringLiteral("action"))
                      .toString(),
            QStringLiteral("CrossAccountTransFile"));

        const QJsonObject content = contentOf(request);
        EXPECT_EQ(keysOf(content),
            (QStringList {
                QStringLiteral("cmd"), QStringLiteral("data"), QStringLiteral("taskId") }));
        expectText(content, "cmd", want.cmd);
        expectText(content, "taskId", want.taskId);
        const QJsonObject data = content.value(QStringLiteral("data")).toObject();
        EXPECT_EQ(keysOf(data),
            (QStringList { QStringLiteral("cid"), QStringLiteral("fid"), QStringLiteral("fname"),
                QStringLiteral("fsize"), QStringLiteral("reason") }));
        expectText(data, "cid", want.cid);
        expectText(data, "fid", want.fid);
        expectText(data, "fname", want.fname);
        EXPECT_TRUE(data.value(QStringLiteral("fsize")).isDouble());
        // Read as a 64-bit number: for a size of 3000000000, toInt would give its default instead.
        EXPECT_EQ(data.value(QStringLiteral("fsize")).toVariant().toLongLong(), want.fsize);
        EXPECT_TRUE(data.value(QStringLiteral("reason")).isDouble());
        // The default of -1 keeps a reason that is missing or not a whole number from passing as
        // 0.
        EXPECT_EQ(data.value(QStringLiteral("reason")).toInt(-1), want.reason);
    }
}

// The query is answered later, so the event loop runs until the reader has its answer or the step
// timeout passes. A timeout is recorded as a failure, and whatever rows the reader holds are still
// returned.
CrossAccountTransFile::TransferRecordList TransferFixture::peerHistory()
{
    HistoryReader reader;
    EXPECT_TRUE(reader.start(*m_manager, PeerDeviceId)) << "the store took the query";
    EXPECT_TRUE(waitUntil([&reader] { return reader.answered(); }, StepTimeoutMs))
        << "the store answered";
    return reader.rows();
}

// Accepts a null window, and returns null too when the window has no container below it.
KxWebViewContainer* TransferFixture::containerOf(QWidget* window)
{
    return window ? window->findChild<KxWebViewContainer*>() : nullptr;
}

// A page that has not set window.steps gives "[]", so the caller sees an empty list, the same as
// for a page with no steps yet.
QStringList TransferFixture::pageSteps(KxWebViewContainer* container)
{
    const QVariant value
        = evaluateInPage(container, QStringLiteral("JSON.stringify(window.steps || [])"));
    QStringList steps;
    for (const QJsonValue& step : QJsonDocument::fromJson(value.toString().toUtf8()).array())
        steps.append(step.toString());
    return steps;
}

// The added 0 makes the script end in a plain number, so its own last value, perhaps an object,
// need not be converted. The script must not end in a line comment, which would swallow it.
void TransferFixture::runInPage(KxWebViewContainer* container, const QString& script)
{
    evaluateInPage(container, script + QStringLiteral("; 0"));
}

// Gives, for example, taskStatus [1,"t","f","a.txt","D"]. Steps are compared as text, so the field
// order and the compact form without spaces are part of the match, and JSON escapes quotes in a
// file name.
QString TransferFixture::statusStep(int taskType, const QString& taskId, const QString& fileId,
    const QString& fileName, const QString& deviceId)
{
    const QJsonArray fields { taskType, taskId, fileId, fileName, deviceId };
    return QStringLiteral("taskStatus ")
        + QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact));
}
