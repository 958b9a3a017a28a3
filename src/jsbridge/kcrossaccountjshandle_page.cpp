// The file, cloud and page methods of the "crossaccount" handler: acting on a transfer's file
// and giving the page what it needs to draw and size itself.

#include "jsbridge/kcrossaccountjshandle.h"

#include "core/kcrossaccounttransfermgr.h"
#include "core/writelog.h"
#include "jsbridge/kcrossaccountjshandle_p.h"
#include "jsbridge/kcrossaccountutils.h"
#include "panels/kimageschemehandler.h"
#include "zavlite/kcloudsvrproxy.h"
#include "zavlite/kcoreapplication.h"
#include "zavlite/kfilefilter.h"
#include "zavlite/ui/klitestyle.h"
#include "zavlite/webview/kxwebviewjscontext.h"

#include <QFileInfo>
#include <QJsonObject>

#include <cmath>
#include <optional>

using namespace JsHandleDetail;

namespace {

// These names serve both as argument keys of the page's calls and as keys of the init data that
// getBasicInfo returns, so a change affects both directions.
const QString kFileId = QStringLiteral("fileId");
const QString kFileName = QStringLiteral("fileName");
const QString kFileSize = QStringLiteral("fileSize");

// The "fileId" argument, logged as it came.
QString fileIdArg(const QVariantMap& args, const char* method)
{
    const QString fileId = args.value(kFileId).toString();
    writeLog(QStringLiteral("fileId:%1").arg(fileId), tag(method));
    return fileId;
}

// Ids come from other computers and from the page; one that is not plain never reaches the
// host, where it could add parameters to what the host builds from it.
bool isPlainOrLog(const QString& fileId, const char* method)
{
    if (KCrossAccountUtils::isPlainFileId(fileId))
        return true;
    writeLog(QStringLiteral("fileId is not a plain id"), tag(method));
    return false;
}

// A page reports its measured height, often with a fraction (226.4): the fraction is cut toward
// zero. Anything else the page may send (text, null, a height below one pixel) is no height, and
// the window keeps the one it has rather than collapsing.
std::optional<double> pageHeightArg(const QVariant& value)
{
    if (value.userType() != QMetaType::Double && value.userType() != QMetaType::Int
        && value.userType() != QMetaType::LongLong)
        return std::nullopt;
    const double height = std::trunc(value.toDouble());
    if (!std::isfinite(height) || height < 1.0)
        return std::nullopt;
    return height;
}

} // namespace

void KCrossAccountJsHandle::openCloudFile(KxWebViewJSContext& context)
{
    // insert() replaces an earlier value of the same key, so this true stands unless the check or
    // the opening below fails.
    context.result().insert(kResult, true);
    const QString fileId = fileIdArg(parseContextArgs(context, true), "openCloudFile");
    // The id check has to stay on the left: || stops there for a refused id, and
    // openCloudFileByUrl is never called with it.
    if (!isPlainOrLog(fileId, "openCloudFile") || !KCrossAccountUtils::openCloudFileByUrl(fileId)) {
        context.result().insert(kResult, false);
        writeLog(QStringLiteral("openCloudFile error"), tag("openCloudFile"));
    }
}

void KCrossAccountJsHandle::openCloudLocation(KxWebViewJSContext& context)
{
    context.result().insert(kResult, true);
    const QString fileId = fileIdArg(parseContextArgs(context, true), "openCloudLocation");
    // An empty id is let through here, although openCloudFile refuses it: a location can be opened
    // without naming a file. An id that is present must still be plain.
    const bool acceptable = fileId.isEmpty() || isPlainOrLog(fileId, "openCloudLocation");
    // A refused id and a failed opening both end in this branch. In the log they differ by the
    // extra line that isPlainOrLog writes for a refusal.
    if (!acceptable || !KCrossAccountUtils::openCloudDiskLocation(fileId)) {
        context.result().insert(kResult, false);
        writeLog(QStringLiteral("openCloudDisk error"), tag("openCloudLocation"));
    }
}

// Builds one launcher command whose fields are separated by '&'. Nothing is put into the result
// object, so the page does not learn whether the start page came up.
void KCrossAccountJsHandle::lookReceiveFile(KxWebViewJSContext& context)
{
    using KCrossAccountUtils::encodeLauncherField;
    const QString fileName = parseContextArgs(context, true).value(kFileName).toString();
    const QString label = tr("shares") + QLatin1Char('\\') + tr("shared file");
    const QString location = QStringLiteral("share@virutal_item\\linkfiles@virutal_item");
    // Each field is encoded before it goes between the separators, as a bare '&' in a file name
    // would look like the start of another field. One arg() call fills the three places in a
    // single pass, so percent signs in an encoded field are not taken for placeholders.
    KCrossAccountUtils::startLauncherProcess(
        QStringLiteral("/meridian plugin://pageStartPage?showDevicesFile&%1&%2&&%3")
            .arg(encodeLauncherField(label), encodeLauncherField(location),
                encodeLauncherField(fileName)));
}

void KCrossAccountJsHandle::isFileOpen(KxWebViewJSContext& context)
{
    // Set first so that the early returns below all answer false; true replaces it only after the
    // filter has accepted the suffix.
    context.result().insert(kResult, false);
    // QFileInfo is used here to split the name, so the file need not exist on this computer. The
    // suffix is what follows the last dot: "report.tar.gz" gives "gz", and "report" gives an empty
    // suffix.
    const QFileInfo file(parseContextArgs(context, true).value(kFileName).toString());
    const QString suffix = file.suffix();
    writeLog(QStringLiteral("fileName:%1").arg(file.fileName()), tag("isFileOpen"));
    if (suffix.isEmpty()) {
        writeLog(QStringLiteral("suffix is empty"), tag("isFileOpen"));
        return;
    }
    const KFileFilter* filter = KFileFilter::instance();
    if (!filter) {
        writeLog(QStringLiteral("fileFilter is null"), tag("isFileOpen"));
        return;
    }
    if (!filter->isSupportExt(suffix)) {
        writeLog(QStringLiteral("isSupportExt is false"), tag("isFileOpen"));
        return;
    }
    context.result().insert(kResult, true);
}

