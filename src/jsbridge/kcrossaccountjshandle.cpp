/*
 * Holds the handler's construction and the argument helpers its page methods share. Methods that
 * need the manager fetch it through managerOrLog at the time of the call and stop on null, so the
 * handler keeps no pointer to it.
 */
#include "jsbridge/kcrossaccountjshandle.h"

#include "core/kcrossaccounttransfermgr.h"
#include "core/writelog.h"
#include "jsbridge/kcrossaccountjshandle_p.h"
#include "zavlite/jsonhelper.h"

#include <QJsonObject>

#include <cmath>
#include <limits>

namespace JsHandleDetail {

QString tag(const char* method)
{
    return QStringLiteral("KCrossAccountJsHandle::") + QLatin1String(method);
}

QString deviceJsonText(const QVariantMap& args)
{
    return JsonHelper::convertQJsonToString(
        QJsonObject::fromVariantMap(args.value(QStringLiteral("deviceInfo")).toMap()));
}

qint64 integerArg(const QVariantMap& args, const QString& key)
{
    const QVariant value = args.value(key);
    // Text is parsed straight to an integer and not through double, so "9007199254740993" keeps
    // its last digit.
    if (value.userType() == QMetaType::QString) {
        bool ok = false;
        const qint64 number = value.toString().toLongLong(&ok);
        return ok ? number : 0;
    }
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::Double:
        break;
    default:
        return 0;
    }
    bool ok = false;
    const double number = value.toDouble(&ok);
    // 2^63 is the first double past the range; converting anything at or beyond it is undefined.
    constexpr double kLimit = 9223372036854775808.0;
    // 3.0 gives 3, while 1.5 fails the trunc test and gives 0. -2^63 itself still fits, hence the
    // strict lower bound.
    if (!ok || !std::isfinite(number) || number != std::trunc(number) || number >= kLimit
        || number < -kLimit)
        return 0;
    return static_cast<qint64>(number);
}

KCrossAccountTransferMgr* managerOrLog(const char* method)
{
    KCrossAccountTransferMgr* manager = KCrossAccountTransferMgr::instance();
    if (!manager)
        writeLog(QStringLiteral("crossAccountTransferMgr is null"), tag(method));
    return manager;
}

} // namespace JsHandleDetail

KCrossAccountJsHandle::KCrossAccountJsHandle(
    QObject* parent, KxWebViewAsynJSObject* jsObject, QWidget* owner)
    : KxWebViewJSApiHandler(parent, jsObject)
    , m_owner(owner)
{
    // Lets sigSetInternalHosts carry its set through a queued connection, which finds the type by
    // this name.
    qRegisterMetaType<QSet<QString>>("QSet<QString>");
}

KCrossAccountJsHandle::~KCrossAccountJsHandle() = default;
