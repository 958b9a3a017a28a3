#pragma once

#include "softbus/protocol/messagerecords.h"
#include "softbus/protocol/softbuserror.h"
#include "softbus/protocol/softbusmetatypes.h"
#include "transfer/crossaccounttransfiledata.h"

#include <QObject>
#include <QString>

// The plug-in's subscriber on the soft bus: announces the transfer ability and turns every
// incoming transfer message into a record and the sender's device.
class KSoftBusNotice : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KSoftBusNotice)
public:
    // The ability of the feature; also the action of every transfer message.
    static const QString Ability;
    static constexpr int AbilityVersion = 1;

    explicit KSoftBusNotice(QObject* parent = nullptr);
    ~KSoftBusNotice() override;

    void init();

Q_SIGNALS:
    void sigSoftBusMessageNotice(const QString& message);
    void sigDeviceInfoChange(const SoftBus::Protocol::NoticeStatus& devicesStatus);
    void sigTaskStatusChange(const CrossAccountTransFile::Protocol::CrossAccountTransFileData& data,
        const SoftBus::Protocol::DeviceInfo& deviceInfo);

private Q_SLOTS:
    SoftBus::Export::CobLifeState onProcessOnlineMsg(
        SoftBus::Error::Code errorCode, const SoftBus::Protocol::Msg& msg);
    SoftBus::Export::CobLifeState onDeviceInfoChange(
        SoftBus::Error::Code errorCode, const SoftBus::Protocol::NoticeStatus& devicesStatus);
};
