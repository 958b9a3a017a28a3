#include "storage/kstorage.h"

#include "core/writelog.h"
#include "storage/transferrecord.h"
#include "zavlite/kcloudsvrproxy.h"
#include "zavlite/kcoreapplication.h"

#include <QDeadlineTimer>
#include <QDir>

namespace {

// How long destroying the store waits, all workers together, for the tasks posted so far.
constexpr qint64 kStopWaitMs = 3000;

} // namespace

KStorage::KStorage(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<KStorageWorker::TaskType>("KStorageWorker::TaskType");
    CrossAccountTransFile::registerTransferRecordMetaTypes();
    if (KCloudSvrProxy* proxy = KCoreApplication::currentCloudSvrProxy())
        connect(proxy, &KCloudSvrProxy::loginStatusChanged, this, &KStorage::onLoginStatusChanged);
}

KStorage::~KStorage()
{
    retireWorker();
    waitForRetiredWorkers();
}

QString KStorage::dbPath()
{
    KCloudSvrProxy* proxy = KCoreApplication::currentCloudSvrProxy();
    if (!proxy)
        return {};
    KCloudUserInfo info;
    proxy->getUserInfo(info);
    if (info.dataDir.isEmpty())
        return {};
    return QDir(info.dataDir).filePath(QStringLiteral("crossaccounttransfer.db"));
}

KStorageWorker* KStorage::worker()
{
    if (m_worker)
        return m_worker;
    const QString path = dbPath();
    if (path.isEmpty())
        return nullptr;
    // Neither has a parent: a retired worker's thread may outlive the store.
    m_thread = new QThread;
    m_worker = new KStorageWorker(path);
    connect(
        m_worker, &KStorageWorker::taskFinish, this, &KStorage::onTaskFinish, Qt::QueuedConnection);
    connect(this, &KStorage::sigWorkerRunTask, m_worker, &KStorageWorker::runTask,
        Qt::QueuedConnection);
    // The worker's deleteLater runs on its own thread as that thread ends, so the worker and its
    // connection are destroyed on the thread that used them; the thread object is deleted from
    // this thread's event loop afterwards, even when the store is gone by then.
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_thread, &QThread::finished, this, &KStorage::onWorkerThreadFinish);
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    m_worker->moveToThread(m_thread);
    m_thread->start(QThread::InheritPriority);
    return m_worker;
}

int KStorage::startTask(KStorageWorker::TaskType type, const QVariantMap& params, QObject* receiver,
    const QString& method)
{
    if (!worker() || !m_thread->isRunning())
        return 0;
    const int taskId = ++m_lastTaskId;
    if (receiver && !method.isEmpty())
        m_pending.insert(taskId, { receiver, method });
    Q_EMIT sigWorkerRunTask(taskId, type, params);
    return taskId;
}

void KStorage::onTaskFinish(int taskId, const QVariantMap& result)
{
    const auto it = m_pending.find(taskId);
    if (it == m_pending.end())
        return;
    const Requester requester = it.value();
    m_pending.erase(it);
    if (requester.receiver) {
        QMetaObject::invokeMethod(requester.receiver.data(),
            requester.method.toLatin1().constData(), Qt::DirectConnection, Q_ARG(int, taskId),
            Q_ARG(QVariantMap, result));
    }
}

void KStorage::onLoginStatusChanged()
{
    KCloudSvrProxy* proxy = KCoreApplication::currentCloudSvrProxy();
    if (!proxy || proxy->isLogined())
        return;
    retireWorker();
}

void KStorage::retireWorker()
{
    if (!m_worker)
        return;
    disconnect(this, &KStorage::sigWorkerRunTask, m_worker, &KStorageWorker::runTask);
    // Queued behind every task posted so far, so those tasks run first, each against the
    // database of the user it was posted for. The worker is not touched here again: it is
    // destroyed on its own thread.
    QThread* thread = m_thread;
    QMetaObject::invokeMethod(
        m_worker, [thread] { thread->quit(); }, Qt::QueuedConnection);
    onWorkerThreadFinish();
    m_retired.append(thread);
    m_worker = nullptr;
    m_thread = nullptr;
}

void KStorage::waitForRetiredWorkers()
{
    const QDeadlineTimer deadline(kStopWaitMs);
    for (const QPointer<QThread>& thread : qAsConst(m_retired)) {
        if (!thread)
            continue;
        if (thread->wait(deadline)) {
            delete thread.data();
            continue;
        }
        // Ending it by force could leave the database locked for good, or cut a write short.
        writeLog(QStringLiteral("worker thread still busy after %1 ms, left to finish on its own")
                     .arg(kStopWaitMs),
            QStringLiteral("KStorage::waitForRetiredWorkers"));
    }
    m_retired.clear();
}

void KStorage::onWorkerThreadFinish()
{
    // A finished thread deletes itself from the event loop; only the gone ones are forgotten,
    // so that destroying the store can still delete those whose turn has not come.
    m_retired.removeAll(QPointer<QThread>());
}
