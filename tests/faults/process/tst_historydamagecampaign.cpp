#include "campaignsize.h"
#include "kfiledamage.h"
#include "storage/kstorage.h"
#include "support/logcapture.h"
#include "support/processchannel.h"
#include "support/waituntil.h"
#include "zavlite/kdb.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <random>

namespace {

using CrossAccountTransFile::TransferRecord;
using CrossAccountTransFile::TransferRecordList;

constexpr int AnswerTimeoutMs = 15000;
const QString Device = QStringLiteral("fault-device");

class ResultReceiver : public QObject
{
    Q_OBJECT
public:
    QList<QVariantMap> results;
    Q_INVOKABLE void onResult(int, const QVariantMap& result) { results.append(result); }
};

// The msg_time of every row of the campaign's device a copy of the file gives a plain SQLite
// read, when it reads whole (its own check passes); nothing otherwise.
std::optional<QSet<qint64>> readableRows(const QString& path, const QString& scratch)
{
    QFile::remove(scratch);
    if (!QFile::copy(path, scratch))
        return std::nullopt;
    sqlite3* db = nullptr;
    std::optional<QSet<qint64>> rows;
    if (sqlite3_open_v2(scratch.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr)
        == SQLITE_OK) {
        sqlite3_stmt* check = nullptr;
        const bool whole
            = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK
            && sqlite3_step(check) == SQLITE_ROW
            && qstrcmp(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok") == 0;
        sqlite3_finalize(check);
        sqlite3_stmt* select = nullptr;
        if (whole
            && sqlite3_prepare_v2(db,
                   "SELECT msg_time FROM msg_record_table WHERE device_id = 'fault-device'", -1,
                   &select, nullptr)
                == SQLITE_OK) {
            rows = QSet<qint64>();
            int step = SQLITE_ROW;
            // Bounded by the rows of the file.
            while ((step = sqlite3_step(select)) == SQLITE_ROW)
                rows->insert(sqlite3_column_int64(select, 0));
            if (step != SQLITE_DONE)
                rows.reset();
        }
        sqlite3_finalize(select);
    }
    sqlite3_close(db);
    QFile::remove(scratch);
    return rows;
}

class HistoryDamageCampaign : public ::testing::Test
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
    QString dbFile() const
    {
        return QDir(userDir()).filePath(QStringLiteral("crossaccounttransfer.db"));
    }
    KStorage& store()
    {
        if (!m_store)
            m_store = std::make_unique<KStorage>();
        return *m_store;
    }

    QVariantMap answer(KStorageWorker::TaskType type, const QVariantMap& params)
    {
        ResultReceiver receiver;
        EXPECT_GT(store().startTask(type, params, &receiver, QStringLiteral("onResult")), 0);
        EXPECT_TRUE(waitUntil([&] { return !receiver.results.isEmpty(); }, AnswerTimeoutMs));
        return receiver.results.value(0);
    }

    bool insert(qint64 time)
    {
        TransferRecord row;
        row.userId = QStringLiteral("alice");
        row.deviceId = Device;
        row.deviceName = QStringLiteral("Fault PC");
        row.msgTime = time;
        row.msgType = TransferRecord::SentAndFinished;
        return answer(
            KStorageWorker::InsertMsg, { { QStringLiteral("msg"), QVariant::fromValue(row) } })
            .value(QStringLiteral("isSuccess"))
            .toBool();
    }

    QSet<qint64> selectAll(bool* ok)
    {
        const QString condition
            = QStringLiteral("device_id = '%1' ORDER BY msg_time DESC LIMIT 1000")
                  .arg(zavlite::KDB::toSafeLikeKeyword(Device));
        const QVariantMap result
            = answer(KStorageWorker::selectMsgs, { { QStringLiteral("condition"), condition } });
        *ok = result.value(QStringLiteral("isSuccess")).toBool();
        QSet<qint64> times;
        for (const TransferRecord& row :
            result.value(QStringLiteral("msgList")).value<TransferRecordList>())
            times.insert(row.msgTime);
        return times;
    }

    LogCapture m_log;
    QTemporaryDir m_home;
    KFakeCloudSvrProxy& m_cloud = processChannel();
    std::unique_ptr<KStorage> m_store;
};

// Rounds of: a few history rows written, the store closed, a few bytes of the history file
// overwritten at a random place, the store opened again. A file that still reads whole keeps
// every row it had; one that does not is set aside; either way the next row is taken. Rows that
// come back changed (SQLite keeps no checksums: a damaged number reads as another) are counted
// as invented, not asserted.
TEST_F(HistoryDamageCampaign, keepsEveryRowOfAReadableFileAndTakesRowsAgain)
{
    const int rounds = campaignSize(20, 300);
    const quint32 seed = campaignSeed();
    std::mt19937 random(seed);
    QSet<qint64> written;
    qint64 nextTime = 1;
    int readable = 0;
    int lost = 0;
    int invented = 0;
    int refused = 0;
    int setAside = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < 5; ++i) {
            const qint64 time = nextTime++;
            if (insert(time))
                written.insert(time);
            else
                ++refused;
        }
        m_store.reset();
        const KFileDamage::Result hit = KFileDamage::damage(dbFile(), false, random);
        ASSERT_TRUE(hit.done) << "round " << round;
        const std::optional<QSet<qint64>> before
            = readableRows(dbFile(), m_home.filePath(QStringLiteral("scratch.db")));
        readable += before ? 1 : 0;

        const qint64 time = nextTime++;
        m_log.clear();
        EXPECT_TRUE(insert(time)) << "round " << round << ": damaged at " << hit.offset << "\n"
                                  << m_log.texts().join(QLatin1Char('\n')).toStdString();
        written.insert(time);
        bool ok = false;
        const QSet<qint64> rows = selectAll(&ok);
        EXPECT_TRUE(ok) << "round " << round;
        if (before) {
            for (qint64 kept : *before)
                lost += rows.contains(kept) ? 0 : 1;
        }
        for (qint64 row : rows)
            invented += written.contains(row) ? 0 : 1;
        EXPECT_TRUE(rows.contains(time)) << "round " << round;
        // The store keeps a few set-aside copies and then leaves a damaged file in place: the
        // campaign clears them, as someone looking at them would, to test the repair again.
        QDir folder(userDir());
        for (const QString& copy : folder.entryList({ QStringLiteral("*.damaged-*") })) {
            ++setAside;
            folder.remove(copy);
        }
    }
    std::printf("faults: history-damage seed=%u rounds=%d readable-after-damage=%d set-aside=%d "
                "rows=%d refused=%d lost=%d invented=%d\n",
        seed, rounds, readable, setAside, int(written.size()), refused, lost, invented);
    std::fflush(stdout);
    EXPECT_EQ(lost, 0) << "rows of a file that still read were dropped";
}

} // namespace

#include "tst_historydamagecampaign.moc"
