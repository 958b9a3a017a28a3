#include "storage/kstorage.h"

#include "core/writelog.h"
#include "storage/transferrecord.h"
#include "zavlite/kcloudsvrproxy.h"
#include "zavlite/kcoreapplication.h"

#include <QDir>

namespace {

// How long a stop waits for the posted tasks before the thread is ended by force.
constexpr unsigned long kStopWaitMs = 3000;

KCloudSvrProxy* cloudService()
{
    auto* app = qobject_cast<KCoreApplication*>(QCoreApplication::instance());
    return app ? app->cloudSvrProxy() : nullptr;
}

} // namespace

KStorage::KStorage(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<KStorageWorker::TaskType>("KStorageWorker::TaskType");
    CrossAccountTransFile::registerTransferRecordMetaTypes();
    if (KCloudSvrProxy* proxy = cloudService())
        connect(proxy, &KCloudSvrProxy::loginStatusChanged, this, &KStorage::onLoginStatusChanged);
    connect(&m_thread, &QThread::finished, this, &KStorage::onWorkerThreadFinish);
}

KStorage::~KStorage()
{
    stopWorkerThread();
}

QString KStorage::dbPath()
{
    KCloudSvrProxy* proxy = cloudService();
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
    m_worker = new KStorageWorker(path);
    connect(
        m_worker, &KStorageWorker::taskFinish, this, &KStorage::onTaskFinish, Qt::QueuedConnection);
    connect(this, &KStorage::sigWorkerRunTask, m_worker, &KStorageWorker::runTask,
        Qt::QueuedConnection);
    m_worker->moveToThread(&m_thread);
    m_thread.start(QThread::InheritPriority);
    return m_worker;
}

int KStorage::startTask(KStorageWorker::TaskType type, const QVariantMap& params, QObject* receiver,
    const QString& method)
{
    if (!worker() || !m_thread.isRunning())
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
    KCloudSvrProxy* proxy = cloudService();
    if (!proxy || proxy->isLogined())
        return;
    stopWorkerThread();
}

void KStorage::stopWorkerThread()
{
    if (m_thread.isRunning()) {
        // Queued behind every task posted so far, so those tasks run first, each against the
        // database of the user it was posted for.
        QThread* thread = &m_thread;
        QMetaObject::invokeMethod(
            m_worker, [thread] { thread->quit(); }, Qt::QueuedConnection);
        if (!m_thread.wait(kStopWaitMs)) {
            writeLog(QStringLiteral("worker thread did not finish in %1 ms, terminating")
                         .arg(kStopWaitMs),
                QStringLiteral("KStorage::stopWorkerThread"));
            m_thread.terminate();
            m_thread.wait();
        }
    }
    // The worker is released now rather than when the finished notice arrives, so that a task
    // posted right after a sign-out already gets a worker for the next user.
    onWorkerThreadFinish();
}

void KStorage::onWorkerThreadFinish()
{
    // A notice that arrives after a new worker was started belongs to the old one.
    if (m_thread.isRunning())
        return;
    delete m_worker;
    m_worker = nullptr;
}
