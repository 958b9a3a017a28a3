#pragma once

#include "storage/transferrecord.h"

#include <QObject>
#include <QVariantMap>

// Receives the rows of a history query by name, as a panel does.
class HistoryReader : public QObject
{
    Q_OBJECT
public:
    bool answered = false;
    CrossAccountTransFile::TransferRecordList rows;

    Q_INVOKABLE void onResult(int taskId, const QVariantMap& result)
    {
        Q_UNUSED(taskId)
        rows = result.value(QStringLiteral("msgList"))
                   .value<CrossAccountTransFile::TransferRecordList>();
        answered = true;
    }
};
