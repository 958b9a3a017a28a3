#include "storage/kdamagedfiles.h"
#include "storage/kpendingrecords.h"
#include "storage/kstorage.h"
#include "storage/kstoragelog.h"
#include "support/casename.h"
#include "support/logcapture.h"
#include "support/processchannel.h"
#include "support/waituntil.h"
#include "zavlite/kdb.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using CrossAccountTransFile::TransferRecord;
using CrossAccountTransFile::TransferRecordList;

const QString kFileName = QStringLiteral("crossaccounttransfer.db");
const char* const kColumns
    = "user_id varchar(32) DEFAULT '',device_id varchar(32) DEFAULT '',device_name varchar(255) "
      "DEFAULT '',msg_time integer DEFAULT 0,msg_type integer DEFAULT -1,ext_info varchar(255) "
      "DEFAULT ''";

class ResultReceiver : public QObject
{
    Q_OBJECT
public:
    QList<QVariantMap> results;
    Q_INVOKABLE void onResult(int, const QVariantMap& result) { results.append(result); }
};

bool execAll(const QString& path, const QStringList& statements)
{
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK;
    for (const QString& sql : statements) {
        ok = ok
            && sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3_close(db);
    return ok;
}

int rowCount(const QString& path)
{
    sqlite3* db = nullptr;
    int count = -1;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db, "SELECT count(*) FROM msg_record_table", -1, &statement, nullptr)
            == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        count = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return count;
}

// A history file with many rows, so that it spans several pages.
bool writeGoodHistory(const QString& path)
{
    QStringList statements {
        QStringLiteral("CREATE TABLE msg_record_table (%1)").arg(QString::fromLatin1(kColumns)),
        QStringLiteral("BEGIN")
    };
    for (int i = 0; i < 300; ++i) {
        statements.append(QStringLiteral("INSERT INTO msg_record_table VALUES "
                                         "('u','old-%1','a long enough device name %1',%1,1,'')")
                              .arg(i));
    }
    statements.append(QStringLiteral("COMMIT"));
    return execAll(path, statements);
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TransferRecord record(const QString& deviceId, qint64 time)
{
    TransferRecord r;
    r.userId = QStringLiteral("user-1");
    r.deviceId = deviceId;
    r.deviceName = QStringLiteral("PC");
    r.msgTime = time;
    r.msgType = TransferRecord::SentAndFinished;
    return r;
}

QString deviceCondition(const QString& deviceId)
{
    return QStringLiteral("device_id = '%1' ORDER BY msg_time DESC LIMIT 10")
        .arg(zavlite::KDB::toSafeLikeKeyword(deviceId));
}

// A store of one signed-in user whose folder the test prepares before the first task.
class HistoryStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        ASSERT_TRUE(QDir().mkpath(userDir()));
        m_cloud.setUserInfo({ QStringLiteral("alice"), QStringLiteral("alice"), userDir() });
        m_cloud.setLogined(true);
    }
    void TearDown() override
    {
        m_store.reset();
        m_cloud.setUserInfo({});
    }

    QString userDir() const { return m_home.filePath(QStringLiteral("alice")); }
    QString dbFile() const { return QDir(userDir()).filePath(kFileName); }
    KStorage& store()
    {
        if (!m_store)
            m_store = std::make_unique<KStorage>();
        return *m_store;
    }

    // Posts the row and waits for the store's answer: whether the row is in the file.
    bool insert(const TransferRecord& r)
    {
        ResultReceiver receiver;
        EXPECT_GT(store().startTask(KStorageWorker::InsertMsg,
                      { { QStringLiteral("msg"), QVariant::fromValue(r) } }, &receiver,
                      QStringLiteral("onResult")),
            0);
        EXPECT_TRUE(waitUntil([&] { return !receiver.results.isEmpty(); }, 15000));
        return receiver.results.value(0).value(QStringLiteral("isSuccess")).toBool();
    }
    // Reads the device's rows back the way the pages ask for them. Once it answers, every line
    // the worker wrote before is in the log capture.
    TransferRecordList select(const QString& deviceId, bool* ok = nullptr)
    {
        ResultReceiver receiver;
        EXPECT_GT(store().startTask(KStorageWorker::selectMsgs,
                      { { QStringLiteral("condition"), deviceCondition(deviceId) } }, &receiver,
                      QStringLiteral("onResult")),
            0);
        EXPECT_TRUE(waitUntil([&] { return !receiver.results.isEmpty(); }, 15000));
        const QVariantMap result = receiver.results.value(0);
        if (ok)
            *ok = result.value(QStringLiteral("isSuccess")).toBool();
        return result.value(QStringLiteral("msgList")).value<TransferRecordList>();
    }
    QStringList linesOf(KStorageLog::Kind kind) const
    {
        return m_log.textsOf({ KStorageLog::tag(kind) + QLatin1Char(':') });
    }

    LogCapture m_log;
    QTemporaryDir m_home;
    KFakeCloudSvrProxy& m_cloud = processChannel();
    std::unique_ptr<KStorage> m_store;
};

