// The message store against raw libsqlite3 running the same statements on one connection:
// writing a history file from scratch (open, table check and creation, one insert per row,
// close), in a RAM-backed folder, where the store's own cost shows, and on disk, where each
// insert waits for its sync; and selecting the ten newest rows of one device among 100,000.
#include "ratioreporter.h"
#include "storage/kdatabase.h"
#include "storage/kstorage.h"
#include "storage/transferrecord.h"
#include "support/kplacingcloudsvrproxy.h"
#include "zavlite/kcoreapplication.h"
#include "zavlite/kdb.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using CrossAccountTransFile::TransferRecord;
using CrossAccountTransFile::TransferRecordList;

// Each disk insert is its own commit and waits for a sync, so the disk file gets a tenth of these
// rows.
constexpr int kRamInserts = 5000;
constexpr int kDiskInserts = 500;
constexpr int kRows = 100000;
// With 100,000 rows each device owns 100, well over the ten that kCondition asks for. The select
// checks need dev-500 to exist and to own at least ten rows, so keep this above 500 and kRows /
// kDevices at ten or more.
constexpr int kDevices = 1000;
// As the store's wrapper sets it.
constexpr int kBusyTimeoutMs = 10000;

// The store is given a folder and not a file, so this has to be the name it uses there: checkRows
// opens the store's file by it, and filledDatabase writes the file the store then reads.
const QString kFileName = QStringLiteral("crossaccounttransfer.db");

// A signed-in user whose data folder the benchmark chooses.
KPlacingCloudSvrProxy& cloud()
{
    // One object for the whole program: main gives its address to the application, and the store
    // benchmarks change its dataDir afterwards. Being static, it outlives the application object
    // in main.
    static KPlacingCloudSvrProxy instance;
    return instance;
}

enum class Folder { Ram, Disk };

// Where the files of one kind of folder are made: /dev/shm when present, else the temporary
// folder; on disk, beside the benchmark itself.
QString folderBase(Folder folder)
{
    if (folder == Folder::Disk)
        return QCoreApplication::applicationDirPath();
    const QDir shm(QStringLiteral("/dev/shm"));
    return shm.exists() ? shm.path() : QDir::tempPath();
}

std::unique_ptr<QTemporaryDir> newFolder(Folder folder)
{
    // The X's become a unique suffix, and the folder is deleted with its contents when the pointer
    // goes, so each iteration starts without a database file.
    return std::make_unique<QTemporaryDir>(
        QDir(folderBase(folder)).filePath(QStringLiteral("bench_storage-XXXXXX")));
}

int insertCount(Folder folder)
{
    return folder == Folder::Ram ? kRamInserts : kDiskInserts;
}

// Quits its loop when the awaited task's result arrives.
class Waiter : public QObject
{
    Q_OBJECT
public:
    // Set from startTask's return value before the loop is entered. A result delivered before that
    // would fail the id test and leave the loop waiting, so the benchmarks count on results coming
    // through the event loop.
    int awaited = 0;
    QVariantMap result;
    QEventLoop loop;

    // Invokable because startTask is given the receiver and this method's name as text; renaming
    // it means changing those strings too.
    Q_INVOKABLE void onResult(int taskId, const QVariantMap& taskResult)
    {
        if (taskId != awaited)
            return;
        result = taskResult;
        loop.quit();
    }
};

// Rows cycle through the devices while the time rises with i: record(1500) belongs to user-500 and
// dev-500 with msgTime 1700000001500. The newest rows of dev-500 among 100,000 are therefore i =
// 99500, 98500 and so on down to 90500.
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

// The statements the store's wrapper runs, as text.
QString insertStatement(const TransferRecord& r)
{
    // The values must stand in the order of ColumnList. All six go into one arg() call, which
    // fills the places in a single pass, so a "%1" inside a device name is not taken for a
    // placeholder.
    return QStringLiteral("INSERT OR REPLACE INTO msg_record_table (") + KDataBase::ColumnList
        + QLatin1String(") VALUES (")
        + QStringLiteral("'%1','%2','%3','%4','%5','%6'")
              .arg(zavlite::KDB::toSafeLikeKeyword(r.userId),
                  zavlite::KDB::toSafeLikeKeyword(r.deviceId),
                  zavlite::KDB::toSafeLikeKeyword(r.deviceName), QString::number(r.msgTime),
                  QString::number(r.msgType), zavlite::KDB::toSafeLikeKeyword(r.extInfo))
        + QLatin1Char(')');
}

