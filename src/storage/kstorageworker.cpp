/*
 * Runs insert and select tasks against one user's history file and emits a result for each. A new
 * row first joins the queue of held rows, which is then written from its oldest row on, so new
 * rows, rows left by earlier failures and the retry timer share one path. The file is opened when
 * a task first needs it and again after the connection was dropped. A damaged file is set aside on
 * the way, and the work goes on in a new one.
 */
#include "storage/kstorageworker.h"

#include "storage/kdamagedfiles.h"
#include "storage/transferrecord.h"

#include <QFileInfo>
#include <QTimer>

#include <atomic>

using CrossAccountTransFile::TransferRecord;
using CrossAccountTransFile::TransferRecordList;

namespace {
// Atomic, since a worker is counted up on the thread that makes it and counted down on its own.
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
    , m_retryTimer(new QTimer(this))
{
    // A child: it moves to the store's thread with the worker and fires there.
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, &KStorageWorker::onRetryTimeout);
    ++g_aliveWorkers;
}

KStorageWorker::~KStorageWorker()
{
    m_retryTimer->stop();
    int written = 0;
    // Calls writeHeld() and not writeOut(), which would start the retry timer of a worker that is
    // going away. Written rows leave the queue, so its size afterwards is the number lost.
    if (!m_held.isEmpty() && !writeHeld(written)) {
        writeLog(
            QStringLiteral("%1 history rows could not be written and are lost").arg(m_held.size()),
            KStorageLog::tag(KStorageLog::Held), static_cast<int>(LogLevel::Error));
    }
    // The connection closes here, on the thread that used it, before the worker counts as gone.
    delete m_db;
    --g_aliveWorkers;
}

int KStorageWorker::aliveCount()
{
    return g_aliveWorkers;
}

bool KStorageWorker::ensureOpened()
{
    // A failed open is tried again at the next task or retry; a task still answers.
    if (m_opened)
        return true;
    KDataBase::OpenResult opened = m_db->openChecked(m_dbPath);
    if (!opened.ok() && opened.damaged) {
        if (!setAsideDamaged(opened.problem))
            return false;
        // One more opening, not a loop: if the new file fails too, the failure is logged below and
        // the caller gets false.
        opened = m_db->openChecked(m_dbPath);
    }
    if (!opened.ok()) {
        logOpenFailure(opened);
        return false;
    }
    m_opened = true;
    // Three failed attempts followed by a good one give a single line naming 3, and the count
    // starts again at 0.
    if (m_openFailures > 0) {
        m_log.write(KStorageLog::Recovered,
            QStringLiteral("history file open after %1 failed attempts").arg(m_openFailures),
            LogLevel::Info);
        m_openFailures = 0;
    }
    return true;
}

void KStorageWorker::logOpenFailure(const KDataBase::OpenResult& opened)
{
    ++m_openFailures;
    const KStorageLog::Kind kind = opened.failedAt == KDataBase::OpenStep::Table
        ? KStorageLog::CreateTable
        : KStorageLog::Open;
    m_log.write(kind,
        QStringLiteral("history file %1 not usable: %2; %3 rows held")
            .arg(m_dbPath, opened.problem)
            .arg(m_held.size()));
}

bool KStorageWorker::setAsideDamaged(const QString& problem)
{
    // Close before moving the file, or the connection would still be on the old one. This also
    // clears m_opened, which makes the next ensureOpened() open the path afresh.
    dropConnection();
    QString error;
    const QString copy = KDamagedFiles::setAside(m_dbPath, error);
    if (copy.isEmpty()) {
        // Counted here because ensureOpened() returns on this outcome without reaching
        // logOpenFailure().
        ++m_openFailures;
        m_log.write(KStorageLog::SetAside,
            QStringLiteral("history file %1 is damaged (%2) and stays in place: %3; %4 rows held")
                .arg(m_dbPath, problem, error)
                .arg(m_held.size()));
        return false;
    }
    m_log.write(KStorageLog::SetAside,
        QStringLiteral("history file %1 is damaged (%2): set aside as %3, a new one is started")
            .arg(m_dbPath, problem, QFileInfo(copy).fileName()),
        LogLevel::Warning);
    return true;
}

void KStorageWorker::dropConnection()
{
    m_db->close();
    m_opened = false;
}

QVariantMap KStorageWorker::runTask(
    int taskId, KStorageWorker::TaskType type, const QVariantMap& params)
{
    QVariantMap result;
    switch (type) {
    case InsertMsg:
        result.insert(kIsSuccess, runInsert(params));
        break;
    case selectMsgs:
        runSelect(params, result);
        break;
    }
    // Emitted even for a type that matches no case; the result is then an empty map.
    Q_EMIT taskFinish(taskId, result);
    return result;
}