struct DamageCase
{
    const char* name;
    // Leaves the damaged file at path.
    std::function<bool(const QString& path)> damage;
    friend std::ostream& operator<<(std::ostream& os, const DamageCase& c) { return os << c.name; }
};

bool truncateHistory(const QString& path)
{
    return writeGoodHistory(path) && QFile::resize(path, QFileInfo(path).size() / 2);
}

bool zeroHeader(const QString& path)
{
    if (!writeGoodHistory(path))
        return false;
    QByteArray bytes = readBytes(path);
    bytes.replace(0, 100, QByteArray(100, '\0'));
    return writeBytes(path, bytes);
}

// Bytes 44-47 of the header: the schema format number, which SQLite reads as "unsupported file
// format" when it names no format it knows.
bool unknownSchemaFormat(const QString& path)
{
    if (!writeGoodHistory(path))
        return false;
    QByteArray bytes = readBytes(path);
    bytes.replace(44, 4, QByteArray(4, char(0xff)));
    return writeBytes(path, bytes);
}

bool writeGarbage(const QString& path)
{
    QByteArray bytes(16384, '\0');
    quint32 state = 2463534242u;
    for (char& c : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>(state & 0xff);
    }
    return writeBytes(path, bytes);
}

bool writeText(const QString& path)
{
    return writeBytes(path, QByteArray("device,time\nPC,1\n").repeated(200));
}

bool writeWrongTable(const QString& path)
{
    return execAll(path,
        { QStringLiteral("CREATE TABLE msg_record_table (id integer, body text)"),
            QStringLiteral("INSERT INTO msg_record_table VALUES (1, 'kept')") });
}

bool writeViewInPlace(const QString& path)
{
    return execAll(path,
        { QStringLiteral("CREATE TABLE other (%1)").arg(QString::fromLatin1(kColumns)),
            QStringLiteral("CREATE VIEW msg_record_table AS SELECT * FROM other") });
}

class DamagedHistoryFile : public HistoryStore, public ::testing::WithParamInterface<DamageCase>
{ };

