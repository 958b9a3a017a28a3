#pragma once

#include "zavlite/zavlite_export.h"

#include <QString>

struct sqlite3;
struct sqlite3_stmt;

namespace zavlite {

class KDBQuery;

// A connection to one SQLite database file. Each call prepares exactly one statement and
// refuses text that would hold more than one. Table names must be plain identifiers.
class ZAVLITE_EXPORT KDB
{
public:
    KDB();
    ~KDB();
    KDB(const KDB&) = delete;
    KDB& operator=(const KDB&) = delete;

    // Creates the file when it is missing, unless readOnly. A statement that finds the file
    // locked by another connection waits up to ten seconds for it.
    bool open(const QString& path, bool readOnly);
    void close();
    bool isOpen() const { return m_db != nullptr; }

    // False when the question could not be asked; exists tells the answer.
    bool isTableExist(const QString& table, bool& exists);
    // columnDefinition is the text between the parentheses of CREATE TABLE.
    bool createTable(const QString& table, const QString& columnDefinition);
    // INSERT OR REPLACE of one row: columns and values are comma-separated lists, the values
    // as SQL literals (strings quoted, their single quotes doubled).
    bool replaceItem(const QString& table, const QString& columns, const QString& values);
    // SELECT of columns (all when empty) with condition after WHERE (none when empty). On
    // success query stands on the first row, or at its end when nothing matched.
    bool getItems(
        const QString& table, KDBQuery& query, const QString& condition, const QString& columns);

    // The text inside single quotes, safe for a literal and for LIKE with a backslash escape:
    // single quotes doubled; backslash, percent sign and underscore preceded by a backslash.
    static QString toSafeLikeKeyword(const QString& text);

    // The last SQLite error message of this connection.
    QString lastError() const { return m_lastError; }

private:
    bool execute(const QString& sql);
    bool prepareOne(const QString& sql, sqlite3_stmt** statement);
    static bool isIdentifier(const QString& name);

    sqlite3* m_db = nullptr;
    QString m_lastError;
};

} // namespace zavlite
