/*
 * Wraps one SQLite statement from preparation to finalizing and turns SQLite's result codes into
 * plain booleans. Values are bound first; then next() steps through the rows that text() and
 * integer() read, or run() steps to the end. A failed prepare or bind is remembered, and next()
 * and run() return false from then on, so a caller can chain the calls and check once.
 */
#include "cloudserver/ksqlstatement.h"

#include "cloudserver/kcloudlog.h"

#include <sqlite3.h>

KSqlStatement::KSqlStatement(sqlite3* db, const char* sql)
    : m_db(db)
{
    const char* rest = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &m_statement, &rest) != SQLITE_OK) {
        KCloudLog::warning(std::string("database: cannot prepare: ") + sqlite3_errmsg(db));
        m_statement = nullptr;
    }
}

KSqlStatement::~KSqlStatement()
{
    sqlite3_finalize(m_statement);
}

KSqlStatement& KSqlStatement::bind(int position, const std::string& value)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so a temporary string may be
    // bound.
    if (m_statement
        && sqlite3_bind_text(m_statement, position, value.data(), static_cast<int>(value.size()),
               SQLITE_TRANSIENT)
            != SQLITE_OK)
        m_failed = true;
    return *this;
}

KSqlStatement& KSqlStatement::bind(int position, std::int64_t value)
{
    if (m_statement && sqlite3_bind_int64(m_statement, position, value) != SQLITE_OK)
        m_failed = true;
    return *this;
}

bool KSqlStatement::next()
{
    if (!m_statement || m_failed)
        return false;
    const int code = sqlite3_step(m_statement);
    if (code == SQLITE_ROW)
        return true;
    if (code != SQLITE_DONE) {
        KCloudLog::warning(std::string("database: ") + sqlite3_errmsg(m_db));
        m_failed = true;
    }
    return false;
}

bool KSqlStatement::run()
{
    while (next()) { }
    return m_statement && !m_failed;
}

std::string KSqlStatement::text(int column) const
{
    // The text is fetched before its size, because fetching may convert the value to UTF-8 and
    // change the byte count. An SQL NULL reads as an empty string.
    const auto* data = sqlite3_column_text(m_statement, column);
    const int size = sqlite3_column_bytes(m_statement, column);
    return data ? std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size))
                : std::string();
}

std::int64_t KSqlStatement::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}
