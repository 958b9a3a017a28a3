#include "core/kcrossaccounttransfermgr.h"
#include "storage/kdatabase.h"
#include "storage/kstorage.h"
#include "support/logcapture.h"
#include "support/processchannel.h"
#include "zavlite/kcoreapplication.h"
#include "zavlite/kdb.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

using CrossAccountTransFile::TransferRecord;
using CrossAccountTransFile::TransferRecordList;

class ResultReceiver : public QObject
{
    Q_OBJECT
public:
    QList<std::pair<int, QVariantMap>> results;

    Q_INVOKABLE void onResult(int taskId, const QVariantMap& result)
    {
        results.append({ taskId, result });
    }
};

// Reads a database file with plain SQL, apart from the store.
struct RawDb
{
    explicit RawDb(const QString& path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr)
            != SQLITE_OK) {
            sqlite3_close(db);
            db = nullptr;
        }
    }
    ~RawDb() { sqlite3_close(db); }

    QStringList column(const char* sql) const
    {
        QStringList values;
        sqlite3_stmt* statement = nullptr;
        if (!db || sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
            return values;
        while (sqlite3_step(statement) == SQLITE_ROW)
            values.append(QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))));
        sqlite3_finalize(statement);
        return values;
    }
    int count() const { return column("SELECT count(*) FROM msg_record_table").value(0).toInt(); }

    sqlite3* db = nullptr;
};

TransferRecord record(
    const QString& deviceId, qint64 time, const QString& name = QStringLiteral("PC"))
{
    TransferRecord r;
    r.userId = QStringLiteral("user-1");
    r.deviceId = deviceId;
    r.deviceName = name;
    r.msgTime = time;
    r.msgType = TransferRecord::SentAndFinished;
    return r;
}

QString deviceCondition(const QString& deviceId)
{
    return QStringLiteral("device_id = '%1' ORDER BY msg_time DESC LIMIT 10")
        .arg(zavlite::KDB::toSafeLikeKeyword(deviceId));
}

class Storage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        signIn(QStringLiteral("alice"));
        m_store = std::make_unique<KStorage>();
    }
    void TearDown() override
    {
        m_store.reset();
        m_cloud.setUserInfo({});
    }

    QString userDir(const QString& user) const { return m_home.filePath(user); }
    QString dbFile(const QString& user) const
    {
        return QDir(userDir(user)).filePath(QStringLiteral("crossaccounttransfer.db"));
    }
    void signIn(const QString& user)
    {
        QDir().mkpath(userDir(user));
        m_cloud.setUserInfo({ user, user, userDir(user) });
        m_cloud.setLogined(true);
    }

    int insert(const TransferRecord& r, QObject* receiver = nullptr)
    {
        return m_store->startTask(KStorageWorker::InsertMsg,
            { { QStringLiteral("msg"), QVariant::fromValue(r) } }, receiver,
            receiver ? QStringLiteral("onResult") : QString());
    }
    // Selects and waits for the result.
    QVariantMap select(const QString& condition)
    {
        ResultReceiver receiver;
        const int id = m_store->startTask(KStorageWorker::selectMsgs,
            { { QStringLiteral("condition"), condition } }, &receiver, QStringLiteral("onResult"));
        EXPECT_GT(id, 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !receiver.results.isEmpty(); }, 5000));
        return receiver.results.value(0).second;
    }

    QTemporaryDir m_home;
    KFakeCloudSvrProxy& m_cloud = processChannel();
    std::unique_ptr<KStorage> m_store;
};

TEST_F(Storage, TaskIdsRiseEvenWhenATaskFails)
{
    ResultReceiver receiver;
    EXPECT_EQ(
        m_store->startTask(KStorageWorker::InsertMsg, {}, &receiver, QStringLiteral("onResult")),
        1);
    EXPECT_EQ(
        m_store->startTask(KStorageWorker::selectMsgs, {}, &receiver, QStringLiteral("onResult")),
        2);
    QTRY_COMPARE(receiver.results.size(), 2);
    EXPECT_EQ(receiver.results.at(0).first, 1);
    EXPECT_EQ(
        receiver.results.at(0).second, (QVariantMap { { QStringLiteral("isSuccess"), false } }));
    // A select without condition has no list.
    EXPECT_EQ(
        receiver.results.at(1).second, (QVariantMap { { QStringLiteral("isSuccess"), false } }));
}

