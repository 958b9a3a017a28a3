#include "cloudserver/kcloudstore.h"

#include "cloudserver/ksqlstatement.h"

#include <sqlite3.h>

namespace {

using Lock = std::lock_guard<std::mutex>;

const char* const kSchema[] = {
    "PRAGMA journal_mode=WAL",
    "PRAGMA busy_timeout=10000",
    "CREATE TABLE IF NOT EXISTS accounts (id TEXT PRIMARY KEY, name TEXT NOT NULL,"
    " password_hash TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS sessions (token_hash TEXT PRIMARY KEY, account TEXT NOT NULL,"
    " expires INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS files (id INTEGER PRIMARY KEY AUTOINCREMENT, owner TEXT NOT NULL,"
    " fname TEXT NOT NULL, fsize INTEGER NOT NULL, mtime INTEGER NOT NULL,"
    " received_from TEXT NOT NULL DEFAULT '')",
    "CREATE INDEX IF NOT EXISTS files_owner ON files (owner, id)",
    "CREATE TABLE IF NOT EXISTS shares (cid TEXT PRIMARY KEY, owner TEXT NOT NULL,"
    " file_id INTEGER NOT NULL, created INTEGER NOT NULL, withdrawn INTEGER NOT NULL DEFAULT 0,"
    " account TEXT NOT NULL DEFAULT '', expires INTEGER NOT NULL DEFAULT 0,"
    " taken INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS share_copies (cid TEXT NOT NULL, account TEXT NOT NULL,"
    " file_id INTEGER NOT NULL, PRIMARY KEY (cid, account))",
    "CREATE TABLE IF NOT EXISTS transfer_items (id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " owner TEXT NOT NULL, file_id INTEGER NOT NULL, fname TEXT NOT NULL, fsize INTEGER NOT NULL,"
    " src TEXT NOT NULL, time INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS transfer_items_owner ON transfer_items (owner, id)",
};

// Reads by position, so a query passed here must select id, owner, fname, fsize, mtime and
// received_from in that order.
KCloudStore::File readFile(const KSqlStatement& row)
{
    return { row.integer(0), row.text(1), row.text(2), row.integer(3), row.integer(4),
        row.text(5) };
}

// Depends on the column order of the query in transferItems in the same way.
KCloudStore::TransferItem readTransferItem(const KSqlStatement& row)
{
    return { row.integer(0), row.text(1), row.integer(2), row.text(3), row.integer(4), row.text(5),
        row.integer(6) };
}

} // namespace

KCloudStore::~KCloudStore()
{
    sqlite3_close(m_db);
}

bool KCloudStore::open(const std::string& path, std::string* error)
{
    const Lock lock(m_mutex);
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    // SQLite normally hands back a connection even when opening fails, which is what lets
    // sqlite3_errmsg give the reason; the destructor closes it.
    if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        *error = "cannot open the database " + path + ": " + sqlite3_errmsg(m_db);
        return false;
    }
    if (!createSchema()) {
        *error = "cannot set up the database " + path + ": " + sqlite3_errmsg(m_db);
        return false;
    }
    return true;
}

bool KCloudStore::createSchema()
{
    for (const char* sql : kSchema) {
        KSqlStatement statement(m_db, sql);
        if (!statement.run())
            return false;
    }
    return upgradeSchema();
}

// Shares from before they were bound get no account and an expiry in the past: their owner
// still sees them, no one else can take them.
bool KCloudStore::upgradeSchema()
{
    return addColumn("files", "received_from", "TEXT NOT NULL DEFAULT ''")
        && addColumn("shares", "account", "TEXT NOT NULL DEFAULT ''")
        && addColumn("shares", "expires", "INTEGER NOT NULL DEFAULT 0")
        && addColumn("shares", "taken", "INTEGER NOT NULL DEFAULT 0");
}

bool KCloudStore::addColumn(const char* table, const char* column, const char* definition)
{
    if (hasColumn(table, column))
        return true;
    // ALTER TABLE takes no bound values; every part is one of ours.
    KSqlStatement statement(m_db,
        (std::string("ALTER TABLE ") + table + " ADD COLUMN " + column + " " + definition).c_str());
    return statement.run();
}

bool KCloudStore::hasColumn(const char* table, const std::string& column)
{
    // PRAGMA takes no bound values; the table name is one of ours.
    KSqlStatement statement(m_db, (std::string("PRAGMA table_info(") + table + ")").c_str());
    // table_info gives one row per column, with the column's name at position 1.
    while (statement.next()) {
        if (statement.text(1) == column)
            return true;
    }
    return false;
}

bool KCloudStore::putAccount(
    const std::string& id, const std::string& name, const std::string& passwordHash)
{
    const Lock lock(m_mutex);
    // Insert and update are one statement, so an existing id gets the new name and hash without a
    // separate lookup. The hash is made by the caller.
    KSqlStatement statement(m_db,
        "INSERT INTO accounts (id, name, password_hash) VALUES (?1, ?2, ?3)"
        " ON CONFLICT (id) DO UPDATE SET name = ?2, password_hash = ?3");
    return statement.bind(1, id).bind(2, name).bind(3, passwordHash).run();
}

