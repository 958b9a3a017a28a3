// The message store against raw libsqlite3 running the same statements: inserting 10,000
// history rows, and selecting the ten newest rows of one device among 100,000.
#include "ratioreporter.h"
#include "storage/kdatabase.h"
#include "storage/kstorage.h"
#include "storage/transferrecord.h"
#include "support/kplacingcloudsvrproxy.h"
#include "zavlite/kcoreapplication.h"
#include "zavlite/kdb.h"

#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>

namespace {

using CrossAccountTransFile::TransferRecord;
using CrossAccountTransFile::TransferRecordList;

constexpr int kInserts = 10000;
constexpr int kRows = 100000;
constexpr int kDevices = 1000;

// A signed-in user whose data folder the benchmark chooses.
KPlacingCloudSvrProxy& cloud()
{
    static KPlacingCloudSvrProxy instance;
    return instance;
}

// Quits its loop when the awaited task's result arrives.
class Waiter : public QObject
{
    Q_OBJECT
public:
    int awaited = 0;
    QVariantMap result;
    QEventLoop loop;

    Q_INVOKABLE void onResult(int taskId, const QVariantMap& taskResult)
    {
        if (taskId != awaited)
            return;
        result = taskResult;
        loop.quit();
    }
};

TransferRecord record(int i)
{
    TransferRecord r;
    r.userId = QStringLiteral("user-%1").arg(i % kDevices);
    r.deviceId = QStringLiteral("dev-%1").arg(i % kDevices);
    r.deviceName = QStringLiteral("Desk PC %1").arg(i % kDevices);
    r.msgTime = 1700000000000LL + i;
    r.msgType = TransferRecord::SentAndFinished;
    return r;
}

QString insertStatement(const TransferRecord& r)
{
    return QStringLiteral("INSERT OR REPLACE INTO msg_record_table (") + KDataBase::ColumnList
        + QLatin1String(") VALUES (")
        + QStringLiteral("'%1','%2','%3','%4','%5','%6'")
              .arg(zavlite::KDB::toSafeLikeKeyword(r.userId),
                  zavlite::KDB::toSafeLikeKeyword(r.deviceId),
                  zavlite::KDB::toSafeLikeKeyword(r.deviceName), QString::number(r.msgTime),
                  QString::number(r.msgType), zavlite::KDB::toSafeLikeKeyword(r.extInfo))
        + QLatin1Char(')');
}

const QString kCondition = QStringLiteral("device_id = 'dev-500' ORDER BY msg_time DESC LIMIT 10");

sqlite3* openRaw(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(
        path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    const QByteArray create = (QStringLiteral("CREATE TABLE IF NOT EXISTS msg_record_table (")
        + KDataBase::ColumnDefinition + QLatin1Char(')'))
                                  .toUtf8();
    sqlite3_exec(db, create.constData(), nullptr, nullptr, nullptr);
    return db;
}

void execute(sqlite3* db, const QString& sql)
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, text.constData(), text.size() + 1, &statement, nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
}

// A database of kRows rows written in one transaction, shared by the select benchmarks.
const QString& filledDatabase()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = QDir(dir.path()).filePath(QStringLiteral("crossaccounttransfer.db"));
        sqlite3* db = openRaw(file);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < kRows; ++i)
            execute(db, insertStatement(record(i)));
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return dir.path();
    }();
    return path;
}

void BM_StoreInsert(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        cloud().userInfo.dataDir = dir.path();
        auto store = std::make_unique<KStorage>();
        Waiter waiter;
        state.ResumeTiming();
        for (int i = 0; i < kInserts; ++i) {
            const bool last = i == kInserts - 1;
            const int id = store->startTask(KStorageWorker::InsertMsg,
                { { QStringLiteral("msg"), QVariant::fromValue(record(i)) } },
                last ? &waiter : nullptr, last ? QStringLiteral("onResult") : QString());
            if (last)
                waiter.awaited = id;
        }
        waiter.loop.exec();
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.counters["rows_per_second"] = benchmark::Counter(
        double(kInserts) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RawInsert(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        sqlite3* db = openRaw(QDir(dir.path()).filePath(QStringLiteral("crossaccounttransfer.db")));
        state.ResumeTiming();
        for (int i = 0; i < kInserts; ++i)
            execute(db, insertStatement(record(i)));
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.counters["rows_per_second"] = benchmark::Counter(
        double(kInserts) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_StoreSelectNewest10(benchmark::State& state)
{
    cloud().userInfo.dataDir = filledDatabase();
    KStorage store;
    Waiter waiter;
    for (auto _ : state) {
        waiter.awaited = store.startTask(KStorageWorker::selectMsgs,
            { { QStringLiteral("condition"), kCondition } }, &waiter, QStringLiteral("onResult"));
        waiter.loop.exec();
        benchmark::DoNotOptimize(waiter.result);
    }
    if (waiter.result.value(QStringLiteral("msgList")).value<TransferRecordList>().size() != 10)
        state.SkipWithError("the select did not give ten rows");
}

void BM_RawSelectNewest10(benchmark::State& state)
{
    sqlite3* db
        = openRaw(QDir(filledDatabase()).filePath(QStringLiteral("crossaccounttransfer.db")));
    const QByteArray sql
        = (QStringLiteral("SELECT * FROM msg_record_table WHERE ") + kCondition).toUtf8();
    for (auto _ : state) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql.constData(), sql.size() + 1, &statement, nullptr);
        TransferRecordList list;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            TransferRecord r;
            r.userId = QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
            r.deviceId = QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
            r.deviceName = QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(statement, 2)));
            r.msgTime = sqlite3_column_int64(statement, 3);
            r.msgType = sqlite3_column_int(statement, 4);
            r.extInfo = QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(statement, 5)));
            list.prepend(r);
        }
        sqlite3_finalize(statement);
        benchmark::DoNotOptimize(list);
    }
    sqlite3_close(db);
}

BENCHMARK(BM_StoreInsert)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RawInsert)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_StoreSelectNewest10)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RawSelectNewest10)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    KCoreApplication app(argc, argv);
    app.setCloudSvrProxy(&cloud());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("ratio insert 10000: %.2f, select newest 10 of %d: %.2f\n",
        reporter.ratio("BM_StoreInsert", "BM_RawInsert"), kRows,
        reporter.ratio("BM_StoreSelectNewest10", "BM_RawSelectNewest10"));
    benchmark::Shutdown();
    return 0;
}

#include "bench_storage.moc"
