/*
 * Starts one simulated world of a cloud and two computers, shares it between the cases through
 * static members, and gives the cases helpers to drive it. SetUpTestSuite tries to build the
 * world, SetUp turns the outcome into a run, a skip or a failure, and TearDown closes the windows
 * for the next case. Actions go through the walkthrough, through scripts evaluated in the hosts'
 * pages or through key presses on a virtual screen. The walkthrough borrows the hosts' control
 * connections, so it has to be made again after a host restart.
 */
#include "kendtoendtest.h"

#include "support/waituntil.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTextStream>

#include <iostream>

// The three hostile names set window.__pwned to 1, 2 and 3, so the value found in a page tells
// which name was run as markup.
const QString KEndToEndTest::kSenderDevice
    = QStringLiteral("Alice <img src=x onerror=\"window.__pwned=1\">");
const QString KEndToEndTest::kReceiverDevice
    = QStringLiteral("Bob's <b>desk</b><script>window.__pwned=2</script>");
const QString KEndToEndTest::kDocument = QStringLiteral("Budget 2027.xlsx");
// The entity shows a second kind of mistake: read as markup, "&amp;" would appear as a bare "&".
// The name has no slash, because a real file is created under it.
const QString KEndToEndTest::kHostileDocument
    = QStringLiteral("<img src=x onerror=\"window.__pwned=3\">&amp; plan.docx");

std::unique_ptr<KEndToEndWorld> KEndToEndTest::s_world;
std::unique_ptr<QTemporaryDir> KEndToEndTest::s_files;
QString KEndToEndTest::s_original;
QString KEndToEndTest::s_why;
// Set when the world or its hosts failed to start. Later cases then fail at once instead of
// waiting through the same start again.
bool KEndToEndTest::s_failed = false;

namespace {

// Builds the JSON that the hosts read as their remote configuration. The timeouts come from the
// fixture's constants, so the waits in the tests and in the hosts cannot drift apart.
QByteArray remoteConfig(int sendTimeoutSeconds = KEndToEndTest::kSendTimeoutSeconds)
{
    const QJsonObject values { { QStringLiteral("crossAccountTransferSwitch"), true },
        { QStringLiteral("deviceSupportVersion"), QString() },
        { QStringLiteral("othersDeviceDisplayLimit"), 5 },
        { QStringLiteral("sendFileTimeoutSecond"), sendTimeoutSeconds },
        { QStringLiteral("receiveFileTimeoutSecond"), KEndToEndTest::kReceiveTimeoutSeconds },
        { QStringLiteral("sendEachOtherDays"), 7 }, { QStringLiteral("sendEachOtherTimes"), 2 },
        { QStringLiteral("cumulativeSendDays"), 30 }, { QStringLiteral("cumulativeSendTimes"), 10 },
        { QStringLiteral("displayDeviceNumber"), 8 },
        { QStringLiteral("findNoDeviceTimeoutSecond"), 120 } };
    const QJsonObject items { { QStringLiteral("20525"), QJsonArray { values } } };
    return QJsonDocument(QJsonObject { { QStringLiteral("items"), items } }).toJson();
}

// A short write counts as a failure, just like a file that does not open.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The world ends after the last case, while the application object still lives.
class KWorldEnvironment : public ::testing::Environment
{
public:
    void TearDown() override { KEndToEndTest::endWorld(); }
};

// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// environment, so nothing here deletes it.
const ::testing::Environment* const worldEnvironment
    = ::testing::AddGlobalTestEnvironment(new KWorldEnvironment);

} // namespace

// Returns the first match when several files share the name.
QJsonObject fileNamed(const QJsonObject& state, const QString& name)
{
    for (const QJsonValue& file : state.value(QLatin1String("files")).toArray()) {
        if (file.toObject().value(QLatin1String("fname")).toString() == name)
            return file.toObject();
    }
    return {};
}

QByteArray KEndToEndTest::remoteConfigWithSendTimeout(int seconds)
{
    return remoteConfig(seconds);
}

