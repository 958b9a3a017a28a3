// The page-control methods and the transfer task methods of the "crossaccount" handler.

#include "jsbridge/kcrossaccountjshandle.h"

#include "core/kcrossaccounttransfermgr.h"
#include "core/writelog.h"
#include "jsbridge/kcrossaccountjshandle_p.h"
#include "softbus/protocol/devicerecords.h"
#include "softbus/protocol/jsonfields.h"
#include "transfer/crossaccounttransfiledata.h"
#include "zavlite/jsonhelper.h"
#include "zavlite/webview/kxwebviewjscontext.h"

#include <QJsonObject>
#include <QPointer>

using namespace JsHandleDetail;
using namespace CrossAccountTransFile::Protocol;

namespace {

QString deviceIdOf(const QVariantMap& args)
{
    return args.value(QStringLiteral("deviceInfo"))
        .toMap()
        .value(QStringLiteral("identify_info"))
        .toMap()
        .value(QStringLiteral("device_id"))
        .toString();
}

// The size a request names: a whole number of bytes of [0, 2^53) the page gave, else none.
qint64 requestFileSize(const QVariantMap& args)
{
    const QVariant given = args.value(QStringLiteral("fileSize"));
    if (given.type() == QVariant::String) {
        bool ok = false;
        const qint64 value = given.toString().toLongLong(&ok);
        return ok && value >= 0 && value <= MaxPageFileSize ? value : UnknownFileSize;
    }
    const bool isNumber = given.type() == QVariant::Double || given.type() == QVariant::LongLong
        || given.type() == QVariant::ULongLong || given.type() == QVariant::Int;
    if (!isNumber)
        return UnknownFileSize;
    const double value = given.toDouble();
    if (!(value >= 0) || value > double(MaxPageFileSize) || value != qint64(value))
        return UnknownFileSize;
    return qint64(value);
}

} // namespace

void KCrossAccountJsHandle::pageReady(KxWebViewJSContext& context)
{
    // The call itself is the message: no argument is read and no result is set.
    Q_UNUSED(context)
    Q_EMIT sigWebLoadFinish();
}

void KCrossAccountJsHandle::closeWebView(KxWebViewJSContext& context)
{
    const QString taskIdList
        = parseContextArgs(context, true).value(QStringLiteral("taskIdList")).toString();
    if (!taskIdList.isEmpty()) {
        if (KCrossAccountTransferMgr* manager = KCrossAccountTransferMgr::instance())
            manager->noteTasksClosed(taskIdList.split(QLatin1Char(',')));
        Q_EMIT sigSetIgnoreTaskId(taskIdList);
    }
    if (m_owner && m_owner->window())
        m_owner->window()->close();
}

void KCrossAccountJsHandle::setInternalHosts(KxWebViewJSContext& context)
{
    const QString hosts = parseContextArgs(context, true).value(QStringLiteral("hosts")).toString();
    if (hosts.isEmpty()) {
        context.result().insert(kResult, false);
        writeLog(QStringLiteral("hosts is empty"), tag("setInternalHosts"));
        return;
    }
    context.result().insert(kResult, true);
    // Empty pieces are skipped and the set removes duplicates, so "a,,b,a" gives a and b. Spaces
    // are not trimmed. Text made of commas alone passes the test above and sends an empty set.
    const QStringList parts = hosts.split(QLatin1Char(','), Qt::SkipEmptyParts);
    Q_EMIT sigSetInternalHosts(QSet<QString>(parts.begin(), parts.end()));
}

void KCrossAccountJsHandle::requestTransFileToOther(KxWebViewJSContext& context)
{
    const QVariantMap args = parseContextArgs(context, true);
    const QString fileName = args.value(QStringLiteral("fileName")).toString();
    const QString deviceJson = deviceJsonText(args);
    const qint64 fileSize = requestFileSize(args);
    context.result().insert(kResult, true);
    KCrossAccountTransferMgr* manager = managerOrLog("requestTransFileToOther");
    if (!manager) {
        context.result().insert(kResult, false);
        return;
    }
    const QString taskId = m_taskIds.nextId();
    // The page hears a request that did not reach the device at once, rather than waiting out
    // the whole time for an answer that cannot come.
    QPointer<KCrossAccountJsHandle> self(this);
    const QString deviceId = deviceIdOf(args);
    manager->requestTransFileToNearfieldDevice(deviceJson, taskId, fileName, fileSize,
        [self, taskId, deviceJson, deviceId](
            bool delivered) { onRequestDelivered(self, taskId, deviceJson, deviceId, delivered); });
    context.result().insert(QStringLiteral("taskId"), taskId);
    Q_EMIT sigSetSearchDeviceTaskId(taskId, args.value(QStringLiteral("fileId")).toString());
    writeLog(QStringLiteral("fileName:%1 taskId:%2").arg(fileName, taskId),
        tag("requestTransFileToOther"));
}