TEST_F(Storage, ResultGoesOnlyToANamedMethodOfALiveReceiver)
{
    ResultReceiver unnamed;
    auto gone = std::make_unique<ResultReceiver>();
    m_store->startTask(KStorageWorker::InsertMsg, {}, &unnamed, QString());
    m_store->startTask(KStorageWorker::InsertMsg, {}, gone.get(), QStringLiteral("onResult"));
    gone.reset();
    // Tasks run in order, so once this one answers the two before it have finished.
    select(deviceCondition(QStringLiteral("x")));
    EXPECT_TRUE(unnamed.results.isEmpty());
}

TEST_F(Storage, SpecialCharactersInTextReadBackEqual)
{
    const TransferRecord written
        = record(QStringLiteral("dev'1%_\\"), 42, QStringLiteral("Bob's 50%_off \\ ''PC''"));
    insert(written);
    const QVariantMap result = select(deviceCondition(written.deviceId));
    EXPECT_TRUE(result.value(QStringLiteral("isSuccess")).toBool());
    const auto list = result.value(QStringLiteral("msgList")).value<TransferRecordList>();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().deviceId, written.deviceId);
    EXPECT_EQ(list.first().msgTime, 42);
    // The read replacements turn two stored quotes into one: the stored form is kept as it is
    // for files written by other builds, so doubled quotes do not survive.
    EXPECT_EQ(list.first().deviceName, QStringLiteral("Bob's 50%_off \\ 'PC'"));
}

