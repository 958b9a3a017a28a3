/*
 * Runs insert and select tasks against one database file and reports each outcome as a variant
 * map. Each task first opens the database if that has not yet succeeded, then goes by its type to
 * the insert or select helper, and the resulting map is both emitted and returned. A process-wide
 * count tracks the workers that still exist, dropping only after a worker's connection has been
 * deleted.
 */
#include "storage/kstorageworker.h"

#include "storage/kdatabase.h"
#include "storage/transferrecord.h"

#include <atomic>

using CrossAccountTransFile::TransferRecord;
using CrossAccountTransFile::TransferRecordList;

namespace {
// Atomic because workers may be created and destroyed on different threads.
std::atomic<int> g_aliveWorkers { 0 };
const QString kMsg = QStringLiteral("msg");
const QString kCondition = QStringLiteral("condition");
const QString kIsSuccess = QStringLiteral("isSuccess");
const QString kMsgList = QStringLiteral("msgList");
} // namespace

KStorageWorker::KStorageWorker(const QString& dbPath, QObject* parent)
    : QObject(parent)
    , m_db(new KDataBase(this))
    , m_dbPath(dbPath)
{
    ++g_aliveWorkers;
}

KStorageWorker::~KStorageWorker()
{
    // The connection closes here, on the thread that used it, before the worker counts as gone.
    delete m_db;
    --g_aliveWorkers;
}

int KStorageWorker::aliveCount()
{
    return g_aliveWorkers;
}

// Counts as opened only when the table is there too, so a failure in ensureTable also makes the
// next task call open again.
void KStorageWorker::ensureOpened()
{
    // A failed open is tried again at the next task; this task still runs.
    if (!m_opened && m_db->open(m_dbPath) && m_db->ensureTable())
        m_opened = true;
}

QVariantMap KStorageWorker::runTask(
    int taskId, KStorageWorker::TaskType type, const QVariantMap& params)
{
    ensureOpened();
    QVariantMap result;
    switch (type) {
    case InsertMsg:
        result.insert(kIsSuccess, runInsert(params));
        break;
    case selectMsgs:
        runSelect(params, result);
        break;
    }
    // Emitted for failed tasks too, so a listener waiting on this id gets an answer.
    Q_EMIT taskFinish(taskId, result);
    return result;
}

bool KStorageWorker::runInsert(const QVariantMap& params)
{
    const auto it = params.constFind(kMsg);
    if (it == params.constEnd())
        return false;
    return m_db->insertRecord(it->value<TransferRecord>());
}

void KStorageWorker::runSelect(const QVariantMap& params, QVariantMap& result)
{
    const auto it = params.constFind(kCondition);
    if (it == params.constEnd()) {
        result.insert(kIsSuccess, false);
        return;
    }
    TransferRecordList list;
    const bool ok = m_db->selectRecords(it->toString(), &list);
    // Stored even when the select failed, so readers must look at isSuccess to tell a failure from
    // an empty history.
    result.insert(kMsgList, QVariant::fromValue(list));
    result.insert(kIsSuccess, ok);
}
