#pragma once

#include "zavlite/zavlite_export.h"

#include <QHash>
#include <QString>

struct sqlite3_stmt;

namespace zavlite {

// The rows of one select, read one at a time. Filled by KDB::getItems.
class ZAVLITE_EXPORT KDBQuery
{
public:
    KDBQuery() = default;
    ~KDBQuery();
    KDBQuery(const KDBQuery&) = delete;
    KDBQuery& operator=(const KDBQuery&) = delete;

    // True when there is no current row (also before any select and after an error).
    bool eof() const { return m_eof; }
    // Moves to the next row; a failed step ends the rows and is kept as the error.
    void nextRow();
    // The primary SQLite result code of a step that failed (SQLITE_OK while none did), and its
    // message.
    int errorCode() const { return m_errorCode; }
    QString errorMessage() const { return m_errorMessage; }

    // Fields of the current row by column name; the default when the column is unknown, the
    // value is NULL, or there is no current row.
    QString getStringField(const QString& column, const QString& defaultValue = QString()) const;
    qint64 getInt64Field(const QString& column, qint64 defaultValue = 0) const;
    int getIntField(const QString& column, int defaultValue = 0) const;

private:
    friend class KDB;
    void reset(sqlite3_stmt* statement);
    int columnIndex(const QString& column) const;

    sqlite3_stmt* m_statement = nullptr;
    QHash<QString, int> m_columns;
    bool m_eof = true;
    int m_errorCode = 0;
    QString m_errorMessage;
};

} // namespace zavlite