std::optional<std::pair<std::string, std::string>> KCloudStore::account(const std::string& id)
{
    const Lock lock(m_mutex);
    KSqlStatement statement(m_db, "SELECT password_hash, name FROM accounts WHERE id = ?1");
    if (!statement.bind(1, id).next())
        return std::nullopt;
    // Hash first, name second. Both are strings, so the compiler would not notice a swap.
    return std::make_pair(statement.text(0), statement.text(1));
}

bool KCloudStore::addSession(
    const std::string& tokenHash, const std::string& account, std::int64_t expires)
{
    const Lock lock(m_mutex);
    KSqlStatement statement(
        m_db, "INSERT INTO sessions (token_hash, account, expires) VALUES (?1, ?2, ?3)");
    return statement.bind(1, tokenHash).bind(2, account).bind(3, expires).run();
}

// A sign-in is live while its expiry is later than now: with expiry 1000 it holds at 999 and is
// gone at 1000. removeExpiredSessions draws the same line and the two must agree.
std::optional<std::string> KCloudStore::sessionAccount(
    const std::string& tokenHash, std::int64_t now)
{
    const Lock lock(m_mutex);
    KSqlStatement statement(m_db, "SELECT account, expires FROM sessions WHERE token_hash = ?1");
    if (!statement.bind(1, tokenHash).next())
        return std::nullopt;
    if (statement.integer(1) > now)
        return statement.text(0);
    // An expired row is cleared on the way out; the result is not needed, as the answer is nullopt
    // either way.
    KSqlStatement remove(m_db, "DELETE FROM sessions WHERE token_hash = ?1");
    remove.bind(1, tokenHash).run();
    return std::nullopt;
}

void KCloudStore::removeSession(const std::string& tokenHash)
{
    const Lock lock(m_mutex);
    KSqlStatement statement(m_db, "DELETE FROM sessions WHERE token_hash = ?1");
    statement.bind(1, tokenHash).run();
}

void KCloudStore::removeExpiredSessions(std::int64_t now)
{
    const Lock lock(m_mutex);
    KSqlStatement statement(m_db, "DELETE FROM sessions WHERE expires <= ?1");
    statement.bind(1, now).run();
}

// The id in the passed File is ignored; the database picks one and it is returned.
std::optional<std::int64_t> KCloudStore::addFile(const File& file)
{
    const Lock lock(m_mutex);
    KSqlStatement statement(m_db,
        "INSERT INTO files (owner, fname, fsize, mtime, received_from)"
        " VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!statement.bind(1, file.owner)
             .bind(2, file.fname)
             .bind(3, file.fsize)
             .bind(4, file.mtime)
             .bind(5, file.receivedFrom)
             .run())
        return std::nullopt;
    // This value belongs to the connection and changes with an insert into any table here, so it
    // must be read before the lock is released.
    return sqlite3_last_insert_rowid(m_db);
}

// Finds a file whoever owns it; the caller has to compare the owner in the result.
std::optional<KCloudStore::File> KCloudStore::file(std::int64_t id)
{
    const Lock lock(m_mutex);
    KSqlStatement statement(
        m_db, "SELECT id, owner, fname, fsize, mtime, received_from FROM files WHERE id = ?1");
    if (!statement.bind(1, id).next())
        return std::nullopt;
    return readFile(statement);
}

std::vector<KCloudStore::File> KCloudStore::files(const std::string& owner)
{
    const Lock lock(m_mutex);
    KSqlStatement statement(m_db,
        "SELECT id, owner, fname, fsize, mtime, received_from FROM files WHERE owner = ?1"
        " ORDER BY id");
    statement.bind(1, owner);
    std::vector<File> found;
    while (statement.next())
        found.push_back(readFile(statement));
    return found;
}

std::vector<std::int64_t> KCloudStore::allFileIds()
{
    const Lock lock(m_mutex);
    KSqlStatement statement(m_db, "SELECT id FROM files ORDER BY id");
    std::vector<std::int64_t> ids;
    while (statement.next())
        ids.push_back(statement.integer(0));
    return ids;
}

// Removes the record and settles what refers to it in one transaction. Say file 7 is shared and
// ben's copy of it is file 9: removing 9 forgets the copy, so shareCopy finds none for ben, while
// removing 7 withdraws the share and leaves file 9 alone. Transfer items are not touched.
bool KCloudStore::removeFile(std::int64_t id)
{
    const Lock lock(m_mutex);
    // IMMEDIATE takes the write lock at the start, so waiting for another connection happens
    // before anything has changed.
    KSqlStatement begin(m_db, "BEGIN IMMEDIATE");
    if (!begin.run())
        return false;
    KSqlStatement file(m_db, "DELETE FROM files WHERE id = ?1");
    KSqlStatement shares(m_db, "UPDATE shares SET withdrawn = 1 WHERE file_id = ?1");
    KSqlStatement copies(m_db, "DELETE FROM share_copies WHERE file_id = ?1");
    const bool done
        = file.bind(1, id).run() && shares.bind(1, id).run() && copies.bind(1, id).run();
    KSqlStatement end(m_db, done ? "COMMIT" : "ROLLBACK");
    // end.run() must stand first: with the operands swapped, a failed step would skip the ROLLBACK
    // and leave the transaction open on the shared connection.
    return end.run() && done;
}