// The result tells the page whether the call was issued. The host's own verdict comes later to
// onSendFileByTransferHelperCallBack, which logs a failure and does not inform the page.
void KCrossAccountJsHandle::sendFileByTransferHelper(KxWebViewJSContext& context)
{
    context.result().insert(kResult, true);
    KCloudSvrProxy* proxy = KCoreApplication::currentCloudSvrProxy();
    if (!proxy) {
        context.result().insert(kResult, false);
        writeLog(QStringLiteral("kcoreApp is null"), tag("sendFileByTransferHelper"));
        return;
    }
    const QVariantMap args = parseContextArgs(context, true);
    // QGenericArgument stores just a type name and the address of this object, so arg has to
    // outlive the asyncCall statement.
    zor::lumo::LumoIpcArg arg;
    arg.method = "sendFileByTransferHelper";
    arg.argMap["fileId"] = args.value(kFileId).toString().toStdString();
    arg.argMap["fileName"] = args.value(kFileName).toString().toStdString();
    arg.argMap["fileSize"] = args.value(kFileSize).toString().toStdString();
    arg.argMap["src"] = "crossAccount";
    // The reply slot is given by name as text, so renaming the slot means changing this string
    // too; the compiler will not notice a mismatch.
    const QString requestId
        = proxy->asyncCall(QStringLiteral("lumoIpcCall"), QGenericArgument("LumoIpcArg", &arg),
            this, QStringLiteral("onSendFileByTransferHelperCallBack"));
    // An empty request id means the call was not started, so no reply is to be waited for.
    if (requestId.isEmpty()) {
        context.result().insert(kResult, false);
        writeLog(
            QStringLiteral("sendFileByTransferHelper is error"), tag("sendFileByTransferHelper"));
    }
}

void KCrossAccountJsHandle::onSendFileByTransferHelperCallBack(
    bool ok, const QString& requestId, const zor::lumo::LumoIpcResult& result)
{
    // Both parts are tested because a call can go through, with ok true, and still bring back a
    // code other than Succeeded.
    if (ok && result.code == zor::lumo::LumoIpcResultCode::Succeeded)
        return;
    writeLog(QStringLiteral("requestId:%1 ok:%2 code:%3")
                 .arg(requestId, ok ? QStringLiteral("true") : QStringLiteral("false"),
                     QString::number(static_cast<int>(result.code))),
        tag("onSendFileByTransferHelperCallBack"));
}

void KCrossAccountJsHandle::getBasicInfo(KxWebViewJSContext& context)
{
    // A key that the init data lacks is still inserted, as an empty string, so the page finds the
    // same four keys each time. The size is passed as text as well.
    for (const QString& key : { QStringLiteral("source"), kFileId, kFileName, kFileSize })
        context.result().insert(key, m_initData.value(key).toString());
}

void KCrossAccountJsHandle::getSkinIcon(KxWebViewJSContext& context)
{
    QJsonObject data;
    const QVariantList icons
        = parseContextArgs(context, true).value(QStringLiteral("icons")).toList();
    for (const QVariant& icon : icons) {
        const QString name = icon.toMap().value(QStringLiteral("name")).toString();
        data.insert(name,
            QJsonObject { { QStringLiteral("path"), KImageSchemeHandler::skinIconUrl(name) } });
    }
    context.result().insert(QStringLiteral("data"), data);
}

void KCrossAccountJsHandle::getTesData(KxWebViewJSContext& context)
{
    KCrossAccountTransferMgr* manager = managerOrLog("getTesData");
    if (!manager) {
        context.result().insert(kResult, false);
        return;
    }
    // This must stay a reference. A QJsonObject copy is independent, so values put into a copy
    // would not reach the page.
    QJsonObject& reply = context.result();
    reply.insert(kResult, true);
    reply.insert(QStringLiteral("sendFileTimeoutSecond"), manager->sendFileTimeoutSecond());
    reply.insert(QStringLiteral("receiveFileTimeoutSecond"), manager->receiveFileTimeoutSecond());
    reply.insert(QStringLiteral("sendEachOtherDays"), manager->sendEachOtherDays());
    reply.insert(QStringLiteral("sendEachOtherTimes"), manager->sendEachOtherTimes());
    reply.insert(QStringLiteral("cumulativeSendDays"), manager->cumulativeSendDays());
    reply.insert(QStringLiteral("cumulativeSendTimes"), manager->cumulativeSendTimes());
    reply.insert(QStringLiteral("displayDeviceNumber"), manager->displayDeviceNumber());
    reply.insert(QStringLiteral("findNoDeviceTimeoutSecond"), manager->findNoDeviceTimeoutSecond());
}

void KCrossAccountJsHandle::setWebHeight(KxWebViewJSContext& context)
{
    const std::optional<double> height
        = pageHeightArg(parseContextArgs(context, true).value(QStringLiteral("height")));
    if (!height || !m_owner || !m_owner->window())
        return;
    // Qt takes QWIDGETSIZE_MAX as a minimum height for "no minimum", so the largest height that
    // stays fixed is one less.
    constexpr double kLargest = QWIDGETSIZE_MAX - 1;
    const double scaled = std::trunc(KLiteStyle::dpiScaled(*height));
    m_owner->window()->setFixedHeight(static_cast<int>(qBound(1.0, scaled, kLargest)));
    Q_EMIT sigResized();
}
