// The manager's part in the user's session: this computer's requests that still wait on another
// computer, their withdrawal, and the windows of a user who signs out.

#include "core/kcrossaccounttransfermgr.h"

#include "core/writelog.h"
#include "panels/kreceivemsgwidget.h"
#include "panels/ksearchdevicewidget.h"
#include "softbus/protocol/jsonfields.h"
#include "zavlite/jsonhelper.h"
#include "zavlite/kcloudsvrproxy.h"
#include "zavlite/kcoreapplication.h"

#include <QJsonObject>
#include <QMetaObject>

#include <memory>
#include <utility>

using namespace CrossAccountTransFile::Protocol;
using SoftBus::Protocol::DeviceInfo;

namespace {

const QString kSessionTag = QStringLiteral("KCrossAccountTransferMgr::session");
// The withdrawal with its reason in the data.
QString cancelContent(const QString& taskId, const QString& reason)
{
    CrossAccountTransFileData record;
    record.cmd = MsgWord::CancelTransFile;
    record.taskId = taskId;
    if (isCancelReason(reason))
        record.data.cancelReason = reason;
    return toJson(record);
}

} // namespace

void KCrossAccountTransferMgr::noteWaiting(const DeviceInfo& device, const QString& taskId)
{
    if (taskId.isEmpty())
        return;
    if (!m_waiting.contains(taskId))
        m_waitingOrder.append(taskId);
    m_waiting.insert(taskId, device);
    while (m_waitingOrder.size() > MaxWaitingTransfers)
        m_waiting.remove(m_waitingOrder.takeFirst());
}

void KCrossAccountTransferMgr::noteNotWaiting(const QString& taskId)
{
    if (m_waiting.remove(taskId) > 0)
        m_waitingOrder.removeOne(taskId);
}

void KCrossAccountTransferMgr::noteReplyToOwnRequest(const CrossAccountTransFileData& transInfo)
{
    // A receiver that could not fetch the share may still retry and finish.
    const bool ends = transInfo.taskType == MsgType::FinishTransFile
        || (transInfo.taskType == MsgType::RejectTransFile
            && transInfo.data.reason != RejectReason::FetchFailed);
    if (ends)
        noteNotWaiting(transInfo.taskId);
}

QStringList KCrossAccountTransferMgr::waitingTransfers() const
{
    QStringList names;
    for (const QString& taskId : m_waitingOrder)
        names.append(m_waiting.value(taskId).identify_info.device_name);
    return names;
}

int KCrossAccountTransferMgr::withdrawTransfers(const QString& reason)
{
    const QStringList taskIds = m_waitingOrder;
    // A user who signs out also leaves the requests addressed to them: their senders hear it
    // before the service signs out and can no longer speak for this user.
    const QHash<QString, DeviceInfo> incoming = reason == CancelReason::SignedOut
        ? std::exchange(m_incoming, {})
        : QHash<QString, DeviceInfo>();
    const int total = int(taskIds.size() + incoming.size());
    auto remaining = std::make_shared<int>(total);
    QPointer<KCrossAccountTransferMgr> guard(this);
    const DeliveredCallback answered = [guard, remaining](bool) {
        if (--*remaining == 0 && guard)
            Q_EMIT guard->transfersWithdrawn();
    };
    for (const QString& taskId : taskIds) {
        const DeviceInfo device = m_waiting.value(taskId);
        noteNotWaiting(taskId);
        writeLog(QStringLiteral("taskId:%1 withdrawn, reason:%2").arg(taskId, reason), kSessionTag);
        sendMsg(device, cancelContent(taskId, reason), answered);
    }
    for (auto it = incoming.cbegin(); it != incoming.cend(); ++it)
        dismissIncoming(it.key(), it.value(), answered);
    if (total == 0) {
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT transfersWithdrawn(); }, Qt::QueuedConnection);
    }
    return total;
}

void KCrossAccountTransferMgr::endUserSession()
{
    withdrawTransfers(CancelReason::SignedOut);
    closeUserWindows();
}

