#pragma once

#include "storage/transferrecord.h"

#include <QObject>
#include <QVariantMap>

class KCrossAccountTransferMgr;

// Reads a device's history back through the manager's store front, the way the search panel
// asks for it, and keeps the answer.
class HistoryReader : public QObject
{
    Q_OBJECT
public:
    // Posts the panel's query for the device; false when the store refused it.
    bool start(KCrossAccountTransferMgr& manager, const QString& deviceId);
    // Posts a query for every row.
    bool startAll(KCrossAccountTransferMgr& manager);
    bool answered() const { return m_answered; }
    // Oldest first, as the store hands them over.
    CrossAccountTransFile::TransferRecordList rows() const { return m_rows; }

    Q_INVOKABLE void onResult(int taskId, const QVariantMap& result);

private:
    bool m_answered = false;
    CrossAccountTransFile::TransferRecordList m_rows;
};
