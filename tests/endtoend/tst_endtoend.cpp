#include "kendtoendworld.h"
#include "support/waituntil.h"
#include "walkthrough/kwalkthrough.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTextStream>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Names another computer or the cloud hands over, as hostile as a page can meet them: script
// that would run and mark the page if any of it were read as markup.
const QString kSenderDevice = QStringLiteral("Alice <img src=x onerror=\"window.__pwned=1\">");
const QString kReceiverDevice
    = QStringLiteral("Bob's <b>desk</b><script>window.__pwned=2</script>");
const QString kDocument = QStringLiteral("Budget 2027.xlsx");
const QString kHostileDocument
    = QStringLiteral("<img src=x onerror=\"window.__pwned=3\">&amp; plan.docx");

// The receiver's card expires before the sender gives up, so that each side's own timeout shows
// before the sender's withdrawal reaches the receiver.
constexpr int kReceiveTimeoutSeconds = 30;
constexpr int kSendTimeoutSeconds = 45;
constexpr int kStepTimeoutMs = 90000;

QByteArray remoteConfig()
{
    const QJsonObject values { { QStringLiteral("crossAccountTransferSwitch"), true },
        { QStringLiteral("deviceSupportVersion"), QString() },
        { QStringLiteral("othersDeviceDisplayLimit"), 5 },
        { QStringLiteral("sendFileTimeoutSecond"), kSendTimeoutSeconds },
        { QStringLiteral("receiveFileTimeoutSecond"), kReceiveTimeoutSeconds },
        { QStringLiteral("sendEachOtherDays"), 7 }, { QStringLiteral("sendEachOtherTimes"), 2 },
        { QStringLiteral("cumulativeSendDays"), 30 }, { QStringLiteral("cumulativeSendTimes"), 10 },
        { QStringLiteral("displayDeviceNumber"), 8 },
        { QStringLiteral("findNoDeviceTimeoutSecond"), 120 } };
    const QJsonObject items { { QStringLiteral("20525"), QJsonArray { values } } };
    return QJsonDocument(QJsonObject { { QStringLiteral("items"), items } }).toJson();
}

