#pragma once

#include "storage/kstorageworker.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QVariantMap>

// The message store's front on the user-interface thread. Tasks run one at a time, in the
// order posted, on the store's own thread; a task's result reaches the method its poster named.
class KStorage : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KStorage)
public:
    explicit KStorage(QObject* parent = nullptr);
    ~KStorage() override;

    // Returns the task id (1 or more), or 0 when no user is signed in or the store's thread
    // does not run. receiver's method is invoked with (int taskId, const QVariantMap& result).
    int startTask(KStorageWorker::TaskType type, const QVariantMap& params, QObject* receiver,
        const QString& method);

    // The database file of the signed-in user; empty when there is none.
    static QString dbPath();

Q_SIGNALS:
    void sigWorkerRunTask(int taskId, KStorageWorker::TaskType type, const QVariantMap& params);

private Q_SLOTS:
    void onTaskFinish(int taskId, const QVariantMap& result);
    void onLoginStatusChanged();
    void onWorkerThreadFinish();

private:
    struct Requester
    {
        QPointer<QObject> receiver;
        QString method;
    };

    KStorageWorker* worker();
    // Lets every task posted so far run, then stops the thread and releases the worker.
    void stopWorkerThread();

    KStorageWorker* m_worker = nullptr;
    QThread m_thread;
    int m_lastTaskId = 0;
    QMap<int, Requester> m_pending;
};
