/*
 * Drives the message store through numbered tasks and checks what ends up in each user's database
 * file. startTask posts an insert or a select, a worker for the signed-in user runs the tasks in
 * order, and the result returns to a named method of a receiver, so tests wait for it with the
 * event loop running. Signing out or destroying the store retires the worker, which still finishes
 * its backlog. RawDb looks into the files without going through the store, and WriteLock holds
 * writes back so that a backlog can be seen waiting.
 */
#include "core/kcrossaccounttransfermgr.h"
#include "storage/kdatabase.h"
#include "storage/kstorage.h"
#include "support/casename.h"
#include "support/processchannel.h"
#include "support/waituntil.h"
#include "zavlite/kcoreapplication.h"
#include "zavlite/kdb.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using CrossAccountTransFile::TransferRecord;
using CrossAccountTransFile::TransferRecordList;

class ResultReceiver : public QObject
{
    Q_OBJECT
public:
    QList<std::pair<int, QVariantMap>> results;

    // The store gets this method's name as a string, so a rename must also reach the literals that
    // name it; the compiler does not check them. Q_INVOKABLE makes the method callable by name.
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
        // Opened read-only without the create flag, so looking at a missing file does not create
        // it.
        if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr)
            != SQLITE_OK) {
            // SQLite usually hands out a handle even when opening fails, and it has to be closed.
            // Null then makes column() return an empty list.
            sqlite3_close(db);
            db = nullptr;
        }
    }
    ~RawDb() { sqlite3_close(db); }

    // Gives only the first column of each row. Errors are not reported: bad SQL or a missing table
    // gives an empty list.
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
    // A file or table that is not there yet counts as 0, as an empty list yields an empty string
    // and that converts to 0.
    int count() const { return column("SELECT count(*) FROM msg_record_table").value(0).toInt(); }

    sqlite3* db = nullptr;
};

// Holds the write lock of a database file until released: the store's writes then wait
// inside SQLite, as they do behind a slow disk.
class WriteLock
{
public:
    explicit WriteLock(const QString& path)
    {
        // Without SQLITE_OPEN_CREATE the file has to exist, so the tests insert a row and wait for
        // it before taking a lock. BEGIN IMMEDIATE takes the write lock at once, where a plain
        // BEGIN would put it off until the first write. Reading stays possible, which lets RawDb
        // count rows meanwhile.
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr)
            == SQLITE_OK)
            m_held = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~WriteLock()
    {
        release();
        sqlite3_close(m_db);
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    bool held() const { return m_held; }
    void release()
    {
        // Nothing was written: a rollback ends the transaction without the exclusive lock a
        // commit may ask for, which a worker holding a read lock that moment would refuse.
        if (m_held)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        m_held = false;
    }

private:
    sqlite3* m_db = nullptr;
    bool m_held = false;
};

// How long a test waits at most for a retired worker to run its backlog.
constexpr int kDrainWaitMs = 20000;
// Tasks posted while the file is locked.
constexpr int kBacklog = 25;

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
        // The store goes first, then the user info is cleared, since the channel outlives the
        // fixture and would carry the user into the next test.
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
        // The directory and the user info are in place before the login flag is set, so whatever
        // reacts to the login finds both.
        QDir().mkpath(userDir(user));
        m_cloud.setUserInfo({ user, user, userDir(user) });
        m_cloud.setLogined(true);
    }

    // Returns the task id without waiting for the row, or 0 if no task was started.
    int insert(const TransferRecord& r, QObject* receiver = nullptr)
    {
        return m_store->startTask(KStorageWorker::InsertMsg,
            { { QStringLiteral("msg"), QVariant::fromValue(r) } }, receiver,
            receiver ? QStringLiteral("onResult") : QString());
    }
    // Inserts one row and waits until it is in: the file and its table exist and the worker
    // holds its connection.
    void insertAndWait(const TransferRecord& r)
    {
        insert(r);
        select(deviceCondition(r.deviceId));
    }
    // Waits until the user's file holds n rows: a retired worker writes in its own time.
    bool waitForRows(const QString& user, int n) const
    {
        // Opens the file anew for each poll, so waiting can start before the worker has created
        // it.
        return QTest::qWaitFor([&] { return RawDb(dbFile(user)).count() == n; }, kDrainWaitMs);
    }
    // Selects and waits for the result.
    QVariantMap select(const QString& condition)
    {
        ResultReceiver receiver;
        const int id = m_store->startTask(KStorageWorker::selectMsgs,
            { { QStringLiteral("condition"), condition } }, &receiver, QStringLiteral("onResult"));
        EXPECT_GT(id, 0);
        // The receiver is local and has to live until the result arrives. On a timeout value(0)
        // gives an empty map, which callers see as a failed task.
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
    // Both tasks lack their argument, "msg" here and "condition" below. They still use up ids 1
    // and 2 and answer in that order.
    EXPECT_EQ(
        m_store->startTask(KStorageWorker::InsertMsg, {}, &receiver, QStringLiteral("onResult")),
        1);
    EXPECT_EQ(
        m_store->startTask(KStorageWorker::selectMsgs, {}, &receiver, QStringLiteral("onResult")),
        2);
    CAT_TRY_ASSERT(receiver.results.size() == 2, 5000);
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
    // Destroyed while its task may still be running: the store has to notice and drop the result,
    // as a call would reach a dead object.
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
    EXPECT_EQ(list.first().deviceName, written.deviceName);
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
    // The times are 1001 to 1012. The condition picks the ten newest, 1012 down to 1003, and the
    // store hands them over reversed, so the list runs from 1003 to 1012.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(list.at(i).msgTime, 1003 + i);
}

