// Reads history rows whose column values come from the input through the store's reader: the
// values are bound as parameters, of any SQLite type, into a table with the store's column
// definition, then selected with KDataBase::selectRecords. Reading must never crash and must
// give one record per row; a record the store writes itself must read back equal.
#include "storage/kdatabase.h"
#include "storage/transferrecord.h"
#include "zavlite/kdb.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <fuzzer/FuzzedDataProvider.h>
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using CrossAccountTransFile::TransferRecord;
using CrossAccountTransFile::TransferRecordList;

constexpr int kMaxRows = 8;
constexpr size_t kMaxText = 300;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// One database file for the whole run, in memory-backed storage when there is some: the store
// reads it through its own connection, the fuzzer writes it through a plain one.
class Database
{
public:
    Database()
        : m_dir(QDir(QStringLiteral("/dev/shm")).exists()
                ? QStringLiteral("/dev/shm/fuzz_storageread-XXXXXX")
                : QDir::temp().filePath(QStringLiteral("fuzz_storageread-XXXXXX")))
    {
        const QString path = QDir(m_dir.path()).filePath(QStringLiteral("crossaccounttransfer.db"));
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_raw,
                SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
            != SQLITE_OK)
            fail("cannot open the database");
        // Nothing here needs to survive a crash of the run.
        sqlite3_exec(m_raw, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
        if (!m_store.open(path) || !m_store.ensureTable())
            fail("the store cannot open its table");
        const QByteArray insert
            = (QStringLiteral("INSERT INTO ") + KDataBase::TableName + QStringLiteral(" (")
                + KDataBase::ColumnList + QStringLiteral(") VALUES (?1, ?2, ?3, ?4, ?5, ?6)"))
                  .toUtf8();
        if (sqlite3_prepare_v2(m_raw, insert.constData(), -1, &m_insert, nullptr) != SQLITE_OK)
            fail("cannot prepare the insert");
    }

    void clear() { sqlite3_exec(m_raw, "DELETE FROM msg_record_table", nullptr, nullptr, nullptr); }

    // Binds a value of a type the input chooses to each column and inserts the row.
    void insertRow(FuzzedDataProvider& in)
    {
        sqlite3_reset(m_insert);
        sqlite3_clear_bindings(m_insert);
        for (int column = 1; column <= 6; ++column)
            bind(column, in);
        if (sqlite3_step(m_insert) != SQLITE_DONE)
            fail("cannot insert a row");
    }

    KDataBase& store() { return m_store; }

private:
    void bind(int column, FuzzedDataProvider& in)
    {
        switch (in.ConsumeIntegralInRange<int>(0, 4)) {
        case 0:
            sqlite3_bind_null(m_insert, column);
            break;
        case 1:
            sqlite3_bind_int64(m_insert, column, in.ConsumeIntegral<int64_t>());
            break;
        case 2:
            sqlite3_bind_double(m_insert, column, in.ConsumeFloatingPoint<double>());
            break;
        case 3: {
            const std::string text = in.ConsumeRandomLengthString(kMaxText);
            sqlite3_bind_text(
                m_insert, column, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            const std::string blob = in.ConsumeRandomLengthString(kMaxText);
            sqlite3_bind_blob(
                m_insert, column, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
            break;
        }
        }
    }

    QTemporaryDir m_dir;
    sqlite3* m_raw = nullptr;
    sqlite3_stmt* m_insert = nullptr;
    KDataBase m_store;
};

Database& database()
{
    static Database instance;
    return instance;
}

QString text(FuzzedDataProvider& in)
{
    const std::string bytes = in.ConsumeRandomLengthString(kMaxText);
    return QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size()));
}

// Reads every row the input wrote.
void readBoundRows(FuzzedDataProvider& in)
{
    Database& db = database();
    db.clear();
    const int rows = in.ConsumeIntegralInRange<int>(0, kMaxRows);
    for (int i = 0; i < rows; ++i)
        db.insertRow(in);
    TransferRecordList list;
    if (!db.store().selectRecords(QStringLiteral("1=1 ORDER BY rowid DESC"), &list))
        fail("the select failed");
    if (list.size() != rows)
        fail("the select did not give one record per row");
}

// Writes a record in the store's stored text form and reads it back.
void roundTripRecord(FuzzedDataProvider& in)
{
    TransferRecord written;
    written.userId = text(in);
    written.deviceId = text(in);
    written.deviceName = text(in);
    written.msgTime = in.ConsumeIntegral<int64_t>();
    written.msgType = in.ConsumeIntegral<int>();
    written.extInfo = text(in);
    Database& db = database();
    // A text with a NUL character ends the statement early and is refused as a whole.
    if (!db.store().insertRecord(written))
        return;
    TransferRecordList list;
    if (!db.store().selectRecords(QStringLiteral("rowid = last_insert_rowid()"), &list)
        || list.size() != 1)
        fail("the written record is not found");
    if (!(list.first() == written))
        fail("a written record reads back different");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    readBoundRows(in);
    roundTripRecord(in);
    return 0;
}
