#include "storage/kdatabase.h"

#include "zavlite/kdb.h"
#include "zavlite/kdbquery.h"

using CrossAccountTransFile::TransferRecord;
using CrossAccountTransFile::TransferRecordList;

// The table layout and the stored text form are read by every build of the plug-in: they
// must not change.
const QString KDataBase::TableName = QStringLiteral("msg_record_table");
// SQLite does not enforce the lengths in varchar(n), so a device name longer than 255 characters
// is stored whole.
const QString KDataBase::ColumnDefinition = QStringLiteral(
    "user_id varchar(32) DEFAULT '',device_id varchar(32) DEFAULT '',device_name varchar(255) "
    "DEFAULT '',msg_time integer DEFAULT 0,msg_type integer DEFAULT -1,ext_info varchar(255) "
    "DEFAULT ''");
// The order here fixes the order of the six values in insertRecord; swapping two names would put
// values into the wrong columns.
const QString KDataBase::ColumnList
    = QStringLiteral("user_id,device_id,device_name,msg_time,msg_type,ext_info");

KDataBase::KDataBase(QObject* parent)
    : QObject(parent)
    , m_db(std::make_unique<zavlite::KDB>())
{ }

// Defined here because the header only forward-declares KDB, and unique_ptr needs the complete
// type to delete it.
KDataBase::~KDataBase()
{
    close();
}

KDataBase::OpenResult KDataBase::openChecked(const QString& path)
{
    if (!m_db->open(path, false))
        return failure(OpenStep::Open);
    // SQLite opens any file without reading it: a damaged one shows only in the statements.
    QString problem;
    if (!m_db->quickCheck(problem)) {
        // The check only reads: what fails it, short of a full disk or a passing refusal, is the
        // file (a header that names no format SQLite reads says "unsupported file format").
        const bool damaged = m_db->lastErrorKind() == zavlite::KDB::ErrorKind::Damaged
            || m_db->lastErrorKind() == zavlite::KDB::ErrorKind::Other;
        return failure(OpenStep::Check,
            QStringLiteral("%1 (code %2)").arg(m_db->lastError()).arg(m_db->lastErrorCode()),
            damaged);
    }
    if (!problem.isEmpty())
        return failure(OpenStep::Check, problem, true);
    bool exists = false;
    QStringList columns;
    if (!m_db->isTableExist(TableName, exists) || !m_db->columnNames(TableName, columns))
        return failure(OpenStep::Table);
    if (!exists && columns.isEmpty()) {
        if (!m_db->createTable(TableName, ColumnDefinition))
            return failure(OpenStep::Table);
        return {};
    }
    // A view of that name could never take a row.
    if (!exists)
        return failure(OpenStep::Table, TableName + QStringLiteral(" is no table"), true);
    const QStringList missing = missingColumns(columns);
    if (!missing.isEmpty()) {
        return failure(OpenStep::Table,
            QStringLiteral("table %1 lacks the columns %2")
                .arg(TableName, missing.join(QLatin1Char(','))),
            true);
    }
    return {};
}

QStringList KDataBase::missingColumns(const QStringList& columns)
{
    // Columns a later build may have added are no obstacle; a missing one is.
    QStringList missing;
    const QStringList wanted = ColumnList.split(QLatin1Char(','));
    for (const QString& column : wanted) {
        if (!columns.contains(column, Qt::CaseInsensitive))
            missing.append(column);
    }
    return missing;
}

KDataBase::OpenResult KDataBase::failure(OpenStep step)
{
    return failure(step,
        QStringLiteral("%1 (code %2)").arg(m_db->lastError()).arg(m_db->lastErrorCode()),
        lastFailureIsDamage());
}

KDataBase::OpenResult KDataBase::failure(OpenStep step, const QString& problem, bool damaged)
{
    m_db->close();
    OpenResult result;
    result.failedAt = step;
    result.damaged = damaged;
    result.problem = problem;
    return result;
}

bool KDataBase::open(const QString& path)
{
    return m_db->open(path, false);
}

bool KDataBase::isOpen() const
{
    return m_db->isOpen();
}

QString KDataBase::lastError() const
{
    return m_db->lastError();
}

int KDataBase::lastErrorCode() const
{
    return m_db->lastErrorCode();
}

bool KDataBase::lastFailureIsDamage() const
{
    return m_db->lastErrorKind() == zavlite::KDB::ErrorKind::Damaged;
}

bool KDataBase::lastFailureMayPass() const
{
    const zavlite::KDB::ErrorKind kind = m_db->lastErrorKind();
    return kind == zavlite::KDB::ErrorKind::Full || kind == zavlite::KDB::ErrorKind::Passing;
}

void KDataBase::close()
{
    m_db->close();
}

bool KDataBase::ensureTable()
{
    bool exists = false;
    // Both the call and its answer must be true. If the lookup itself fails, creating the table is
    // still tried, and that result is returned.
    if (m_db->isTableExist(TableName, exists) && exists)
        return true;
    return m_db->createTable(TableName, ColumnDefinition);
}

bool KDataBase::insertRecord(const TransferRecord& record)
{
    // The six-argument arg() fills all places in one pass, so a device name containing "%4" is not
    // itself replaced. The numbers are quoted too; the integer columns turn them back into
    // integers.
    const QString values = QStringLiteral("'%1','%2','%3','%4','%5','%6'")
                               .arg(zavlite::KDB::toSafeLikeKeyword(record.userId),
                                   zavlite::KDB::toSafeLikeKeyword(record.deviceId),
                                   zavlite::KDB::toSafeLikeKeyword(record.deviceName),
                                   QString::number(record.msgTime), QString::number(record.msgType),
                                   zavlite::KDB::toSafeLikeKeyword(record.extInfo));
    return m_db->replaceItem(TableName, ColumnList, values);
}

bool KDataBase::selectRecords(const QString& condition, TransferRecordList* list)
{
    if (!list)
        return false;
    zavlite::KDBQuery query;
    if (!m_db->getItems(TableName, query, condition, QString()))
        return false;
    while (!query.eof()) {
        TransferRecord record;
        readRecord(query, record);
        list->prepend(record);
        query.nextRow();
    }
    // A damaged page shows only when the rows reach it.
    return m_db->takeError(query);
}

void KDataBase::readRecord(const zavlite::KDBQuery& query, TransferRecord& record)
{
    const QString empty;
    record.userId = fromStoredText(query.getStringField(QStringLiteral("user_id"), empty));
    record.deviceId = fromStoredText(query.getStringField(QStringLiteral("device_id"), empty));
    record.deviceName = fromStoredText(query.getStringField(QStringLiteral("device_name"), empty));
    record.msgTime = query.getInt64Field(QStringLiteral("msg_time"), 0);
    record.msgType = query.getIntField(QStringLiteral("msg_type"), 0);
    record.extInfo = fromStoredText(query.getStringField(QStringLiteral("ext_info"), empty));
}

// For example, a stored 50\% is read back as 50%, and a\_b as a_b. Pairs of backslashes are
// reduced first: \\\% becomes \\% and then \%.
QString KDataBase::fromStoredText(QString text)
{
    // The quotes were doubled only for the SQL literal, and SQLite stored each pair as one
    // quote: two quotes in a stored text are two quotes of the original.
    return text.replace(QLatin1String("\\\\"), QLatin1String("\\"))
        .replace(QLatin1String("\\%"), QLatin1String("%"))
        .replace(QLatin1String("\\_"), QLatin1String("_"));
}