TEST_F(Storage, SelectGivesTheTenNewestOldestFirst)
{
    for (int i = 1; i <= 12; ++i)
        insert(record(QStringLiteral("dev-a"), 1000 + i));
    insert(record(QStringLiteral("dev-b"), 5000));
    const auto list = select(deviceCondition(QStringLiteral("dev-a")))
                          .value(QStringLiteral("msgList"))
                          .value<TransferRecordList>();
    ASSERT_EQ(list.size(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(list.at(i).msgTime, 1003 + i);
}

TEST_F(Storage, SelectMatchingNothingSucceedsWithAnEmptyList)
{
    const QVariantMap result = select(deviceCondition(QStringLiteral("nobody")));
    EXPECT_TRUE(result.value(QStringLiteral("isSuccess")).toBool());
    ASSERT_TRUE(result.contains(QStringLiteral("msgList")));
    EXPECT_TRUE(result.value(QStringLiteral("msgList")).value<TransferRecordList>().isEmpty());
}

TEST_F(Storage, ConditionWithASecondStatementFailsAndChangesNothing)
{
    insert(record(QStringLiteral("dev-a"), 1));
    const QVariantMap result = select(QStringLiteral("1=1; DROP TABLE msg_record_table"));
    EXPECT_FALSE(result.value(QStringLiteral("isSuccess")).toBool());
    EXPECT_EQ(RawDb(dbFile(QStringLiteral("alice"))).count(), 1);
}

TEST_F(Storage, FileHoldsTheTableAndTheStoredTextForm)
{
    insert(record(QStringLiteral("dev-a"), 7, QStringLiteral("a'b%c_d\\e")));
    select(deviceCondition(QStringLiteral("dev-a")));
    const RawDb raw(dbFile(QStringLiteral("alice")));
    EXPECT_EQ(raw.column("SELECT sql FROM sqlite_master WHERE name='msg_record_table'"),
        QStringList { QStringLiteral("CREATE TABLE msg_record_table (")
            + KDataBase::ColumnDefinition + QLatin1Char(')') });
    EXPECT_EQ(raw.column("SELECT device_name FROM msg_record_table"),
        QStringList { QStringLiteral("a'b\\%c\\_d\\\\e") });
    EXPECT_EQ(
        raw.column("SELECT msg_time || ',' || msg_type || ',' || user_id FROM msg_record_table"),
        QStringList { QStringLiteral("7,1,user-1") });
}

TEST_F(Storage, NoSignedInUserStartsNoTask)
{
    m_cloud.setUserInfo({});
    KStorage store;
    EXPECT_EQ(store.startTask(KStorageWorker::InsertMsg, {}, nullptr, QString()), 0);
}

TEST_F(Storage, NextUserGetsTheirOwnFile)
{
    insert(record(QStringLiteral("dev-a"), 1));
    m_cloud.setLogined(false);
    signIn(QStringLiteral("bob"));
    insert(record(QStringLiteral("dev-b"), 2));
    insert(record(QStringLiteral("dev-b"), 3));
    const auto list = select(deviceCondition(QStringLiteral("dev-b")))
                          .value(QStringLiteral("msgList"))
                          .value<TransferRecordList>();
    EXPECT_EQ(list.size(), 2);
    EXPECT_EQ(RawDb(dbFile(QStringLiteral("alice"))).count(), 1);
    EXPECT_EQ(RawDb(dbFile(QStringLiteral("bob"))).count(), 2);
}

// Tasks posted before a sign-out still run, against the file they were posted for.
TEST_F(Storage, InsertsPostedJustBeforeSignOutAllLand)
{
    LogCapture log;
    constexpr int kInserts = 300;
    for (int i = 0; i < kInserts; ++i)
        EXPECT_GT(insert(record(QStringLiteral("dev-a"), i)), 0);
    m_cloud.setLogined(false);
    EXPECT_EQ(RawDb(dbFile(QStringLiteral("alice"))).count(), kInserts);
    EXPECT_TRUE(log.texts().isEmpty()) << "the thread had to be terminated";

    signIn(QStringLiteral("bob"));
    insert(record(QStringLiteral("dev-b"), 1));
    select(deviceCondition(QStringLiteral("dev-b")));
    EXPECT_EQ(RawDb(dbFile(QStringLiteral("alice"))).count(), kInserts);
    EXPECT_EQ(RawDb(dbFile(QStringLiteral("bob"))).count(), 1);
}

TEST_F(Storage, DestroyingTheStoreRunsThePostedTasks)
{
    for (int i = 0; i < 50; ++i)
        insert(record(QStringLiteral("dev-a"), i));
    m_store.reset();
    EXPECT_EQ(RawDb(dbFile(QStringLiteral("alice"))).count(), 50);
}

TEST_F(Storage, LoginChangeWhileSignedInKeepsTheWorker)
{
    insert(record(QStringLiteral("dev-a"), 1));
    Q_EMIT m_cloud.loginStatusChanged();
    insert(record(QStringLiteral("dev-a"), 2));
    EXPECT_EQ(select(deviceCondition(QStringLiteral("dev-a")))
                  .value(QStringLiteral("msgList"))
                  .value<TransferRecordList>()
                  .size(),
        2);
}

TEST_F(Storage, ManagerFrontReportsWhetherTheStoreTookTheTask)
{
    KCrossAccountTransferMgr manager;
    EXPECT_TRUE(manager.insertMsg(record(QStringLiteral("dev-a"), 9)));
    ResultReceiver receiver;
    const int id = manager.selectMsgs(
        deviceCondition(QStringLiteral("dev-a")), &receiver, QStringLiteral("onResult"));
    EXPECT_GT(id, 0);
    QTRY_COMPARE(receiver.results.size(), 1);
    EXPECT_EQ(receiver.results.first().first, id);
    EXPECT_EQ(receiver.results.first()
                  .second.value(QStringLiteral("msgList"))
                  .value<TransferRecordList>(),
        TransferRecordList { record(QStringLiteral("dev-a"), 9) });

    m_cloud.setUserInfo({});
    m_cloud.setLogined(false);
    EXPECT_FALSE(manager.insertMsg(record(QStringLiteral("dev-a"), 10)));
    EXPECT_EQ(manager.selectMsgs(
                  deviceCondition(QStringLiteral("dev-a")), &receiver, QStringLiteral("onResult")),
        0);
}

} // namespace

#include "tst_storage.moc"