TEST_F(Storage, SelectMatchingNothingSucceedsWithAnEmptyList)
{
    const QVariantMap result = select(deviceCondition(QStringLiteral("nobody")));
    EXPECT_TRUE(result.value(QStringLiteral("isSuccess")).toBool());
    // Finding nothing is a success with an empty list; a failed select has no "msgList" at all.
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
    // SQL has undone the doubled quote, while the backslash escapes stay in the file and are taken
    // off only on reading.
    EXPECT_EQ(raw.column("SELECT device_name FROM msg_record_table"),
        QStringList { QStringLiteral("a'b\\%c\\_d\\\\e") });
    EXPECT_EQ(
        raw.column("SELECT msg_time || ',' || msg_type || ',' || user_id FROM msg_record_table"),
        QStringList { QStringLiteral("7,1,user-1") });
}

TEST_F(Storage, NoSignedInUserStartsNoTask)
{
    // The login flag is still set from SetUp; missing user info alone is enough to get 0.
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
    // Alice's worker writes in its own time, so her file is polled. Bob's select has already
    // answered, so his rows can be counted at once.
    EXPECT_TRUE(waitForRows(QStringLiteral("alice"), 1));
    EXPECT_EQ(RawDb(dbFile(QStringLiteral("bob"))).count(), 2);
}

// A sign-out does not wait for the user's backlog, which still waits inside SQLite; the next
// user is served meanwhile, and the backlog and its results follow once the file is free.
TEST_F(Storage, SignOutLeavesABusyBacklogToItsWorkerAndServesTheNextUser)
{
    insertAndWait(record(QStringLiteral("dev-a"), 0));
    WriteLock lock(dbFile(QStringLiteral("alice")));
    ASSERT_TRUE(lock.held());
    for (int i = 1; i <= kBacklog; ++i)
        insert(record(QStringLiteral("dev-a"), i));
    ResultReceiver aliceReceiver;
    ASSERT_GT(m_store->startTask(KStorageWorker::selectMsgs,
                  { { QStringLiteral("condition"), deviceCondition(QStringLiteral("dev-a")) } },
                  &aliceReceiver, QStringLiteral("onResult")),
        0);

    m_cloud.setLogined(false);
    // The sign-out has returned while the lock is held, with only the first row written.
    EXPECT_EQ(RawDb(dbFile(QStringLiteral("alice"))).count(), 1);
    signIn(QStringLiteral("bob"));
    insert(record(QStringLiteral("dev-b"), 1));
    EXPECT_EQ(select(deviceCondition(QStringLiteral("dev-b")))
                  .value(QStringLiteral("msgList"))
                  .value<TransferRecordList>()
                  .size(),
        1);
    EXPECT_TRUE(aliceReceiver.results.isEmpty());

    lock.release();
    CAT_TRY_ASSERT(aliceReceiver.results.size() == 1, kDrainWaitMs);
    const auto aliceList = aliceReceiver.results.first()
                               .second.value(QStringLiteral("msgList"))
                               .value<TransferRecordList>();
    // Her file holds 26 rows with times 0 to 25; the ten newest are 16 to 25, oldest first, so the
    // last is 25.
    ASSERT_EQ(aliceList.size(), 10);
    EXPECT_EQ(aliceList.last().msgTime, kBacklog);
    EXPECT_EQ(RawDb(dbFile(QStringLiteral("alice"))).count(), kBacklog + 1);
    EXPECT_EQ(RawDb(dbFile(QStringLiteral("bob"))).count(), 1);
}