void KCrossAccountJsHandle::onRequestDelivered(const QPointer<KCrossAccountJsHandle>& self,
    const QString& taskId, const QString& deviceJson, const QString& deviceId, bool delivered)
{
    writeLog(QStringLiteral("taskId:%1 deviceId:%2 delivered:%3")
                 .arg(taskId, deviceId, QString::number(delivered ? 1 : 0)),
        tag("requestTransFileToOther"));
    if (delivered || !self)
        return;
    QJsonObject status { { QStringLiteral("taskType"), RequestUndeliveredTaskType },
        { QStringLiteral("taskId"), taskId }, { QStringLiteral("reason"), 0 },
        { QStringLiteral("fileId"), QString() }, { QStringLiteral("cid"), QString() },
        { QStringLiteral("fileName"), QString() }, { QStringLiteral("fileSize"), 0 },
        { QStringLiteral("deviceInfo"), JsonHelper::convertStringToQJson(deviceJson) } };
    self->raiseEvent(QStringLiteral("event.crossaccount.update.taskStatus"),
        JsonHelper::convertQJsonToString(status));
}

void KCrossAccountJsHandle::sendTransFileToOthers(KxWebViewJSContext& context)
{
    const QVariantMap args = parseContextArgs(context, true);
    const QString taskId = args.value(QStringLiteral("taskId")).toString();
    const QString cid = args.value(QStringLiteral("cid")).toString();
    const QString fileId = args.value(QStringLiteral("fileId")).toString();
    const QString fileName = args.value(QStringLiteral("fileName")).toString();
    const qint64 fileSize = integerArg(args, QStringLiteral("fileSize"));
    context.result().insert(kResult, true);
    KCrossAccountTransferMgr* manager = managerOrLog("sendTransFileToOthers");
    if (!manager) {
        context.result().insert(kResult, false);
        return;
    }
    const QJsonObject fileInfo { { QStringLiteral("cid"), cid }, { QStringLiteral("fid"), fileId },
        { QStringLiteral("fname"), fileName },
        { QStringLiteral("fsize"), static_cast<double>(fileSize) } };
    if (!manager->sendTransFileToNearfieldDevice(
            deviceJsonText(args), taskId, JsonHelper::convertQJsonToString(fileInfo)))
        context.result().insert(kResult, false);
    // The cid lets whoever holds it fetch the file: it is named nowhere in the log.
    writeLog(QStringLiteral("taskId:%1 deviceId:%2 fileId:%3 fileName:%4 fileSize:%5")
                 .arg(taskId, deviceIdOf(args), fileId, fileName, QString::number(fileSize)),
        tag("sendTransFileToOthers"));
}

void KCrossAccountJsHandle::cancelsTransFileToOthers(KxWebViewJSContext& context)
{
    const QVariantMap args = parseContextArgs(context, true);
    const QString taskId = args.value(QStringLiteral("taskId")).toString();
    // Only the known reasons travel; anything else the page says is left out.
    const QVariant given = args.value(QStringLiteral("reason"));
    const QString reason = given.type() == QVariant::String
            && CrossAccountTransFile::Protocol::isCancelReason(given.toString())
        ? given.toString()
        : QString();
    context.result().insert(kResult, true);
    KCrossAccountTransferMgr* manager = managerOrLog("cancelsTransFileToOthers");
    if (!manager) {
        context.result().insert(kResult, false);
        return;
    }
    manager->cancelTransFileToNearfieldDevice(deviceJsonText(args), taskId, reason);
    if (reason.isEmpty())
        writeLog(QStringLiteral("taskId:%1").arg(taskId), tag("cancelsTransFileToOthers"));
    else
        writeLog(QStringLiteral("taskId:%1 reason:%2").arg(taskId, reason),
            tag("cancelsTransFileToOthers"));
}

