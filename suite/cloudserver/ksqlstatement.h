#pragma once

#include <cstdint>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

// One prepared SQLite statement: values are only ever bound, never pasted into the text.
// Binding positions start at 1, column positions at 0, as in SQLite.
class KSqlStatement
{
public:
    KSqlStatement(sqlite3* db, const char* sql);
    ~KSqlStatement();
    KSqlStatement(const KSqlStatement&) = delete;
    KSqlStatement& operator=(const KSqlStatement&) = delete;

    bool isValid() const { return m_statement != nullptr; }
    KSqlStatement& bind(int position, const std::string& value);
    KSqlStatement& bind(int position, std::int64_t value);
    // True while a row is there to read.
    bool next();
    // Runs a statement that answers no rows; true when it succeeded.
    bool run();
    std::string text(int column) const;
    std::int64_t integer(int column) const;

private:
    sqlite3* m_db;
    sqlite3_stmt* m_statement = nullptr;
    bool m_failed = false;
};