// Destroying the store waits a bounded time only; a worker still waiting inside SQLite then
// runs its tasks to the end and is destroyed, with its connection, after the store is gone.
TEST_F(Storage, DestroyingTheStoreLeavesABusyWorkerToFinish)
{
    insertAndWait(record(QStringLiteral("dev-a"), 0));
    WriteLock lock(dbFile(QStringLiteral("alice")));
    ASSERT_TRUE(lock.held());
    for (int i = 1; i <= kBacklog; ++i)
        insert(record(QStringLiteral("dev-a"), i));
    // A destructor waiting for the whole backlog would be stuck here, since the lock is released
    // only further down.
    m_store.reset();
    EXPECT_EQ(RawDb(dbFile(QStringLiteral("alice"))).count(), 1);
    // aliveCount() is static, so it can be asked after the store is gone.
    EXPECT_GT(KStorageWorker::aliveCount(), 0);

    lock.release();
    EXPECT_TRUE(waitForRows(QStringLiteral("alice"), kBacklog + 1));
    // The last row is in before the worker is destroyed, so the count may reach 0 a little later.
    CAT_TRY_ASSERT(KStorageWorker::aliveCount() == 0, kDrainWaitMs);
}

struct SessionCase
{
    const char* name;
    // The users signed in one after the other while the first user's file is locked.
    std::vector<const char*> nextUsers;
    friend std::ostream& operator<<(std::ostream& os, const SessionCase& c) { return os << c.name; }
};

class SessionChange : public Storage, public ::testing::WithParamInterface<SessionCase>
{ };

// Every row posted lands in the file of the user it was posted for, however quickly the
// sessions follow each other, and while the first user's backlog waits for the file.
TEST_P(SessionChange, NoRowPostedAroundASignOutIsLost)
{
    constexpr int kFollowUps = 3;
    QMap<QString, int> expected;
    insertAndWait(record(QStringLiteral("dev-a"), 0));
    WriteLock lock(dbFile(QStringLiteral("alice")));
    ASSERT_TRUE(lock.held());
    for (int i = 1; i <= kBacklog; ++i)
        insert(record(QStringLiteral("dev-a"), i));
    expected[QStringLiteral("alice")] = kBacklog + 1;
    for (const char* name : GetParam().nextUsers) {
        const QString user = QString::fromLatin1(name);
        m_cloud.setLogined(false);
        signIn(user);
        for (int i = 0; i < kFollowUps; ++i)
            EXPECT_GT(insert(record(QStringLiteral("dev-") + user, 100 + i)), 0);
        // Adds to what is there: coming back as alice gives 25 + 1 + 3 = 29, while a new user
        // starts from 0 and gets 3.
        expected[user] += kFollowUps;
    }
    // Retires the last worker too, so the remaining rows have to arrive with nobody signed in.
    m_cloud.setLogined(false);

    lock.release();
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        EXPECT_TRUE(waitForRows(it.key(), it.value()))
            << qPrintable(it.key()) << " has " << RawDb(dbFile(it.key())).count() << " rows";
    }
}

// When alice comes back, her new rows are posted while her first backlog still waits for the same
// file; neither set may push out the other.
INSTANTIATE_TEST_SUITE_P(Sessions, SessionChange,
    ::testing::Values(SessionCase { "nextUser", { "bob" } },
        SessionCase { "sameUserAgain", { "alice" } },
        SessionCase { "twoQuickSessions", { "bob", "carol" } },
        SessionCase { "awayAndBack", { "bob", "alice" } }),
    CaseName());

TEST_F(Storage, DestroyingTheStoreRunsThePostedTasks)
{
    for (int i = 0; i < 50; ++i)
        insert(record(QStringLiteral("dev-a"), i));
    m_store.reset();
    // Counted at once, without polling: with no lock in the way, the destructor's bounded wait has
    // to be enough for the 50 inserts.
    EXPECT_EQ(RawDb(dbFile(QStringLiteral("alice"))).count(), 50);
}

TEST_F(Storage, LoginChangeWhileSignedInKeepsTheWorker)
{
    insert(record(QStringLiteral("dev-a"), 1));
    // The signal comes with the login state unchanged, so the session goes on and one select sees
    // the rows from before and after it.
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
    CAT_TRY_ASSERT(receiver.results.size() == 1, 5000);
    EXPECT_EQ(receiver.results.first().first, id);
    EXPECT_EQ(receiver.results.first()
                  .second.value(QStringLiteral("msgList"))
                  .value<TransferRecordList>(),
        TransferRecordList { record(QStringLiteral("dev-a"), 9) });

    m_cloud.setUserInfo({});
    m_cloud.setLogined(false);
    // A task that was not started shows as false from insertMsg and as 0 from selectMsgs.
    EXPECT_FALSE(manager.insertMsg(record(QStringLiteral("dev-a"), 10)));
    EXPECT_EQ(manager.selectMsgs(
                  deviceCondition(QStringLiteral("dev-a")), &receiver, QStringLiteral("onResult")),
        0);
}

} // namespace

#include "tst_storage.moc"