QString sha256Of(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

// The rows a query of the sqlite3 tool prints, one per line.
QStringList sqliteRows(const QString& database, const QString& query)
{
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), { QStringLiteral("-readonly"), database, query });
    if (!sqlite.waitForFinished(30000) || sqlite.exitCode() != 0) {
        ADD_FAILURE() << "sqlite3 cannot read " << database.toStdString() << ": "
                      << sqlite.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(sqlite.readAllStandardOutput())
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Rows of the module's history table as "<type> <device name>".
QStringList historyRows(const QString& database)
{
    return sqliteRows(database,
        QStringLiteral("SELECT msg_type || ' ' || device_name FROM msg_record_table ORDER BY "
                       "msg_time;"));
}

// A text as the history table keeps it: the module stores texts ready for LIKE patterns.
QString storedText(QString text)
{
    return text.replace(QLatin1String("\\"), QLatin1String("\\\\"))
        .replace(QLatin1String("%"), QLatin1String("\\%"))
        .replace(QLatin1String("_"), QLatin1String("\\_"));
}

QJsonObject fileNamed(const QJsonObject& state, const QString& name)
{
    for (const QJsonValue& file : state.value(QLatin1String("files")).toArray()) {
        if (file.toObject().value(QLatin1String("fname")).toString() == name)
            return file.toObject();
    }
    return {};
}

class EndToEnd : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!KEndToEndWorld::isAvailable(&s_why))
            return;
        s_files = std::make_unique<QTemporaryDir>();
        const QString document = QDir(s_files->path()).filePath(kDocument);
        QByteArray bytes(300 * 1024, Qt::Uninitialized);
        QRandomGenerator generator(20261224);
        generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        QFile file(document);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            s_why = QStringLiteral("cannot write ") + document;
            return;
        }
        file.close();
        const QString hostile = QDir(s_files->path()).filePath(kHostileDocument);
        QFile hostileFile(hostile);
        if (!hostileFile.open(QIODevice::WriteOnly) || hostileFile.write("plan") != 4) {
            s_why = QStringLiteral("cannot write ") + hostile;
            return;
        }
        hostileFile.close();
        s_original = document;

        s_world = std::make_unique<KEndToEndWorld>(KEndToEndWorld::Options {
            kSenderDevice, kReceiverDevice, { document, hostile }, remoteConfig() });
        if (!s_world->setUp(&s_why)) {
            s_failed = true;
            s_world.reset();
        }
    }

    static void TearDownTestSuite()
    {
        s_world.reset();
        s_files.reset();
    }

    void SetUp() override
    {
        if (s_failed)
            FAIL() << "the computers did not start: " << s_why.toStdString();
        if (!s_world)
            GTEST_SKIP() << s_why.toStdString();
        const QString test
            = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_shots = QDir(QStringLiteral(CAT_ARTIFACT_DIR)).filePath(test);
        QDir(m_shots).removeRecursively();
        QDir().mkpath(m_shots);
        m_walk = std::make_unique<KWalkthrough>(
            KWalkthrough::Computer { QStringLiteral("A"), sender().control.get(), kSenderDevice },
            KWalkthrough::Computer {
                QStringLiteral("B"), receiver().control.get(), kReceiverDevice },
            [](const QString& line) { QTextStream(stdout) << line << Qt::endl; });
        m_walk->setShotDir(m_shots);
        m_walk->setStepTimeoutMs(kStepTimeoutMs);
        ASSERT_TRUE(m_walk->waitSignedIn()) << m_walk->lastError().toStdString();
    }

    void TearDown() override
    {
        if (!s_world)
            return;
        if (HasFailure())
            std::cout << s_world->report().toStdString() << std::endl;
        closeWindows();
    }

    // Each test starts with neither the panel nor the bubble open, as a user who closed them.
    void closeWindows()
    {
        const QString close = QStringLiteral(
            "(function () { var b = document.querySelector('.bar-close'); if (b) b.click(); "
            "return !!b; })()");
        sender().control->eval(QStringLiteral("share"), close);
        receiver().control->eval(QStringLiteral("bubble"), close);
        EXPECT_TRUE(waitUntil(
            [this] {
                return !sender().control->state().value(QLatin1String("share")).toBool()
                    && !receiver().control->state().value(QLatin1String("bubble")).toBool();
            },
            kStepTimeoutMs))
            << "the panel and the bubble close";
    }

    KEndToEndWorld::Computer& sender() { return s_world->sender(); }
    KEndToEndWorld::Computer& receiver() { return s_world->receiver(); }
    KWalkthrough& walk() { return *m_walk; }

    // Opens the panel for the file and sends it to the receiver, which sees the request.
    void requestReachesTheReceiver(const QString& fileName)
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

    void clickInBubble(const QString& action)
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

    static std::unique_ptr<KEndToEndWorld> s_world;
    static std::unique_ptr<QTemporaryDir> s_files;
    static QString s_original;
    static QString s_why;
    static bool s_failed;
    QString m_shots;
    std::unique_ptr<KWalkthrough> m_walk;
};

std::unique_ptr<KEndToEndWorld> EndToEnd::s_world;
std::unique_ptr<QTemporaryDir> EndToEnd::s_files;
QString EndToEnd::s_original;
QString EndToEnd::s_why;
bool EndToEnd::s_failed = false;