bool KCloudStore::addShare(const Share& share, std::int64_t created)
{
    const Lock lock(m_mutex);
    KSqlStatement statement(m_db,
        "INSERT INTO shares (cid, owner, file_id, created, withdrawn, account, expires, taken)"
        " VALUES (?1, ?2, ?3, ?4, 0, ?5, ?6, 0)");
    return statement.bind(1, share.cid)
        .bind(2, share.owner)
        .bind(3, share.fileId)
        .bind(4, created)
        .bind(5, share.account)
        .bind(6, share.expires)
        .run();
}

std::optional<KCloudStore::Share> KCloudStore::share(const std::string& cid)
{
    const Lock lock(m_mutex);
    KSqlStatement statement(m_db,
        "SELECT cid, owner, file_id, withdrawn, account, expires, taken FROM shares"
        " WHERE cid = ?1");
    if (!statement.bind(1, cid).next())
        return std::nullopt;
    return Share { statement.text(0), statement.text(1), statement.integer(2),
        statement.integer(3) != 0, statement.text(4), statement.integer(5),
        statement.integer(6) != 0 };
}

// The row stays and is only marked, so the cid remains known and cannot be used for another share.
bool KCloudStore::withdrawShare(const std::string& cid)
{
    const Lock lock(m_mutex);
    KSqlStatement statement(m_db, "UPDATE shares SET withdrawn = 1 WHERE cid = ?1");
    return statement.bind(1, cid).run();
}

std::optional<std::int64_t> KCloudStore::shareCopy(
    const std::string& cid, const std::string& account)
{
    const Lock lock(m_mutex);
    KSqlStatement statement(
        m_db, "SELECT file_id FROM share_copies WHERE cid = ?1 AND account = ?2");
    if (!statement.bind(1, cid).bind(2, account).next())
        return std::nullopt;
    return statement.integer(0);
}

bool KCloudStore::setShareCopy(
    const std::string& cid, const std::string& account, std::int64_t fileId)
{
    const Lock lock(m_mutex);
    KSqlStatement begin(m_db, "BEGIN IMMEDIATE");
    if (!begin.run())
        return false;
    KSqlStatement copy(m_db,
        "INSERT INTO share_copies (cid, account, file_id) VALUES (?1, ?2, ?3)"
        " ON CONFLICT (cid, account) DO UPDATE SET file_id = ?3");
    KSqlStatement taken(m_db, "UPDATE shares SET taken = 1 WHERE cid = ?1");
    const bool done
        = copy.bind(1, cid).bind(2, account).bind(3, fileId).run() && taken.bind(1, cid).run();
    KSqlStatement end(m_db, done ? "COMMIT" : "ROLLBACK");
    return end.run() && done;
}

// Name and size are stored with the item itself, so it stays readable after the file is deleted.
std::optional<std::int64_t> KCloudStore::addTransferItem(const TransferItem& item)
{
    const Lock lock(m_mutex);
    KSqlStatement statement(m_db,
        "INSERT INTO transfer_items (owner, file_id, fname, fsize, src, time)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!statement.bind(1, item.owner)
             .bind(2, item.fileId)
             .bind(3, item.fname)
             .bind(4, item.fsize)
             .bind(5, item.src)
             .bind(6, item.time)
             .run())
        return std::nullopt;
    const std::int64_t id = sqlite3_last_insert_rowid(m_db);
    // Keeps the owner's newest items up to the limit. With a limit of 3 and ids 4, 5, 8 and 9, the
    // inner query yields 9, 8 and 5, and 4 is deleted. Both parts name the owner, so other
    // accounts' items neither count nor go.
    KSqlStatement trim(m_db,
        "DELETE FROM transfer_items WHERE owner = ?1 AND id NOT IN (SELECT id FROM transfer_items"
        " WHERE owner = ?1 ORDER BY id DESC LIMIT ?2)");
    if (!trim.bind(1, item.owner).bind(2, std::int64_t(MaxTransferItemsPerAccount)).run())
        return std::nullopt;
    return id;
}

// Oldest first, since ids grow with each insert; the trim in addTransferItem bounds the length.
std::vector<KCloudStore::TransferItem> KCloudStore::transferItems(const std::string& owner)
{
    const Lock lock(m_mutex);
    KSqlStatement statement(m_db,
        "SELECT id, owner, file_id, fname, fsize, src, time FROM transfer_items WHERE owner = ?1"
        " ORDER BY id");
    statement.bind(1, owner);
    std::vector<TransferItem> found;
    while (statement.next())
        found.push_back(readTransferItem(statement));
    return found;
}