void KCrossAccountJsHandle::finishTask(KxWebViewJSContext& context)
{
    replyToTask(context, "finishTask", MsgWord::FinishTransFile);
}

void KCrossAccountJsHandle::receiveTask(KxWebViewJSContext& context)
{
    replyToTask(context, "receiveTask", MsgWord::AgreeTransFile);
}

void KCrossAccountJsHandle::rejectTask(KxWebViewJSContext& context)
{
    replyToTask(context, "rejectTask", MsgWord::RejectTransFile);
}

void KCrossAccountJsHandle::retryTask(KxWebViewJSContext& context)
{
    const QVariantMap args = parseContextArgs(context, true);
    const QString taskId = args.value(QStringLiteral("taskId")).toString();
    const QString deviceId = deviceIdOf(args);
    const bool named = !taskId.isEmpty() && !deviceId.isEmpty();
    context.result().insert(kResult, named);
    writeLog(QStringLiteral("taskId:%1 deviceId:%2").arg(taskId, deviceId), tag("retryTask"));
    if (named)
        Q_EMIT sigRetryTask(taskId, deviceId);
}

void KCrossAccountJsHandle::replyToTask(
    KxWebViewJSContext& context, const char* method, const QString& word)
{
    const QVariantMap args = parseContextArgs(context, true);
    const QString taskId = args.value(QStringLiteral("taskId")).toString();
    const bool isReject = word == MsgWord::RejectTransFile;
    const int reason = isReject ? static_cast<int>(integerArg(args, QStringLiteral("reason"))) : 0;
    const bool mayGoOn = isReject && reason == RejectReason::FetchFailed;
    context.result().insert(kResult, true);

    SoftBus::Protocol::DeviceInfo device;
    if (!SoftBus::Protocol::readFromText(deviceJsonText(args).toStdString(), device)) {
        context.result().insert(kResult, false);
        writeLog(QStringLiteral("deviceInfo loadQString error"), tag(method));
        return;
    }
    KCrossAccountTransferMgr* manager = managerOrLog(method);
    if (!manager) {
        context.result().insert(kResult, false);
        return;
    }
    CrossAccountTransFileData message;
    message.cmd = word;
    message.taskId = taskId;
    message.data.reason = reason;
    if (word == MsgWord::AgreeTransFile) {
        // The device may send its file only once it heard the agreement; when it did not, the
        // page says so instead of waiting for a file that cannot come.
        QPointer<KCrossAccountJsHandle> self(this);
        manager->sendMsg(device, toJson(message), [self, taskId, device](bool delivered) {
            onAgreeDelivered(self, taskId, device, delivered);
        });
    } else {
        manager->sendMsg(device, toJson(message));
        if (!mayGoOn)
            manager->noteTaskEnded(taskId, device);
    }
    if (isReject) {
        // A receiver that could not fetch the file may retry: the sender's later withdrawal
        // must still reach its card.
        if (!mayGoOn)
            Q_EMIT sigSetIgnoreTaskId(taskId);
        writeLog(QStringLiteral("taskId:%1 reason:%2").arg(taskId, QString::number(reason)),
            tag(method));
        return;
    }
    writeLog(QStringLiteral("taskId:%1").arg(taskId), tag(method));
}

void KCrossAccountJsHandle::onAgreeDelivered(const QPointer<KCrossAccountJsHandle>& self,
    const QString& taskId, const SoftBus::Protocol::DeviceInfo& device, bool delivered)
{
    writeLog(QStringLiteral("taskId:%1 deviceId:%2 delivered:%3")
                 .arg(taskId, device.identify_info.device_id, QString::number(delivered ? 1 : 0)),
        tag("receiveTask"));
    if (delivered) {
        if (KCrossAccountTransferMgr* manager = KCrossAccountTransferMgr::instance())
            manager->noteTaskAgreed(taskId, device);
        return;
    }
    if (!self)
        return;
    CrossAccountTransFileData status;
    status.taskType = AgreeUndeliveredTaskType;
    status.taskId = taskId;
    self->raiseEvent(
        QStringLiteral("event.crossaccount.update.taskStatus"), toTaskStatusJson(status, device));
}
