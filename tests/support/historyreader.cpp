/*
 * Each query names this object and its onResult slot as the place for the answer, and a positive
 * task id counts as accepted.
 */
#include "support/historyreader.h"

#include "core/kcrossaccounttransfermgr.h"
#include "zavlite/kdb.h"

bool HistoryReader::start(KCrossAccountTransferMgr& manager, const QString& deviceId)
{
    const QString condition = QStringLiteral("device_id = '%1' ORDER BY msg_time DESC LIMIT 10")
                                  .arg(zavlite::KDB::toSafeLikeKeyword(deviceId));
    return manager.selectMsgs(condition, this, QStringLiteral("onResult")) > 0;
}

bool HistoryReader::startAll(KCrossAccountTransferMgr& manager)
{
    return manager.selectMsgs(QStringLiteral("1=1"), this, QStringLiteral("onResult")) > 0;
}

void HistoryReader::onResult(int taskId, const QVariantMap& result)
{
    // The id is not compared, so a later answer replaces the rows of an earlier one.
    Q_UNUSED(taskId)
    m_rows = result.value(QStringLiteral("msgList"))
                 .value<CrossAccountTransFile::TransferRecordList>();
    m_answered = true;
}
