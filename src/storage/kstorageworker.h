#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

class KDataBase;

// Runs store tasks on the store's thread, against the database file it was made for.
class KStorageWorker : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KStorageWorker)
public:
    enum TaskType { InsertMsg = 0, selectMsgs = 1 };
    Q_ENUM(TaskType)

    explicit KStorageWorker(const QString& dbPath, QObject* parent = nullptr);
    ~KStorageWorker() override;

    QString dbPath() const { return m_dbPath; }
    // Workers not yet destroyed, with their connections, on any thread: a retired worker may
    // outlive the store that made it.
    static int aliveCount();

Q_SIGNALS:
    void taskFinish(int taskId, const QVariantMap& result);

public Q_SLOTS:
    QVariantMap runTask(int taskId, KStorageWorker::TaskType type, const QVariantMap& params);

private:
    void ensureOpened();
    bool runInsert(const QVariantMap& params);
    void runSelect(const QVariantMap& params, QVariantMap& result);

    KDataBase* m_db;
    QString m_dbPath;
    bool m_opened = false;
};

Q_DECLARE_METATYPE(KStorageWorker::TaskType)
