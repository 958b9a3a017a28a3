#pragma once

#include "storage/transferrecord.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace zavlite {
class KDB;
class KDBQuery;
} // namespace zavlite

// Reads and writes the history table. Lives on the store's thread.
class KDataBase : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KDataBase)
public:
    static const QString TableName;
    static const QString ColumnDefinition;
    static const QString ColumnList;

    // How far opening a history file got, and what stopped it.
    enum class OpenStep { Done, Open, Check, Table };
    struct OpenResult
    {
        OpenStep failedAt = OpenStep::Done;
        // The file is no database, is damaged, or its table is not the history table: it will
        // not work however often it is tried again.
        bool damaged = false;
        QString problem;
        bool ok() const { return failedAt == OpenStep::Done; }
    };

    explicit KDataBase(QObject* parent = nullptr);
    ~KDataBase() override;

    // Opens the file, reads it through once, and makes sure it holds the history table with
    // its columns, creating it in a new file. The connection is closed again when that fails.
    OpenResult openChecked(const QString& path);
    bool open(const QString& path);
    void close();
    bool isOpen() const;
    bool ensureTable();
    bool insertRecord(const CrossAccountTransFile::TransferRecord& record);
    // Rows go to the front of list, so list ends up in the reverse of the condition's order.
    bool selectRecords(const QString& condition, CrossAccountTransFile::TransferRecordList* list);
    void readRecord(const zavlite::KDBQuery& query, CrossAccountTransFile::TransferRecord& record);

    // The text a stored string value is read back as: the backslash escapes are undone; the
    // quotes are left as they are.
    static QString fromStoredText(QString text);

    // What the last failed call of this connection said.
    QString lastError() const;
    int lastErrorCode() const;
    // Whether the last failure says the file itself is no (longer a) sound database.
    bool lastFailureIsDamage() const;
    // Whether the last failure may pass by itself: the disk was full, the file busy.
    bool lastFailureMayPass() const;

private:
    OpenResult failure(OpenStep step, const QString& problem, bool damaged);
    OpenResult failure(OpenStep step);
    // The history columns that columns lacks.
    static QStringList missingColumns(const QStringList& columns);

    std::unique_ptr<zavlite::KDB> m_db;
};
