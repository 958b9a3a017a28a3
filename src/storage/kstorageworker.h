#pragma once

#include "storage/kdatabase.h"
#include "storage/kpendingrecords.h"
#include "storage/kstoragelog.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

class QTimer;

// Runs store tasks on the store's thread, against the database file it was made for.
//
// A file that is no database, is damaged, or holds a history table of another shape is set
// aside (KDamagedFiles) and a new one started in its place. A row that cannot be written
// because of the disk or the file's lock is held in memory (KPendingRecords) and written
// before the next task's work and on a timer with back-off. Every failure is logged, each kind a
// bounded number of times (KStorageLog).
class KStorageWorker : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KStorageWorker)
public:
    enum TaskType { InsertMsg = 0, selectMsgs = 1 };
    Q_ENUM(TaskType)

    explicit KStorageWorker(const QString& dbPath, QObject* parent = nullptr);
    // Tries the held rows once more; those still unwritten are lost, with a log line.
    ~KStorageWorker() override;

    QString dbPath() const { return m_dbPath; }
    // Workers not yet destroyed, with their connections, on any thread: a retired worker may
    // outlive the store that made it.
    static int aliveCount();

Q_SIGNALS:
    void taskFinish(int taskId, const QVariantMap& result);

public Q_SLOTS:
    QVariantMap runTask(int taskId, KStorageWorker::TaskType type, const QVariantMap& params);

private Q_SLOTS:
    void onRetryTimeout();

private:
    bool ensureOpened();
    void logOpenFailure(const KDataBase::OpenResult& opened);
    // Moves the damaged file aside, so that the next opening starts a new one.
    bool setAsideDamaged(const QString& problem);
    void dropConnection();

    bool runInsert(const QVariantMap& params);
    void runSelect(const QVariantMap& params, QVariantMap& result);
    bool selectOnce(const QString& condition, QVariantMap& result);
    // Writes the held rows, oldest first; true when none is left. Schedules the next attempt
    // when some are.
    bool writeOut();
    bool writeHeld(int& written);
    void logInsertFailure();

    KDataBase* m_db;
    QString m_dbPath;
    bool m_opened = false;
    int m_openFailures = 0;
    // Rows were held since the last time every held row was written.
    bool m_holding = false;
    KPendingRecords m_held;
    QTimer* m_retryTimer;
    KStorageLog m_log;
};

Q_DECLARE_METATYPE(KStorageWorker::TaskType)
