#pragma once

#include "softbus/protocol/devicerecords.h"
#include "softbus/protocol/messagerecords.h"
#include "softbus/protocol/softbuserror.h"

#include <QMetaType>

// Records that travel through Qt signals, slots invoked by name and QVariant.
Q_DECLARE_METATYPE(SoftBus::Protocol::DeviceInfo)
Q_DECLARE_METATYPE(SoftBus::Protocol::NoticeStatus)
Q_DECLARE_METATYPE(SoftBus::Protocol::Msg)
Q_DECLARE_METATYPE(SoftBus::Error::Code)
