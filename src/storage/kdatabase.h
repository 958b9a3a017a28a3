#pragma once

#include "storage/transferrecord.h"

#include <QObject>
#include <QString>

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

    explicit KDataBase(QObject* parent = nullptr);
    ~KDataBase() override;

    bool open(const QString& path);
    void close();
    bool ensureTable();
    bool insertRecord(const CrossAccountTransFile::TransferRecord& record);
    // Rows go to the front of list, so list ends up in the reverse of the condition's order.
    bool selectRecords(const QString& condition, CrossAccountTransFile::TransferRecordList* list);
    void readRecord(const zavlite::KDBQuery& query, CrossAccountTransFile::TransferRecord& record);

    // The text a stored string value is read back as: the backslash escapes are undone; the
    // quotes are left as they are.
    static QString fromStoredText(QString text);

private:
    std::unique_ptr<zavlite::KDB> m_db;
};