// Creates the two documents the cloud will offer in the sender's account. On failure s_why names
// the path, and s_original stays unset because it is assigned after both writes.
bool KEndToEndTest::writeDocuments()
{
    s_files = std::make_unique<QTemporaryDir>();
    const QString document = QDir(s_files->path()).filePath(kDocument);
    // 300 * 1024 is 307200 bytes, or 76800 words of four bytes with no remainder, so the fill
    // below leaves no byte uninitialized. The fixed seed gives the same content in each run.
    QByteArray bytes(300 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(20261224);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    const QString hostile = QDir(s_files->path()).filePath(kHostileDocument);
    for (const auto& [path, content] :
        { std::make_pair(document, bytes), std::make_pair(hostile, QByteArray("plan")) }) {
        if (!writeBytes(path, content)) {
            s_why = QStringLiteral("cannot write ") + path;
            return false;
        }
    }
    s_original = document;
    return true;
}

// GoogleTest calls this once per suite, so the guard makes later suites reuse the world or its
// failure. When the world is unavailable or the documents cannot be written, s_world stays null
// with s_failed false, and SetUp skips; a failed start sets s_failed, and SetUp fails.
void KEndToEndTest::SetUpTestSuite()
{
    if (s_world || s_failed || !KEndToEndWorld::isAvailable(&s_why) || !writeDocuments())
        return;
    s_world
        = std::make_unique<KEndToEndWorld>(KEndToEndWorld::Options { kSenderDevice, kReceiverDevice,
            { s_original, QDir(s_files->path()).filePath(kHostileDocument) }, remoteConfig() });
    if (!s_world->setUp(&s_why)) {
        s_failed = true;
        // The report is read from the world's processes, so it has to be printed before the reset
        // destroys them.
        std::cout << s_world->report().toStdString() << std::endl;
        s_world.reset();
    }
}

void KEndToEndTest::endWorld()
{
    // The cloud was started with paths into the documents' folder, so the world goes before the
    // folder.
    s_world.reset();
    s_files.reset();
}

void KEndToEndTest::SetUp()
{
    // s_world is null after a failed start too. This check comes first, or a broken start would be
    // reported as a skip.
    if (s_failed)
        FAIL() << "the computers did not start: " << s_why.toStdString();
    if (!s_world)
        GTEST_SKIP() << s_why.toStdString();
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // A parameterised case is named "<case>/<parameter>": one folder all the same.
    m_shots = QDir(QStringLiteral(CAT_ARTIFACT_DIR))
                  .filePath(QString::fromUtf8(test->name()).replace(QLatin1Char('/'), '-'));
    // Screenshots of an earlier run would otherwise mix with those of this one.
    QDir(m_shots).removeRecursively();
    QDir().mkpath(m_shots);
    QString error;
    // Restarts both hosts if the language differs from the current one. A failure here also marks
    // the run as failed for the cases that follow.
    if (!s_world->useLanguage(language(), &error)) {
        s_failed = true;
        s_why = error;
        FAIL() << "the hosts do not start in " << language().toStdString() << ": "
               << error.toStdString() << "\n"
               << s_world->report().toStdString();
    }
    // Comes after the language switch, because a host restart replaces the control connections the
    // walkthrough points to.
    makeWalk();
    ASSERT_TRUE(m_walk->waitSignedIn()) << m_walk->lastError().toStdString();
}

void KEndToEndTest::makeWalk()
{
    // The computers hold raw pointers from control.get(). The world owns the connections and
    // destroys them in stopHost, after which an old walkthrough must not be used.
    m_walk = std::make_unique<KWalkthrough>(
        KWalkthrough::Computer { QStringLiteral("A"), sender().control.get(), kSenderDevice },
        KWalkthrough::Computer { QStringLiteral("B"), receiver().control.get(), kReceiverDevice },
        [](const QString& line) { QTextStream(stdout) << line << Qt::endl; });
    m_walk->setShotDir(m_shots);
    m_walk->setStepTimeoutMs(kStepTimeoutMs);
}

void KEndToEndTest::TearDown()
{
    // GoogleTest calls TearDown even when SetUp skipped or failed, so there may be no world.
    if (!s_world)
        return;
    // Reported before the windows close, so that the logs end with the case and not with the
    // cleanup.
    if (HasFailure())
        std::cout << s_world->report().toStdString() << std::endl;
    closeWindows();
}

void KEndToEndTest::closeWindows()
{
    const QString close = QStringLiteral(
        "(function () { var b = document.querySelector('.bar-close'); if (b) b.click(); "
        "return !!b; })()");
    // The results are ignored: a case may have left either window closed already.
    sender().control->eval(QStringLiteral("share"), close);
    receiver().control->eval(QStringLiteral("bubble"), close);
    // A request still waiting makes the panel ask before it closes.
    if (sender().control->state().value(QLatin1String("share")).toBool())
        sender().control->eval(QStringLiteral("share"),
            QStringLiteral("(function () { var b = document.querySelector('#closeAsk .close-now');"
                           " if (b) b.click(); return !!b; })()"));
    // A click only asks for the close, so the hosts' state is polled until both windows are gone.
    // Without the wait the next case could start with an old window.
    EXPECT_TRUE(waitUntil(
        [this] {
            return !sender().control->state().value(QLatin1String("share")).toBool()
                && !receiver().control->state().value(QLatin1String("bubble")).toBool();
        },
        kStepTimeoutMs))
        << "the panel and the bubble close";
}

// The ASSERT macros return from this helper but not from its caller, so a case that must not go on
// has to check for a fatal failure itself.
void KEndToEndTest::requestReachesTheReceiver(const QString& fileName)
{
    ASSERT_TRUE(walk().step(
        QStringLiteral("A opens the panel for ") + fileName,
        [&] { return walk().openPanel(fileName); }, QStringLiteral("panel-open")));
    ASSERT_TRUE(walk().step(
        QStringLiteral("A switches discovery on"), [&] { return walk().switchDiscoveryOn(); },
        QString()));
    ASSERT_TRUE(walk().step(
        QStringLiteral("A finds B"), [&] { return walk().waitForReceiver(); },
        QStringLiteral("device-found")));
    ASSERT_TRUE(walk().step(
        QStringLiteral("A sends"), [&] { return walk().send(); }, QString()));
    ASSERT_TRUE(walk().step(
        QStringLiteral("B sees the request"), [&] { return walk().waitRequest(); },
        QStringLiteral("request-arrives")));
}

void KEndToEndTest::clickInBubble(const QString& action)
{
    const QString script = QStringLiteral(
        // The newest card comes first.
        "(function () { var cards = document.querySelectorAll('.task');"
        " var c = cards[0]; var b = c && c.querySelector('.%1');"
        " if (!b) return false; b.click(); return true; })()")
                               .arg(action);
    EXPECT_TRUE(receiver().control->eval(QStringLiteral("bubble"), script).toBool())
        << "B clicks " << action.toStdString();
}

int KEndToEndTest::receivedCopies()
{
    const QJsonObject state
        = receiver().control->call({ { QStringLiteral("cmd"), QStringLiteral("refresh") } });
    // Keeps "could not ask" (-1) apart from "holds none" (0); otherwise a lost connection would
    // pass for an empty account.
    if (!state.value(QLatin1String("ok")).toBool())
        return -1;
    int copies = 0;
    for (const QJsonValue& file : state.value(QLatin1String("files")).toArray()) {
        if (file.toObject().value(QLatin1String("receivedFrom")).toString() == sender().accountName)
            ++copies;
    }
    return copies;
}

bool KEndToEndTest::pressUntilFocused(KEndToEndWorld::Computer& computer, const QString& window,
    const QString& key, const QString& isThere, int maxPresses)
{
    // The page's own focus: whether the engine also counts its window as active depends on the
    // window manager, which the screens do without; the keys reach the window all the same.
    const QString script = QStringLiteral("(function () { var e = document.activeElement;"
                                          " return !!(e && (%1)); })()")
                               .arg(isThere);
    // Looks once more than it presses: with maxPresses 3 it checks four times and presses three,
    // and with 0 it checks the present focus alone.
    for (int press = 0; press <= maxPresses; ++press) {
        if (computer.control->eval(window, script).toBool())
            return true;
        if (press < maxPresses && !pressKeys(computer, { key }))
            return false;
    }
    const QJsonValue where = computer.control->eval(window,
        QStringLiteral("(function () { var e = document.activeElement; return (e ? e.tagName + "
                       "'.' + e.className : 'nothing') + (document.hasFocus() ? '' : ', the "
                       "page without the keyboard'); })()"));
    // The last two values are filled in by one arg() call, so a percent sign in the element's
    // class name is not taken for a placeholder.
    return fail(QStringLiteral("%1 presses of %2 left the focus on %3")
                    .arg(maxPresses)
                    .arg(key, where.toString()));
}

bool KEndToEndTest::pressKeys(KEndToEndWorld::Computer& computer, const QStringList& keys)
{
    QString error;
    // fail() stores the message for why() and returns false, so the whole expression is the
    // result.
    return computer.input->press(keys, &error) || fail(error);
}

QJsonValue KEndToEndTest::inShare(const QString& script)
{
    return sender().control->eval(QStringLiteral("share"), script);
}

QJsonValue KEndToEndTest::inBubble(const QString& script)
{
    return receiver().control->eval(QStringLiteral("bubble"), script);
}

// Returns an expression to embed in a larger script, not a result. The name is compared with
// textContent, so it matches when the page shows the markup in it as plain text.
QString KEndToEndTest::receiverRow() const
{
    return QStringLiteral("(function () { var rows = document.querySelectorAll('#devices .device');"
                          " for (var i = 0; i < rows.length; i++) {"
                          " var n = rows[i].querySelector('.device-name');"
                          " if (n && n.textContent === %1) return rows[i]; }"
                          " return null; })()")
        .arg(KWalkthrough::quoted(kReceiverDevice));
}

std::string KEndToEndTest::why() const
{
    return (
        m_error + QStringLiteral(" (screenshots of both computers: ") + m_shots + QLatin1Char(')'))
        .toStdString();
}
