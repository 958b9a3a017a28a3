#pragma once

#include "storage/kstorageworker.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QVariantMap>

// The message store's front on the user-interface thread. Tasks run one at a time, in the
// order posted, on the store's own thread; a task's result reaches the method its poster named.
//
// Each signed-in user gets a worker on a thread of its own. At sign-out that worker is retired:
// it still runs every task posted to it, against the file of the user it was made for, and then
// its thread ends and the worker and its connection are destroyed there, however long that
// takes. The next user's tasks go to a new worker at once, so a long backlog never holds up the
// user-interface thread, and no thread is ever ended by force in the middle of a database call.
class KStorage : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KStorage)
public:
    explicit KStorage(QObject* parent = nullptr);
    // Waits a bounded time for the workers to run what was posted to them; a worker still busy
    // then is left to finish on its own thread.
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
    // Lets the current worker run every task posted to it so far and then end; later tasks
    // get a new worker.
    void retireWorker();
    void waitForRetiredWorkers();

    KStorageWorker* m_worker = nullptr;
    QThread* m_thread = nullptr;
    // Threads of retired workers that may still be running their tasks. A thread deletes
    // itself once it has finished, which may be after the store is gone.
    QList<QPointer<QThread>> m_retired;
    int m_lastTaskId = 0;
    QMap<int, Requester> m_pending;
};