void KCrossAccountTransferMgr::noteIncoming(
    const CrossAccountTransFileData& transInfo, const DeviceInfo& deviceInfo)
{
    if (transInfo.taskType == MsgType::CancelTransFile) {
        m_incoming.remove(transInfo.taskId);
        return;
    }
    if (transInfo.taskType != MsgType::RequestTransFile || transInfo.taskId.isEmpty())
        return;
    // Past the bound the table starts again: an unanswered sender then waits out its own time.
    if (m_incoming.size() >= MaxWaitingTransfers && !m_incoming.contains(transInfo.taskId))
        m_incoming.clear();
    m_incoming.insert(transInfo.taskId, deviceInfo);
}

// The sender would otherwise wait for an answer from a user who is gone.
void KCrossAccountTransferMgr::dismissIncoming(
    const QString& taskId, const DeviceInfo& device, const DeliveredCallback& answered)
{
    CrossAccountTransFileData refusal;
    refusal.cmd = MsgWord::RejectTransFile;
    refusal.taskId = taskId;
    refusal.data.reason = RejectReason::Dismissed;
    writeLog(QStringLiteral("taskId:%1 deviceId:%2 the user signed out, dismissed")
                 .arg(taskId, device.identify_info.device_id),
        kSessionTag);
    m_requestLimit.end(device.identify_info.device_id, taskId);
    sendMsg(device, toJson(refusal), answered);
}

// The windows of the user who is gone: a panel would offer to send as nobody, and the bubble
// would stand over the sign-in page with another user's requests. Closed without asking: the
// requests were withdrawn already.
void KCrossAccountTransferMgr::closeUserWindows()
{
    const QList<QPointer<KSearchDeviceWidget>> panels = m_panels;
    m_panels.clear();
    for (const QPointer<KSearchDeviceWidget>& panel : panels) {
        if (!panel)
            continue;
        panel->hide();
        panel->deleteLater();
    }
    if (m_bubble) {
        m_bubble->hide();
        m_bubble->deleteLater();
        m_bubble.clear();
    }
}

void KCrossAccountTransferMgr::followServiceConnection()
{
    KCloudSvrProxy* proxy = KCoreApplication::currentCloudSvrProxy();
    if (!proxy || proxy->metaObject()->indexOfSignal("connectedChanged(bool)") < 0)
        return;
    const QVariant connected = proxy->property("connected");
    m_serviceLive = !connected.isValid() || connected.toBool();
    connect(proxy, SIGNAL(connectedChanged(bool)), this, SLOT(onServiceConnectedChanged(bool)));
}

void KCrossAccountTransferMgr::onServiceConnectedChanged(bool connected)
{
    m_serviceLive = connected;
}

void KCrossAccountTransferMgr::onLoginStatusChanged()
{
    KCloudSvrProxy* proxy = KCoreApplication::currentCloudSvrProxy();
    if (!proxy) {
        writeLog(QStringLiteral("cloudService is null"),
            QStringLiteral("KCrossAccountTransferMgr::onLoginStatusChanged"));
        return;
    }
    if (proxy->isLogined()) {
        KCloudUserInfo user;
        proxy->getUserInfo(user);
        if (!m_userId.isEmpty() && user.userId != m_userId)
            endUserSession();
        m_userId = user.userId;
        return;
    }
    const QString event = QStringLiteral("event.userLogout");
    const QString payload = JsonHelper::convertQJsonToString(QJsonObject());
    const QList<QPointer<KSearchDeviceWidget>> panels = m_panels;
    for (const QPointer<KSearchDeviceWidget>& panel : panels) {
        if (panel)
            panel->sendPageEvent(event, payload);
    }
    if (m_bubble)
        m_bubble->sendPageEvent(event, payload);
    // The connection's first word, before it is announced as made: a service that restarted
    // knows nobody yet, and the host's sign-in follows.
    if (!m_serviceLive)
        return;
    endUserSession();
    m_userId.clear();
}
