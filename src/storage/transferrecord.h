#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

namespace CrossAccountTransFile {

// One history entry: a message exchanged with a nearby device.
struct TransferRecord
{
    // Kinds of msgType.
    static constexpr int SentAndFinished = 1;
    static constexpr int ReceivedFile = 2;

    QString userId;
    QString deviceId;
    QString deviceName;
    // Milliseconds since 1970-01-01 UTC.
    qint64 msgTime = 0;
    int msgType = 0;
    QString extInfo;

    friend bool operator==(const TransferRecord& a, const TransferRecord& b)
    {
        return a.userId == b.userId && a.deviceId == b.deviceId && a.deviceName == b.deviceName
            && a.msgTime == b.msgTime && a.msgType == b.msgType && a.extInfo == b.extInfo;
    }
};

using TransferRecordList = QList<TransferRecord>;

// Registers the record and its list for QVariant and queued signals; safe to call again.
void registerTransferRecordMetaTypes();

} // namespace CrossAccountTransFile

Q_DECLARE_METATYPE(CrossAccountTransFile::TransferRecord)
Q_DECLARE_METATYPE(CrossAccountTransFile::TransferRecordList)
