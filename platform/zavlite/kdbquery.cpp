#include "zavlite/kdbquery.h"

#include <sqlite3.h>

namespace zavlite {

KDBQuery::~KDBQuery()
{
    reset(nullptr);
}

void KDBQuery::reset(sqlite3_stmt* statement)
{
    if (m_statement)
        sqlite3_finalize(m_statement);
    m_statement = statement;
    m_columns.clear();
    m_eof = true;
    m_errorCode = SQLITE_OK;
    m_errorMessage.clear();
    if (!m_statement)
        return;
    const int count = sqlite3_column_count(m_statement);
    for (int i = 0; i < count; ++i)
        m_columns.insert(QString::fromUtf8(sqlite3_column_name(m_statement, i)), i);
    nextRow();
}

void KDBQuery::nextRow()
{
    if (!m_statement || m_errorCode != SQLITE_OK)
        return;
    const int rc = sqlite3_step(m_statement);
    m_eof = rc != SQLITE_ROW;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        m_errorCode = rc & 0xff;
        m_errorMessage = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_statement)));
    }
}

int KDBQuery::columnIndex(const QString& column) const
{
    if (m_eof)
        return -1;
    // The type is asked before the value is read, since SQLite leaves it undefined after a
    // conversion.
    const int index = m_columns.value(column, -1);
    if (index < 0 || sqlite3_column_type(m_statement, index) == SQLITE_NULL)
        return -1;
    return index;
}

QString KDBQuery::getStringField(const QString& column, const QString& defaultValue) const
{
    const int index = columnIndex(column);
    if (index < 0)
        return defaultValue;
    // The text call comes before the byte count because it may convert the value to UTF-8, and the
    // count must describe the converted form. The pointer belongs to SQLite and is valid only for
    // a while, so the text is copied into the QString.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, index));
    return QString::fromUtf8(text, sqlite3_column_bytes(m_statement, index));
}

qint64 KDBQuery::getInt64Field(const QString& column, qint64 defaultValue) const
{
    const int index = columnIndex(column);
    return index < 0 ? defaultValue : sqlite3_column_int64(m_statement, index);
}

int KDBQuery::getIntField(const QString& column, int defaultValue) const
{
    const int index = columnIndex(column);
    return index < 0 ? defaultValue : sqlite3_column_int(m_statement, index);
}

} // namespace zavlite
