#pragma once

// What the share-page tests name: the search the service answers, the rows of the device list
// and the transfer messages.
#include "pagesfixture.h"

#include <QString>

namespace SharePageTesting {

constexpr quint64 kSearchId = 42;
constexpr qint64 kHourMs = 3600 * 1000;

inline const QString kRow = QStringLiteral("#devices .device");

inline QString rowOf(const QString& deviceId)
{
    return QStringLiteral("#devices .device[data-device-id=%1]")
        .arg(PagesFixture::quoted(deviceId));
}

inline const QString kRequest = QStringLiteral("request_transFile");
inline const QString kSend = QStringLiteral("send_transFile");
inline const QString kCancel = QStringLiteral("cancel_transFile");

} // namespace SharePageTesting