TEST_F(EndToEnd, TheReceiverAcceptsOpensTheFileAndBothKeepTheirHistory)
{
    ASSERT_TRUE(walk().runWholeTransfer(kDocument, s_original)) << walk().lastError().toStdString();

    const QJsonObject state = receiver().control->state();
    const QJsonObject copy = fileNamed(state, kDocument);
    ASSERT_FALSE(copy.isEmpty()) << "the copy is in B's account";
    EXPECT_EQ(copy.value(QLatin1String("receivedFrom")).toString(), sender().accountName);
    const QJsonArray opened = state.value(QLatin1String("opened")).toArray();
    ASSERT_FALSE(opened.isEmpty());
    EXPECT_EQ(opened.last().toObject().value(QLatin1String("fileId")).toVariant().toLongLong(),
        copy.value(QLatin1String("id")).toVariant().toLongLong());
    EXPECT_EQ(sha256Of(opened.last().toObject().value(QLatin1String("path")).toString()),
        sha256Of(s_original));

    // The other actions of the received file reach B's host.
    ASSERT_TRUE(walk().step(
        QStringLiteral("B shows the file in its cloud"),
        [&] {
            clickInBubble(QStringLiteral("open-location"));
            return waitUntil(
                [&] {
                    return receiver().control->state().value(QLatin1String("cloudDiskSelected"))
                        == copy.value(QLatin1String("id"));
                },
                kStepTimeoutMs);
        },
        QStringLiteral("cloud-disk")));
    ASSERT_TRUE(walk().step(
        QStringLiteral("B shows its received files"),
        [&] {
            clickInBubble(QStringLiteral("received-files"));
            return waitUntil(
                [&] {
                    return receiver()
                               .control->state()
                               .value(QLatin1String("startPage"))
                               .toObject()
                               .value(QLatin1String("fileName"))
                               .toString()
                        == kDocument;
                },
                kStepTimeoutMs);
        },
        QStringLiteral("received-files")));
    ASSERT_TRUE(walk().step(
        QStringLiteral("B hands the file to its transfer helper"),
        [&] {
            clickInBubble(QStringLiteral("transfer-helper"));
            return waitUntil(
                [&] {
                    const QJsonArray items = receiver()
                                                 .control->state()
                                                 .value(QLatin1String("transferHelper"))
                                                 .toArray();
                    return !items.isEmpty()
                        && items.last().toObject().value(QLatin1String("fileId"))
                        == copy.value(QLatin1String("id"));
                },
                kStepTimeoutMs);
        },
        QStringLiteral("transfer-helper")));

    CAT_TRY_EXPECT(historyRows(sender().historyDatabase())
                       .contains(QStringLiteral("1 ") + storedText(kReceiverDevice)),
        kStepTimeoutMs)
        << historyRows(sender().historyDatabase()).join(QLatin1Char('|')).toStdString();
    CAT_TRY_EXPECT(historyRows(receiver().historyDatabase())
                       .contains(QStringLiteral("2 ") + storedText(kSenderDevice)),
        kStepTimeoutMs)
        << historyRows(receiver().historyDatabase()).join(QLatin1Char('|')).toStdString();
}

TEST_F(EndToEnd, ADeclinedRequestTellsTheSender)
{
    requestReachesTheReceiver(kDocument);
    ASSERT_TRUE(walk().step(
        QStringLiteral("B declines"),
        [&] { return walk().reject() && walk().waitSenderState(QStringLiteral("rejected")); },
        QStringLiteral("declined")));
    EXPECT_EQ(walk().receiverState(), QString()) << "the declined card is gone";
}

TEST_F(EndToEnd, ARequestCancelledBeforeTheAnswerIsWithdrawnOnBothSides)
{
    requestReachesTheReceiver(kDocument);
    ASSERT_TRUE(walk().step(
        QStringLiteral("A cancels before B answers"),
        [&] { return walk().cancel() && walk().waitReceiverState(QStringLiteral("cancelled")); },
        QStringLiteral("cancelled")));
    EXPECT_EQ(walk().senderState(), QStringLiteral("cancelled"));
}