// False does not mean the row is lost: unless the parameters had no row, it has been queued, and a
// later task or the timer may still write it.
bool KStorageWorker::runInsert(const QVariantMap& params)
{
    const auto it = params.constFind(kMsg);
    if (it == params.constEnd())
        return false;
    if (!m_held.append(it->value<TransferRecord>())) {
        m_log.write(KStorageLog::Held,
            QStringLiteral("%1 history rows held already: the oldest is dropped (%2 so far)")
                .arg(KPendingRecords::maxRows)
                .arg(m_held.dropped()));
    }
    // Held rows go first, so the row is in the file only when none is left.
    return writeOut();
}

void KStorageWorker::runSelect(const QVariantMap& params, QVariantMap& result)
{
    const auto it = params.constFind(kCondition);
    if (it == params.constEnd()) {
        result.insert(kIsSuccess, false);
        return;
    }
    // Held rows are written first, so the page reads them whenever the file takes them.
    if (!m_held.isEmpty())
        writeOut();
    // No second read when the first worked, when the file is not open, or when the failure is not
    // damage. Damage found while opening was already dealt with in ensureOpened(), so m_opened is
    // tested first.
    if (selectOnce(it->toString(), result) || !m_opened || !m_db->lastFailureIsDamage())
        return;
    // The second read goes to the newly started file, and its values replace those the first one
    // put under the same keys.
    if (setAsideDamaged(m_db->lastError()))
        selectOnce(it->toString(), result);
}

bool KStorageWorker::selectOnce(const QString& condition, QVariantMap& result)
{
    TransferRecordList list;
    bool ok = ensureOpened();
    if (ok) {
        ok = m_db->selectRecords(condition, &list);
        if (!ok) {
            m_log.write(KStorageLog::Select,
                QStringLiteral("history not read: %1 (code %2)")
                    .arg(m_db->lastError())
                    .arg(m_db->lastErrorCode()));
        }
    }
    // Inserted on failure as well, so the receiver finds the list's key even when isSuccess is
    // false.
    result.insert(kMsgList, QVariant::fromValue(list));
    result.insert(kIsSuccess, ok);
    return ok;
}

bool KStorageWorker::writeOut()
{
    int written = 0;
    if (!writeHeld(written)) {
        m_holding = true;
        // A running timer is left alone: restarting it at each failed insert would put the retry
        // off for as long as new rows keep coming.
        if (!m_retryTimer->isActive())
            m_retryTimer->start(m_held.nextRetryMs());
        return false;
    }
    m_retryTimer->stop();
    // A row written at its first attempt comes through with m_holding false and logs nothing. If
    // two inserts fail and the third gets through, all three rows go out in this call and the line
    // says 3.
    if (m_holding) {
        m_log.write(KStorageLog::Recovered,
            QStringLiteral("%1 held history rows written (%2 were dropped for want of room)")
                .arg(written)
                .arg(m_held.dropped()),
            LogLevel::Info);
        m_holding = false;
    }
    m_held.resetBackOff();
    return true;
}

bool KStorageWorker::writeHeld(int& written)
{
    bool replaced = false;
    while (!m_held.isEmpty()) {
        if (!ensureOpened())
            return false;
        if (m_db->insertRecord(m_held.first())) {
            // Removed only after the insert succeeded, so a failing row stays at the head and the
            // order is kept. With three rows held and the second failing, written grows by 1 and
            // two rows remain.
            m_held.removeFirst();
            ++written;
            continue;
        }
        logInsertFailure();
        // Once per attempt: a file that breaks again at once is left for the next one.
        if (m_db->lastFailureIsDamage() && !replaced) {
            // After a successful move the loop comes round with the same row still first, and
            // ensureOpened() starts the new file for it.
            replaced = true;
            if (setAsideDamaged(m_db->lastError()))
                continue;
            return false;
        }
        // A table gone or changed under the connection shows on the next opening.
        if (!m_db->lastFailureMayPass())
            dropConnection();
        return false;
    }
    return true;
}

void KStorageWorker::logInsertFailure()
{
    m_log.write(KStorageLog::Insert,
        QStringLiteral("history row not written: %1 (code %2); %3 rows held for a later attempt")
            .arg(m_db->lastError())
            .arg(m_db->lastErrorCode())
            .arg(m_held.size()));
}

// The timer is single-shot and no longer active when this runs, so a writeOut() that fails again
// can start it for the next wait.
void KStorageWorker::onRetryTimeout()
{
    if (!m_held.isEmpty())
        writeOut();
}
