#include "zavlite/kdb.h"

#include "zavlite/kdbquery.h"

#include <QRegularExpression>

#include <sqlite3.h>

namespace zavlite {

namespace {

// Another connection to the same file holds its lock only for one statement at a time: wait
// for it rather than fail at once, but not without end.
constexpr int kBusyTimeoutMs = 10000;

} // namespace

KDB::KDB() = default;

KDB::~KDB()
{
    close();
}

bool KDB::open(const QString& path, bool readOnly)
{
    close();
    const int flags
        = readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        setError(rc, QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    m_db = db;
    clearError();
    return true;
}

void KDB::close()
{
    if (!m_db)
        return;
    // Unlike sqlite3_close, the v2 form accepts statements that are still alive: a KDBQuery may
    // outlast this object, and the connection is then released when its statement is finalized.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

void KDB::clearError()
{
    m_lastErrorCode = SQLITE_OK;
    m_lastError.clear();
}

void KDB::setError(int resultCode)
{
    setError(
        resultCode, QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(resultCode)));
}

void KDB::setError(int resultCode, const QString& message)
{
    m_lastErrorCode = resultCode & 0xff;
    m_lastError = message;
}

KDB::ErrorKind KDB::kindOf(int resultCode)
{
    switch (resultCode & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return ErrorKind::None;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
        return ErrorKind::Damaged;
    case SQLITE_FULL:
        return ErrorKind::Full;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_IOERR:
    case SQLITE_NOMEM:
    case SQLITE_PROTOCOL:
        return ErrorKind::Passing;
    default:
        return ErrorKind::Other;
    }
}

bool KDB::isIdentifier(const QString& name)
{
    // Accepts names such as item_2 and refuses 2items, a.b or an empty name.
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return identifier.match(name).hasMatch();
}

bool KDB::prepareOne(const QString& sql, sqlite3_stmt** statement)
{
    *statement = nullptr;
    if (!m_db) {
        setError(SQLITE_MISUSE, QStringLiteral("database is not open"));
        return false;
    }
    const QByteArray text = sql.toUtf8();
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, text.constData(), text.size() + 1, statement, &tail);
    if (rc != SQLITE_OK || !*statement) {
        setError(rc == SQLITE_OK ? SQLITE_ERROR : rc);
        sqlite3_finalize(*statement);
        *statement = nullptr;
        return false;
    }
    // Anything after the first statement other than blanks means the text tried to add one.
    if (!QByteArray(tail).trimmed().isEmpty()) {
        setError(SQLITE_ERROR, QStringLiteral("more than one statement"));
        sqlite3_finalize(*statement);
        *statement = nullptr;
        return false;
    }
    return true;
}

bool KDB::execute(const QString& sql)
{
    sqlite3_stmt* statement = nullptr;
    if (!prepareOne(sql, &statement))
        return false;
    return finishStep(statement, sqlite3_step(statement));
}

bool KDB::isTableExist(const QString& table, bool& exists)
{
    exists = false;
    if (!isIdentifier(table))
        return false;
    sqlite3_stmt* statement = nullptr;
    if (!prepareOne(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?"),
            &statement))
        return false;
    const QByteArray name = table.toUtf8();
    sqlite3_bind_text(statement, 1, name.constData(), name.size(), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(statement);
    exists = rc == SQLITE_ROW;
    return finishStep(statement, rc);
}

bool KDB::finishStep(sqlite3_stmt* statement, int rc)
{
    const bool ok = rc == SQLITE_ROW || rc == SQLITE_DONE;
    if (ok)
        clearError();
    else
        setError(rc);
    sqlite3_finalize(statement);
    return ok;
}

bool KDB::takeError(const KDBQuery& query)
{
    if (query.errorCode() == SQLITE_OK)
        return true;
    setError(query.errorCode(), query.errorMessage());
    return false;
}

bool KDB::quickCheck(QString& problem)
{
    problem.clear();
    sqlite3_stmt* statement = nullptr;
    if (!prepareOne(QStringLiteral("PRAGMA quick_check(1)"), &statement))
        return false;
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
        const QString verdict
            = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        if (verdict != QLatin1String("ok"))
            problem = verdict.isEmpty() ? QStringLiteral("quick check failed") : verdict;
        clearError();
    } else {
        setError(rc == SQLITE_DONE ? SQLITE_ERROR : rc);
    }
    sqlite3_finalize(statement);
    return rc == SQLITE_ROW;
}

bool KDB::columnNames(const QString& table, QStringList& names)
{
    names.clear();
    if (!isIdentifier(table))
        return false;
    sqlite3_stmt* statement = nullptr;
    if (!prepareOne(QStringLiteral("SELECT name FROM pragma_table_info(?)"), &statement))
        return false;
    const QByteArray name = table.toUtf8();
    sqlite3_bind_text(statement, 1, name.constData(), name.size(), SQLITE_TRANSIENT);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
        names.append(
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))));
    if (rc == SQLITE_DONE)
        clearError();
    else
        setError(rc);
    sqlite3_finalize(statement);
    return rc == SQLITE_DONE;
}

bool KDB::createTable(const QString& table, const QString& columnDefinition)
{
    if (!isIdentifier(table))
        return false;
    // An existing table counts as success and keeps its columns, even when they differ from
    // columnDefinition.
    return execute(QStringLiteral("CREATE TABLE IF NOT EXISTS ") + table + QLatin1String(" (")
        + columnDefinition + QLatin1Char(')'));
}

bool KDB::replaceItem(const QString& table, const QString& columns, const QString& values)
{
    if (!isIdentifier(table))
        return false;
    return execute(QStringLiteral("INSERT OR REPLACE INTO ") + table + QLatin1String(" (") + columns
        + QLatin1String(") VALUES (") + values + QLatin1Char(')'));
}

bool KDB::getItems(
    const QString& table, KDBQuery& query, const QString& condition, const QString& columns)
{
    query.reset(nullptr);
    if (!isIdentifier(table))
        return false;
    QString sql = QStringLiteral("SELECT ") + (columns.isEmpty() ? QStringLiteral("*") : columns)
        + QLatin1String(" FROM ") + table;
    if (!condition.isEmpty())
        sql += QLatin1String(" WHERE ") + condition;
    sqlite3_stmt* statement = nullptr;
    if (!prepareOne(sql, &statement))
        return false;
    query.reset(statement);
    if (query.errorCode() != SQLITE_OK) {
        setError(query.errorCode(), query.errorMessage());
        return false;
    }
    clearError();
    return true;
}

QString KDB::toSafeLikeKeyword(const QString& text)
{
    // For example, 50%_it's becomes 50\%\_it''s. LIKE has no escape character by default in
    // SQLite, so the condition must also say ESCAPE '\'.
    QString safe;
    safe.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c == QLatin1Char('\''))
            safe += QLatin1Char('\'');
        else if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            safe += QLatin1Char('\\');
        safe += c;
    }
    return safe;
}

} // namespace zavlite
