#pragma once

// Helpers shared by the handle's source files (one per group of page methods).

#include <QString>
#include <QVariantMap>

class KCrossAccountTransferMgr;

namespace JsHandleDetail {

inline const QString kResult = QStringLiteral("result");

// The log tag of a page method: "KCrossAccountJsHandle::<method>".
QString tag(const char* method);

// The "deviceInfo" argument as compact JSON text; "{}" when the page gave none.
QString deviceJsonText(const QVariantMap& args);

// An integer argument: a JSON number with no fraction that fits, or decimal text; 0 otherwise
// (missing, fractional, out of range, not a number).
qint64 integerArg(const QVariantMap& args, const QString& key);

// The manager, or null after writing "crossAccountTransferMgr is null" under the method's tag.
KCrossAccountTransferMgr* managerOrLog(const char* method);

} // namespace JsHandleDetail