TEST_F(EndToEnd, ARequestNobodyAnswersTimesOutOnBothSides)
{
    requestReachesTheReceiver(kDocument);
    const int timeoutMs = kSendTimeoutSeconds * 1000 + kStepTimeoutMs;
    ASSERT_TRUE(walk().step(
        QStringLiteral("nobody answers: the request expires on B"),
        [&] { return walk().waitReceiverState(QStringLiteral("expired"), timeoutMs); },
        QStringLiteral("request-expired")));
    ASSERT_TRUE(walk().step(
        QStringLiteral("A gives up waiting"),
        [&] { return walk().waitSenderState(QStringLiteral("timedout"), timeoutMs); },
        QStringLiteral("timed-out")));
}

// A share id is as good as the file to whoever reads it, a password as good as the account.
TEST_F(EndToEnd, NoLogOfAnyProgramHoldsAShareIdOrAPassword)
{
    requestReachesTheReceiver(kDocument);
    ASSERT_TRUE(walk().step(
        QStringLiteral("A cancels"),
        [&] { return walk().cancel() && walk().waitReceiverState(QStringLiteral("cancelled")); },
        QStringLiteral("cancelled-for-logs")));

    QStringList secrets
        = sqliteRows(s_world->cloudDatabase(), QStringLiteral("SELECT cid FROM shares;"));
    ASSERT_FALSE(secrets.isEmpty()) << "the request made a share";
    secrets << sender().password << receiver().password;
    for (const QPair<QString, QString>& log : s_world->logs()) {
        for (const QString& secret : qAsConst(secrets)) {
            EXPECT_FALSE(log.second.contains(secret))
                << log.first.toStdString() << " holds a secret: "
                << log.second.mid(qMax(0, log.second.indexOf(secret) - 200), 200).toStdString();
        }
        EXPECT_FALSE(log.second.contains(QLatin1String("Bearer "), Qt::CaseInsensitive))
            << log.first.toStdString() << " holds a token";
    }
}

TEST_F(EndToEnd, HostileDeviceAndFileNamesReachBothPagesAsPlainText)
{
    requestReachesTheReceiver(kHostileDocument);
    const QString markupInShare
        = QStringLiteral("document.querySelectorAll('#devices img, #devices script, #devices b, "
                         "#fileName *').length");
    EXPECT_EQ(sender().control->eval(QStringLiteral("share"), markupInShare).toInt(-1), 0);
    EXPECT_EQ(sender().control->eval(QStringLiteral("share"),
                  QStringLiteral("document.querySelector('#fileName').textContent")),
        QJsonValue(kHostileDocument));
    EXPECT_EQ(receiver()
                  .control
                  ->eval(QStringLiteral("bubble"),
                      QStringLiteral("document.querySelectorAll('.task img, .task script').length"))
                  .toInt(-1),
        0);
    EXPECT_EQ(receiver().control->eval(QStringLiteral("bubble"),
                  QStringLiteral("(function () { var c = document.querySelectorAll('.task');"
                                 " return c[0].querySelector('.device-name').textContent; })()")),
        QJsonValue(kSenderDevice));
    EXPECT_EQ(receiver().control->eval(QStringLiteral("bubble"),
                  QStringLiteral("(function () { var c = document.querySelectorAll('.task');"
                                 " return c[0].querySelector('.file-name').textContent; })()")),
        QJsonValue(kHostileDocument));
    for (KEndToEndWorld::Computer* computer : { &sender(), &receiver() }) {
        const QString window
            = computer == &sender() ? QStringLiteral("share") : QStringLiteral("bubble");
        EXPECT_EQ(computer->control->eval(window, QStringLiteral("typeof window.__pwned")),
            QJsonValue(QStringLiteral("undefined")))
            << "no script of a name ran on computer " << computer->label.toStdString();
    }
    ASSERT_TRUE(walk().step(
        QStringLiteral("B declines"),
        [&] { return walk().reject() && walk().waitSenderState(QStringLiteral("rejected")); },
        QStringLiteral("hostile-declined")));
}

} // namespace
