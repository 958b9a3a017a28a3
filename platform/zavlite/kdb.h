#pragma once

#include "zavlite/zavlite_export.h"

#include <QString>
#include <QStringList>

struct sqlite3;
struct sqlite3_stmt;

namespace zavlite {

class KDBQuery;

// A connection to one SQLite database file. Each call prepares exactly one statement and
// refuses text that would hold more than one. Table names must be plain identifiers.
class ZAVLITE_EXPORT KDB
{
public:
    // What the last failure says about the file, as far as a caller can act on it.
    enum class ErrorKind {
        None,
        // The file is no SQLite database, or its content is damaged.
        Damaged,
        // The disk (or the file's quota) has no room for the change.
        Full,
        // Another connection held the file too long, or the system refused a read or write:
        // the same call may work later.
        Passing,
        // Anything else (an unknown table or column, a bad statement, a file that cannot be
        // opened).
        Other,
    };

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

    // Makes a failed step of query (rows read after getItems) the last error; returns whether
    // every step went well.
    bool takeError(const KDBQuery& query);
    // Reads every page of the file, as far as SQLite can without a full index check. False when
    // it could not; otherwise problem is empty for a sound file, or says what is wrong.
    bool quickCheck(QString& problem);
    // The names of the columns of table, in their order; empty when there is no such table.
    bool columnNames(const QString& table, QStringList& names);

    // The text inside single quotes, safe for a literal and for LIKE with a backslash escape:
    // single quotes doubled; backslash, percent sign and underscore preceded by a backslash.
    static QString toSafeLikeKeyword(const QString& text);

    // The last SQLite error message of this connection.
    QString lastError() const { return m_lastError; }
    // The primary SQLite result code of the last failure (SQLITE_OK when there was none).
    int lastErrorCode() const { return m_lastErrorCode; }
    ErrorKind lastErrorKind() const { return kindOf(m_lastErrorCode); }
    static ErrorKind kindOf(int resultCode);

private:
    bool execute(const QString& sql);
    bool prepareOne(const QString& sql, sqlite3_stmt** statement);
    // One step's outcome as the error state, the statement finalized; true for a row or done.
    bool finishStep(sqlite3_stmt* statement, int rc);
    static bool isIdentifier(const QString& name);
    void clearError();
    void setError(int resultCode);
    void setError(int resultCode, const QString& message);

    sqlite3* m_db = nullptr;
    QString m_lastError;
    int m_lastErrorCode = 0;
};

} // namespace zavlite