// The damaged file keeps its bytes under another name, a new file takes its place, and the
// history works again from the first task on.
TEST_P(DamagedHistoryFile, IsSetAsideAndANewOneTakesRows)
{
    ASSERT_TRUE(GetParam().damage(dbFile()));
    const QByteArray damaged = readBytes(dbFile());

    EXPECT_TRUE(insert(record(QStringLiteral("dev-a"), 7)));
    bool ok = false;
    const TransferRecordList rows = select(QStringLiteral("dev-a"), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(rows, TransferRecordList { record(QStringLiteral("dev-a"), 7) });

    const QStringList copies = KDamagedFiles::copies(dbFile());
    ASSERT_EQ(copies.size(), 1);
    EXPECT_TRUE(QFileInfo(copies.first()).fileName().startsWith(kFileName + ".damaged-"));
    EXPECT_EQ(readBytes(copies.first()), damaged);
    EXPECT_EQ(rowCount(dbFile()), 1);
    const QStringList lines = linesOf(KStorageLog::SetAside);
    ASSERT_EQ(lines.size(), 1) << qPrintable(m_log.texts().join(QLatin1Char('\n')));
    EXPECT_TRUE(lines.first().contains(QFileInfo(copies.first()).fileName()))
        << qPrintable(lines.first());
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedHistoryFile,
    ::testing::Values(DamageCase { "garbage", writeGarbage },
        DamageCase { "truncated", truncateHistory }, DamageCase { "zeroedHeader", zeroHeader },
        DamageCase { "textFile", writeText }, DamageCase { "wrongTable", writeWrongTable },
        DamageCase { "viewInPlace", writeViewInPlace },
        DamageCase { "unknownSchemaFormat", unknownSchemaFormat }),
    CaseName());

// A file that turns to garbage while the worker holds it is replaced at the next write.
TEST_F(HistoryStore, FileDamagedWhileOpenIsSetAsideAtTheNextWrite)
{
    EXPECT_TRUE(insert(record(QStringLiteral("dev-a"), 1)));
    ASSERT_TRUE(writeGarbage(dbFile()));
    EXPECT_TRUE(insert(record(QStringLiteral("dev-a"), 2)));
    EXPECT_EQ(
        select(QStringLiteral("dev-a")), TransferRecordList { record(QStringLiteral("dev-a"), 2) });
    EXPECT_EQ(KDamagedFiles::copies(dbFile()).size(), 1);
    EXPECT_EQ(linesOf(KStorageLog::SetAside).size(), 1);
}

// Copies are never deleted: once the most are kept, the damaged file stays as it is, the rows
// wait in memory, and the lines about it stop at the bound however many rows come.
TEST_F(HistoryStore, DamagedFileStaysOnceTheMostCopiesAreKeptAndItsLinesAreBounded)
{
    for (int i = 0; i < KDamagedFiles::maxCopies; ++i)
        ASSERT_TRUE(writeBytes(dbFile() + ".damaged-2026010" + QString::number(i), "old"));
    ASSERT_TRUE(writeGarbage(dbFile()));
    const QByteArray damaged = readBytes(dbFile());

    constexpr int kRows = KStorageLog::linesPerKind + 8;
    for (int i = 0; i < kRows; ++i)
        EXPECT_FALSE(insert(record(QStringLiteral("dev-a"), i)));
    bool ok = true;
    EXPECT_TRUE(select(QStringLiteral("dev-a"), &ok).isEmpty());
    EXPECT_FALSE(ok);

    EXPECT_EQ(readBytes(dbFile()), damaged);
    EXPECT_EQ(KDamagedFiles::copies(dbFile()).size(), KDamagedFiles::maxCopies);
    const QStringList lines = linesOf(KStorageLog::SetAside);
    ASSERT_EQ(lines.size(), KStorageLog::linesPerKind);
    EXPECT_TRUE(lines.first().contains(QStringLiteral("stays in place")))
        << qPrintable(lines.first());
    EXPECT_TRUE(lines.last().contains(QStringLiteral("held back"))) << qPrintable(lines.last());
}

// A tmpfs of its own, mounted over a folder for the test's life.
class TmpfsMount
{
public:
    TmpfsMount(const QString& dir, int kib)
        : m_dir(dir.toUtf8())
    {
        const QByteArray options = "size=" + QByteArray::number(kib) + "k,mode=0700";
        m_mounted = ::mount("tmpfs", m_dir.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                        options.constData())
            == 0;
    }
    ~TmpfsMount()
    {
        // Detached even when something still holds a file on it.
        if (m_mounted)
            ::umount2(m_dir.constData(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    bool mounted() const { return m_mounted; }

private:
    QByteArray m_dir;
    bool m_mounted = false;
};

struct FullDiskCase
{
    const char* name;
    // The held row is written by the next row's task rather than by the retry timer.
    bool nextWrite;
    friend std::ostream& operator<<(std::ostream& os, const FullDiskCase& c)
    {
        return os << c.name;
    }
};

class FullDiskStore : public HistoryStore
{
protected:
    void SetUp() override
    {
        HistoryStore::SetUp();
        if (geteuid() != 0)
            GTEST_SKIP() << "mounting a tmpfs needs root";
        m_mount = std::make_unique<TmpfsMount>(userDir(), 256);
        if (!m_mount->mounted())
            GTEST_SKIP() << "tmpfs could not be mounted here";
    }
    void TearDown() override
    {
        // The store lets go of its file before the folder goes.
        HistoryStore::TearDown();
        m_mount.reset();
    }

    // Fills the disk; false when it did not fill within the bound.
    bool fill()
    {
        QFile filler(fillerPath());
        if (!filler.open(QIODevice::WriteOnly))
            return false;
        const QByteArray block(4096, 'x');
        for (int i = 0; i < 1024; ++i) {
            if (filler.write(block) != block.size() || !filler.flush())
                return true;
        }
        return false;
    }
    QString fillerPath() const { return QDir(userDir()).filePath(QStringLiteral("filler")); }

    std::unique_ptr<TmpfsMount> m_mount;
};

class FullDisk : public FullDiskStore, public ::testing::WithParamInterface<FullDiskCase>
{ };

// A row the full disk refuses is logged, kept, and in the file once there is room again.
TEST_P(FullDisk, HeldRowIsWrittenOnceThereIsRoom)
{
    ASSERT_TRUE(insert(record(QStringLiteral("dev-a"), 1)));
    ASSERT_TRUE(fill());
    EXPECT_FALSE(insert(record(QStringLiteral("dev-a"), 2)));
    EXPECT_EQ(rowCount(dbFile()), 1);
    ASSERT_TRUE(QFile::remove(fillerPath()));

    int expected = 2;
    if (GetParam().nextWrite) {
        EXPECT_TRUE(insert(record(QStringLiteral("dev-a"), 3)));
        expected = 3;
    } else {
        CAT_TRY_EXPECT(rowCount(dbFile()) == 2, 15000);
    }
    const TransferRecordList rows = select(QStringLiteral("dev-a"));
    EXPECT_EQ(rows.size(), expected);
    EXPECT_EQ(rows.value(1), record(QStringLiteral("dev-a"), 2));
    const QStringList failures = linesOf(KStorageLog::Insert);
    ASSERT_FALSE(failures.isEmpty());
    EXPECT_TRUE(failures.first().contains(QStringLiteral("code 13")))
        << qPrintable(failures.first());
    EXPECT_EQ(linesOf(KStorageLog::Recovered).size(), 1);
    EXPECT_TRUE(KDamagedFiles::copies(dbFile()).isEmpty());
}

// Memory for held rows is bounded: the newest are kept, and dropping the others is logged.
TEST_F(FullDiskStore, KeepsOnlyTheNewestRowsWhileTheDiskStaysFull)
{
    ASSERT_TRUE(insert(record(QStringLiteral("dev-a"), 0)));
    ASSERT_TRUE(fill());
    constexpr int kPosted = KPendingRecords::maxRows + 10;
    for (int i = 1; i <= kPosted; ++i) {
        ASSERT_GT(store().startTask(KStorageWorker::InsertMsg,
                      { { QStringLiteral("msg"),
                          QVariant::fromValue(record(QStringLiteral("dev-a"), i)) } },
                      nullptr, QString()),
            0);
    }
    select(QStringLiteral("dev-a"));
    ASSERT_TRUE(QFile::remove(fillerPath()));
    EXPECT_TRUE(insert(record(QStringLiteral("dev-a"), kPosted + 1)));

    // The last row joins the held ones first, so one more of the oldest gives way.
    EXPECT_EQ(rowCount(dbFile()), 1 + KPendingRecords::maxRows);
    const TransferRecordList newest = select(QStringLiteral("dev-a"));
    ASSERT_EQ(newest.size(), 10);
    EXPECT_EQ(newest.first().msgTime, kPosted + 1 - 9);
    const QStringList dropped = linesOf(KStorageLog::Held);
    ASSERT_FALSE(dropped.isEmpty());
    EXPECT_LE(dropped.size(), KStorageLog::linesPerKind);
    EXPECT_TRUE(dropped.first().contains(QStringLiteral("oldest is dropped")))
        << qPrintable(dropped.first());
}

INSTANTIATE_TEST_SUITE_P(Retry, FullDisk,
    ::testing::Values(
        FullDiskCase { "onTheNextWrite", true }, FullDiskCase { "onTheTimer", false }),
    CaseName());

} // namespace

#include "tst_storagerepair.moc"