QString createStatement()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS msg_record_table (")
        + KDataBase::ColumnDefinition + QLatin1Char(')');
}

// Both sides use this text: the store gets it as a task parameter, the raw select puts it after
// WHERE. The order and the limit travel inside the condition.
const QString kCondition = QStringLiteral("device_id = 'dev-500' ORDER BY msg_time DESC LIMIT 10");

// One step completes a statement that returns no rows. Outside a transaction that step also
// commits it. Errors are not reported here; in the insert benchmarks a lost row shows up in
// checkRows.
void execute(sqlite3* db, const QString& sql)
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* statement = nullptr;
    // The length includes the terminating null, which spares SQLite a copy of the text.
    sqlite3_prepare_v2(db, text.constData(), text.size() + 1, &statement, nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
}

bool tableExists(sqlite3* db)
{
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(
        db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?", -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, "msg_record_table", -1, SQLITE_TRANSIENT);
    const bool exists = sqlite3_step(statement) == SQLITE_ROW;
    sqlite3_finalize(statement);
    return exists;
}

sqlite3* openRaw(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(
        path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return db;
}

// A database of kRows rows written in one transaction, shared by the select benchmarks.
const QString& filledDatabase()
{
    // Declared before path, whose initializer needs it, and kept until the program ends so that
    // repeated runs find the file. The filling happens on the first call, which both select
    // benchmarks make before their timed loops.
    static QTemporaryDir dir;
    static const QString path = [] {
        sqlite3* db = openRaw(QDir(dir.path()).filePath(kFileName));
        execute(db, createStatement());
        // Without the transaction each of the 100,000 inserts would be a commit of its own.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < kRows; ++i)
            execute(db, insertStatement(record(i)));
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return dir.path();
    }();
    return path;
}

// Gives -1 when the count cannot be read. Opening creates a missing file, but that file has no
// table, so the prepare fails, the step on a null statement returns no row, and -1 matches no
// expected count.
int rowCount(const QString& path)
{
    sqlite3* db = openRaw(path);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM msg_record_table", -1, &statement, nullptr);
    const int count = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return count;
}

// A run marked with an error is left out of the reporter's times, so it does not enter a ratio.
void checkRows(benchmark::State& state, const QTemporaryDir& dir, int expected)
{
    if (rowCount(QDir(dir.path()).filePath(kFileName)) != expected)
        state.SkipWithError("the file does not hold every row");
}

// The store from its first task to its end: the worker opens the file and makes the table,
// runs every insert, and closes the file as the store is destroyed.
void BM_StoreInsert(benchmark::State& state, Folder folder)
{
    const int inserts = insertCount(folder);
    for (auto _ : state) {
        state.PauseTiming();
        const auto dir = newFolder(folder);
        // Set before the store exists, so that its worker opens the file in this iteration's
        // folder.
        cloud().userInfo.dataDir = dir->path();
        Waiter waiter;
        state.ResumeTiming();
        auto store = std::make_unique<KStorage>();
        for (int i = 0; i < inserts; ++i) {
            // Only the last insert, i = 4999 of 5000, names a receiver, so the loop is woken once
            // and not per row. The row count afterwards shows whether the earlier inserts arrived
            // too.
            const bool last = i == inserts - 1;
            const int id = store->startTask(KStorageWorker::InsertMsg,
                { { QStringLiteral("msg"), QVariant::fromValue(record(i)) } },
                last ? &waiter : nullptr, last ? QStringLiteral("onResult") : QString());
            if (last)
                waiter.awaited = id;
        }
        waiter.loop.exec();
        // Destroyed while the clock runs, so that closing is measured, and before checkRows opens
        // the same file.
        store.reset();
        state.PauseTiming();
        checkRows(state, *dir, inserts);
        state.ResumeTiming();
    }
    // The rate divides all rows by the measured time: 3 iterations of 5000 inserts count as 15,000
    // rows.
    state.counters["rows_per_second"] = benchmark::Counter(
        double(inserts) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The same statements on one connection of the caller's thread.
void BM_RawInsert(benchmark::State& state, Folder folder)
{
    const int inserts = insertCount(folder);
    for (auto _ : state) {
        state.PauseTiming();
        const auto dir = newFolder(folder);
        state.ResumeTiming();
        sqlite3* db = openRaw(QDir(dir->path()).filePath(kFileName));
        // CREATE TABLE IF NOT EXISTS would do alone; the lookup is there because the store's side
        // makes a table check as well.
        if (!tableExists(db))
            execute(db, createStatement());
        for (int i = 0; i < inserts; ++i)
            execute(db, insertStatement(record(i)));
        sqlite3_close_v2(db);
        state.PauseTiming();
        checkRows(state, *dir, inserts);
        state.ResumeTiming();
    }
    state.counters["rows_per_second"] = benchmark::Counter(
        double(inserts) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_StoreSelectNewest10(benchmark::State& state)
{
    cloud().userInfo.dataDir = filledDatabase();
    // One store and one waiter serve all iterations, so a timed pass is a task's round trip to the
    // worker and back through the event loop.
    KStorage store;
    Waiter waiter;
    for (auto _ : state) {
        waiter.awaited = store.startTask(KStorageWorker::selectMsgs,
            { { QStringLiteral("condition"), kCondition } }, &waiter, QStringLiteral("onResult"));
        waiter.loop.exec();
        benchmark::DoNotOptimize(waiter.result);
    }
    // Checked after the loop, outside the timing, and on the last result only.
    if (waiter.result.value(QStringLiteral("msgList")).value<TransferRecordList>().size() != 10)
        state.SkipWithError("the select did not give ten rows");
}

void BM_RawSelectNewest10(benchmark::State& state)
{
    sqlite3* db = openRaw(QDir(filledDatabase()).filePath(kFileName));
    const QByteArray sql
        = (QStringLiteral("SELECT * FROM msg_record_table WHERE ") + kCondition).toUtf8();
    // The statement is prepared anew in each pass, so parsing the SQL is part of the raw time.
    for (auto _ : state) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql.constData(), sql.size() + 1, &statement, nullptr);
        TransferRecordList list;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            TransferRecord r;
            // SELECT * returns columns in table order, so the indexes 0 to 5 depend on the order
            // in ColumnDefinition.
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
            // Rows arrive newest first; prepending leaves the list oldest first, from i = 90500 to
            // 99500.
            list.prepend(r);
        }
        sqlite3_finalize(statement);
        benchmark::DoNotOptimize(list);
    }
    sqlite3_close(db);
}

// The count is fixed because one iteration already writes a whole file. Real time is needed since
// the store works in another thread, whose CPU time the main thread's clock would miss.
BENCHMARK_CAPTURE(BM_StoreInsert, ram, Folder::Ram)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_RawInsert, ram, Folder::Ram)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_StoreInsert, disk, Folder::Disk)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_RawInsert, disk, Folder::Disk)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_StoreSelectNewest10)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RawSelectNewest10)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform when the application object is built, so this must come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    KCoreApplication app(argc, argv);
    app.setCloudSvrProxy(&cloud());
    // Repeated, with the runs of all benchmarks in random order, so that a slow phase of the
    // machine falls on both sides of a ratio alike.
    if (!RatioReporter::initializeFairRun(argc, argv))
        return 1;
    std::printf("RAM-backed folder: %s, disk folder: %s\n", qPrintable(folderBase(Folder::Ram)),
        qPrintable(folderBase(Folder::Disk)));
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::string ram = "ratio store / raw, writing a file of " + std::to_string(kRamInserts)
        + " rows in a RAM-backed folder";
    const std::string disk
        = "ratio store / raw, writing a file of " + std::to_string(kDiskInserts) + " rows on disk";
    const std::string select
        = "ratio store / raw, selecting the newest 10 of " + std::to_string(kRows) + " rows";
    // The names must match the registrations, capture suffix included; an unknown name prints a
    // ratio of 0. Above 1 means the store is slower.
    reporter.printRatio(ram.c_str(), "BM_StoreInsert/ram", "BM_RawInsert/ram");
    reporter.printRatio(disk.c_str(), "BM_StoreInsert/disk", "BM_RawInsert/disk");
    reporter.printRatio(select.c_str(), "BM_StoreSelectNewest10", "BM_RawSelectNewest10");
    benchmark::Shutdown();
    return 0;
}

#include "bench_storage.moc"
