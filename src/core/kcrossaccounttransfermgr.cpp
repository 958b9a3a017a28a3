/*
 * Carries file transfers between devices over the soft bus, for both the sending and the receiving
 * side. An outgoing request is pinged first, goes on from onPingReply to the DeviceInfo overload,
 * and leaves through sendMsg with the other messages. Incoming messages arrive in
 * onTaskStatusChange, pass m_peerCheck, and go to the search panel that owns the task or, within
 * m_requestLimit, to the one receive bubble. Both directions share m_peerCheck, so a peer has to
 * be noted before its message is sent. Construction brings up resources, translation and the
 * notice connection; destruction closes the windows before withdrawing the first two.
 */
#include "core/kcrossaccounttransfermgr.h"

#include "core/modulepaths.h"
#include "core/writelog.h"
#include "panels/kreceivemsgwidget.h"
#include "panels/ksearchdevicewidget.h"
#include "softbus/business/guardedcallback.h"
#include "softbus/business/kcommunicatorproxy.h"
#include "softbus/protocol/jsonfields.h"
#include "softbus/protocol/requestrecords.h"
#include "zavlite/jsonhelper.h"
#include "zavlite/kcloudsvrproxy.h"
#include "zavlite/kcoreapplication.h"
#include "zavlite/kresourceloader.h"
#include "zavlite/kskin.h"
#include "zavlite/ktranslator.h"

#include <QApplication>
#include <QPointer>

#include <memory>

namespace {

using namespace CrossAccountTransFile::Protocol;
using SoftBus::Business::KCommunicatorProxy;
using SoftBus::Export::CobLifeState;
using SoftBus::Protocol::DeviceInfo;

// Set by the constructor and cleared as the destructor starts, so it is null outside the manager's
// life. One manager at a time is assumed: a second would take the slot over.
KCrossAccountTransferMgr* g_instance = nullptr;

// How long the soft-bus service may take to ping a device; the manager keeps no timer itself.
constexpr int kPingTimeoutMs = 3000;

// Loading and unloading name these files with the same directory each time: an empty one for the
// shared file, iconResourceDir() for the icons.
const QString kSharedResourceFile = QStringLiteral("meridian_shared_res.rcc");
const QString kIconResourceFile = QStringLiteral("icons.data");
const QString kTranslationName = QStringLiteral("vandrelxfer");

// The folder name is appended without a separator, so muiDirPath() has to end in one.
QString iconResourceDir()
{
    return muiDirPath() + QLatin1String("default");
}

// Null when there is no application object or it is not a KCoreApplication; both callers then skip
// the translation step.
KTranslator* hostTranslator()
{
    auto* app = qobject_cast<KCoreApplication*>(QCoreApplication::instance());
    return app ? app->translator() : nullptr;
}

// A device text that does not read still gives a device: its defaults, or the members read
// before the failure.
DeviceInfo readDevice(const QString& deviceJson)
{
    DeviceInfo device;
    SoftBus::Protocol::readFromText(deviceJson.toStdString(), device);
    return device;
}

// Sets just the command word and the task; each caller adds the data its command needs, and
// whatever it leaves out goes out with its default.
CrossAccountTransFileData transferMessage(const QLatin1String& cmd, const QString& taskId)
{
    CrossAccountTransFileData record;
    record.cmd = cmd;
    record.taskId = taskId;
    return record;
}

// A call that is not placed may be told so both by its callback and by its result: whoever
// waits hears it once.
KCrossAccountTransferMgr::DeliveredCallback onceOnly(
    KCrossAccountTransferMgr::DeliveredCallback tell)
{
    // An empty callback stays empty: wrapped, it would pass the callers' "if (delivered)" tests
    // and then call nothing.
    if (!tell)
        return tell;
    // The flag lives on the heap because std::function is copied: the copy in the pending request
    // and the one the caller keeps must see the same flag.
    auto told = std::make_shared<bool>(false);
    return [tell, told](bool reached) {
        if (*told)
            return;
        *told = true;
        // The flag is already set here, so a callback that leads back into this wrapper is not run
        // a second time.
        tell(reached);
    };
}

} // namespace

KCrossAccountTransferMgr::KCrossAccountTransferMgr(QObject* parent)
    : QObject(parent)
{
    // Set before init(), so that code reached from there can already use instance().
    g_instance = this;
    init();
}

KCrossAccountTransferMgr::~KCrossAccountTransferMgr()
{
    // Cleared first, so that a window asking for the manager while it is being deleted gets null
    // instead of a half-destroyed object.
    g_instance = nullptr;
    closeWindows();
    // Unloading goes through m_skin, which is still alive here: as a child object it is deleted
    // later, by the QObject destructor.
    unloadResources();
    uninstallTranslation();
}

KCrossAccountTransferMgr* KCrossAccountTransferMgr::instance()
{
    return g_instance;
}

QJsonObject KCrossAccountTransferMgr::deviceSupportVersion() const
{
    return JsonHelper::convertStringToQJson(m_config.deviceSupportVersion);
}

// No receiver is passed, so the caller learns nothing beyond startTask's return value: above zero
// counts as success.
bool KCrossAccountTransferMgr::insertMsg(const CrossAccountTransFile::TransferRecord& record)
{
    const QVariantMap params { { QStringLiteral("msg"), QVariant::fromValue(record) } };
    return m_store.startTask(KStorageWorker::InsertMsg, params, nullptr, QString()) > 0;
}

// Returns startTask's number unchanged, where insertMsg turns it into a bool; the answer is meant
// for the named method of the receiver.
int KCrossAccountTransferMgr::selectMsgs(
    const QString& condition, QObject* receiver, const QString& method)
{
    const QVariantMap params { { QStringLiteral("condition"), condition } };
    return m_store.startTask(KStorageWorker::selectMsgs, params, receiver, method);
}

void KCrossAccountTransferMgr::init()
{
    // Queued connections copy their arguments through the meta-type system, which finds a type by
    // the name in the signature. The qualified name therefore has to be known before a DeviceInfo
    // is first queued.
    qRegisterMetaType<DeviceInfo>("SoftBus::Protocol::DeviceInfo");
    loadResources();
    installTranslation();
    // Started before task messages are connected, since admitRequest reads the elapsed time for
    // each incoming request.
    m_clock.start();
    m_notice.init();
    connect(&m_notice, &KSoftBusNotice::sigTaskStatusChange, this,
        &KCrossAccountTransferMgr::onTaskStatusChange);
    if (KCloudSvrProxy* proxy = KCoreApplication::currentCloudSvrProxy()) {
        connect(proxy, &KCloudSvrProxy::loginStatusChanged, this,
            &KCrossAccountTransferMgr::onLoginStatusChanged);
        // Without a login the structure keeps its defaults, and so does m_userId; later changes
        // arrive through onLoginStatusChanged.
        KCloudUserInfo user;
        if (proxy->isLogined())
            proxy->getUserInfo(user);
        m_userId = user.userId;
    }
    followServiceConnection();
    waitForTesConfig();
}

// The host unloads the module right after DeleteManagerImpl: a window of the module still alive
// then, or one whose deferred deletion is still queued, would crash the host at its next event.
void KCrossAccountTransferMgr::closeWindows()
{
    m_panels.clear();
    // This list, not m_panels, is the one to delete from: it still holds panels that were closed
    // and await their deferred deletion. The loop runs over a copy, with both members already
    // empty, so nothing a deletion triggers can disturb it.
    const QList<QPointer<KSearchDeviceWidget>> panels = m_livePanels;
    m_livePanels.clear();
    // A direct delete also discards the events still posted to the panel, a deferred deletion
    // among them. A panel already gone reads as null, and deleting null does nothing.
    for (const QPointer<KSearchDeviceWidget>& panel : panels)
        delete panel.data();
    delete m_bubble.data();
}

bool KCrossAccountTransferMgr::requestTransFileToNearfieldDevice(const QString& deviceJson,
    const QString& taskId, const QString& fileName, qint64 fileSize, DeliveredCallback delivered)
{
    // The request goes only to the device the user picked, whatever the ping answers.
    const DeviceInfo asked = readDevice(deviceJson);
    // Wrapped before it is copied into the request, so that the reply path and the failure branch
    // below share one flag.
    delivered = onceOnly(std::move(delivered));
    // Held by value, because the answer can come long after this call has returned and its
    // arguments are gone.
    const PendingRequest request { asked.identify_info.device_id, taskId, fileName, fileSize,
        delivered };
    // Noted before the ping is placed, so the entry exists even if the answer arrives before the
    // call returns.
    noteWaiting(asked, taskId);
    const CobLifeState placed
        = KCommunicatorProxy::instance()->pingNearFieldDevice({ asked }, kPingTimeoutMs,
            SoftBus::Business::guardedReply<int, SoftBus::Protocol::PingNearFieldResult>(this,
                [request](KCrossAccountTransferMgr* self, int errorCode,
                    const SoftBus::Protocol::PingNearFieldResult& result) {
                    self->onPingReply(errorCode, result, request);
                }));
    // A ping that was never placed has no answer to wait for: the page hears it at once.
    if (placed != CobLifeState::Alive && delivered)
        delivered(false);
    // True means that the ping was placed, not that the request was sent; that outcome comes
    // through the callback.
    return placed == CobLifeState::Alive;
}

// Second half of the text overload: either passes the request on to the DeviceInfo overload or
// tells the waiting caller false.
void KCrossAccountTransferMgr::onPingReply(int errorCode,
    const SoftBus::Protocol::PingNearFieldResult& result, const PendingRequest& request)
{
    static const QString function = QStringLiteral(
        "KCrossAccountTransferMgr::requestTransFileToNearfieldDevice::onPingReply");
    writeLog(QStringLiteral("errorCode:%1").arg(errorCode), function);
    const auto notSent = [&request] {
        if (request.delivered)
            request.delivered(false);
    };
    // A success code alone is not enough: an answer without a device or without a port also ends
    // the request, and keeps the first() calls below off empty lists.
    if (errorCode != SoftBus::Error::Success || result.devices.isEmpty()
        || result.ports.isEmpty()) {
        notSent();
        return;
    }
    // The request goes to the device as the service answered it; its first port is only logged.
    const DeviceInfo& device = result.devices.first();
    // Just the first answered device is compared. If "dev-A" was asked and the answer lists
    // "dev-B" and then "dev-A", nothing is sent.
    if (device.identify_info.device_id != request.askedDeviceId) {
        writeLog(QStringLiteral("taskId:%1 the ping answered for another device, nothing sent")
                     .arg(request.taskId),
            function);
        notSent();
        return;
    }
    writeLog(QStringLiteral("ip:%1,port:%2,deviceId:%3")
                 .arg(device.net_info.ip, QString::number(result.ports.first()),
                     device.identify_info.device_id),
        function);
    // A DeviceInfo argument selects the overload that sends, so no second ping follows. The
    // callback moves on with the request and is answered by sendMsg.
    requestTransFileToNearfieldDevice(
        device, request.taskId, request.fileName, request.fileSize, request.delivered);
}

bool KCrossAccountTransferMgr::requestTransFileToNearfieldDevice(const DeviceInfo& device,
    const QString& taskId, const QString& fileName, qint64 fileSize, DeliveredCallback delivered)
{
    writeLog(QStringLiteral("taskId:%1,fileName:%2").arg(taskId, fileName),
        QStringLiteral("KCrossAccountTransferMgr::requestTransFileToNearfieldDevice"));
    CrossAccountTransFileData record = transferMessage(MsgWord::RequestTransFile, taskId);
    record.data.fname = fileName;
    record.data.fsize = fileSize;
    // Recorded before sending, so that even a quick reply finds its task.
    // sendTransFileToNearfieldDevice later asks for this same pair of task and device before it
    // lets the file go.
    m_peerCheck.noteRequestSent(taskId, device.identify_info.device_id);
    // A request that came through the ping is noted a second time here, now with the device
    // details from the ping's answer.
    noteWaiting(device, taskId);
    sendMsg(device, toJson(record), std::move(delivered));
    // True on every path: a failed delivery is reported through the callback alone.
    return true;
}

bool KCrossAccountTransferMgr::sendTransFileToNearfieldDevice(
    const QString& deviceJson, const QString& taskId, const QString& fileInfoJson)
{
    const DeviceInfo device = readDevice(deviceJson);
    // The file's share goes only to the device the request went to, whatever the page names.
    if (!m_peerCheck.isSentTo(taskId, device.identify_info.device_id)) {
        writeLog(QStringLiteral("taskId:%1 deviceId:%2 the request did not go to this device, "
                                "nothing sent")
                     .arg(taskId, device.identify_info.device_id),
            QStringLiteral("KCrossAccountTransferMgr::sendTransFileToNearfieldDevice"));
        return false;
    }
    CrossAccountTransFileData record = transferMessage(MsgWord::SendTransFile, taskId);
    TransFileInfo info;
    // Read into a separate object, so that a text failing halfway leaves no partial data in the
    // message; it then goes out with default data.
    if (fromJson(fileInfoJson.toUtf8(), info))
        record.data = info;
    sendMsg(device, toJson(record));
    return true;
}

bool KCrossAccountTransferMgr::cancelTransFileToNearfieldDevice(
    const QString& deviceJson, const QString& taskId, const QString& reason)
{
    // Done before sending and whatever becomes of the message: once the user side cancels, the
    // task no longer waits for an answer.
    noteNotWaiting(taskId);
    CrossAccountTransFileData record = transferMessage(MsgWord::CancelTransFile, taskId);
    // A reason that isCancelReason does not know is left out, and the cancel itself is still sent.
    if (isCancelReason(reason))
        record.data.cancelReason = reason;
    sendMsg(readDevice(deviceJson), toJson(record));
    return true;
}

void KCrossAccountTransferMgr::sendMsg(
    const DeviceInfo& device, const QString& content, DeliveredCallback delivered)
{
    // Used for the log line alone; the target handed to the service is the whole device. 0 stands
    // for a device without ports.
    const int port = device.net_info.ports.isEmpty() ? 0 : device.net_info.ports.first();
    // The content is read back just to log its command and task. What is sent is the original
    // text, whether or not this read succeeds.
    CrossAccountTransFileData message;
    fromJson(content.toUtf8(), message);
    writeLog(QStringLiteral("deviceId:%1,deviceName:%2,ip:%3,port:%4,cmd:%5,taskId:%6")
                 .arg(device.identify_info.device_id, device.identify_info.device_name,
                     device.net_info.ip, QString::number(port), message.cmd, message.taskId),
        QStringLiteral("KCrossAccountTransferMgr::sendMsg"));

    SoftBus::Protocol::SendMsgRequest request;
    request.targets = { device };
    request.body.action = KSoftBusNotice::Ability;
    request.body.version = KSoftBusNotice::AbilityVersion;
    request.body.content = content;
    request.routeType = 1;
    request.fileTransferEncrypt = true;
    request.sendMode = 2;
    // The answer may come on any thread; whoever waits for it hears it on the manager's, once:
    // a call that is not placed may be told so both by its callback and by its result.
    QPointer<KCrossAccountTransferMgr> guard(this);
    auto told = std::make_shared<bool>(false);
    // Has its own flag, because callers such as sendTransFileToNearfieldDevice pass no callback
    // and others may pass one that onceOnly did not wrap.
    const DeliveredCallback tellOnce = [delivered, told](bool reached) {
        if (!delivered || *told)
            return;
        *told = true;
        delivered(reached);
    };
    const CobLifeState placed = KCommunicatorProxy::instance()->sendMsg(
        request, [tellOnce, guard](int errorCode, const SoftBus::Protocol::AckMsg& ack) {
            writeLog(QStringLiteral("sendMsg result errorCode:%1 ack:%2")
                         .arg(QString::number(errorCode),
                             QString::fromStdString(SoftBus::Protocol::writeToText(ack))),
                QStringLiteral("KCrossAccountTransferMgr::sendMsg::") + QLatin1String(__func__));
            // All three must hold: an error-free call with status code 0 still counts as not
            // reached when the device is listed as invalid.
            const bool reached = errorCode == SoftBus::Error::Success && ack.status_info.code == 0
                && ack.invalid_devices.isEmpty();
            // Once the manager is gone the answer is logged and nobody is told.
            if (guard) {
                // Runs at once when the answer came on the manager's thread, and is queued to that
                // thread otherwise.
                QMetaObject::invokeMethod(
                    guard.data(), [tellOnce, reached] { tellOnce(reached); }, Qt::AutoConnection);
            }
        });
    if (placed != CobLifeState::Alive)
        tellOnce(false);
}

void KCrossAccountTransferMgr::showSearchDevicePanel(
    QString source, QString fileId, QString fileName, QString fileSize)
{
    // A copy from before the new panel exists: it serves the search for an open panel of the same
    // file, and below the count of panels over the same host.
    const QList<QPointer<KSearchDeviceWidget>> panels = m_panels;
    for (const QPointer<KSearchDeviceWidget>& panel : panels) {
        if (panel && panel->fileId() == fileId) {
            panel->showOnTop();
            return;
        }
    }
    // It stays above the window that asked for it and opens over it.
    QWidget* host = hostWindow();
    // The host window was read before this, as a panel once shown can itself become the active
    // window. The panel has no parent, so its end comes from its own closing or from closeWindows.
    auto* panel = new KSearchDeviceWidget(nullptr);
    // These signatures are matched as text at run time: renaming the signal, the slot or the class
    // without changing them breaks the connection with no compile error.
    connect(panel, SIGNAL(sigCloseSearchDevice(const KSearchDeviceWidget*)), this,
        SLOT(onCloseSearchDevice(const KSearchDeviceWidget*)));
    trackPanel(panel);
    panel->initPanel({ { QStringLiteral("source"), source }, { QStringLiteral("fileId"), fileId },
        { QStringLiteral("fileName"), fileName }, { QStringLiteral("fileSize"), fileSize } });
    panel->setHostWindow(host);
    // Counts the panels already open over this host: with two of them the new one is placed with
    // 2, the first with 0. Panels without a host count among themselves.
    int over = 0;
    for (const QPointer<KSearchDeviceWidget>& other : panels) {
        if (other && other->hostWindow() == host)
            ++over;
    }
    panel->placeOverHost(over);
    panel->showOnTop();
    m_panels.append(panel);
}

// The close event is not the only way out: Escape and the dialog's accept and reject end in
// done(), which hides the panel and deletes it later without a close event, and any code may
// delete a panel. Each of them takes the panel off the list.
void KCrossAccountTransferMgr::trackPanel(KSearchDeviceWidget* panel)
{
    QPointer<KSearchDeviceWidget> guard(panel);
    m_livePanels.append(guard);
    // Takes the panel off m_panels alone. It stays in m_livePanels until it is destroyed, so that
    // closeWindows can still delete it.
    connect(panel, &QDialog::finished, this, [this, guard] {
        if (guard)
            onCloseSearchDevice(guard.data());
    });
    // The guard turns null only after destroyed(), once the object is gone: the entry leaves
    // on the loop's next turn, and until then every reader passes over it.
    connect(panel, &QObject::destroyed, this, &KCrossAccountTransferMgr::dropGonePanels,
        Qt::QueuedConnection);
}

void KCrossAccountTransferMgr::dropGonePanels()
{
    // A null QPointer equals every entry whose object is gone, so one call clears them all and a
    // further queued call finds nothing to do.
    m_panels.removeAll(QPointer<KSearchDeviceWidget>());
    m_livePanels.removeAll(QPointer<KSearchDeviceWidget>());
}

// The host's window the user works in; one of the module's own windows stands for the window it
// belongs to.
QWidget* KCrossAccountTransferMgr::hostWindow()
{
    QWidget* active = QApplication::activeWindow();
    // A panel opened from another panel thus shares its host instead of stacking on the panel. Any
    // other KWebPanel gives null, as does having no active window.
    if (auto* panel = qobject_cast<KSearchDeviceWidget*>(active))
        return panel->hostWindow();
    return qobject_cast<KWebPanel*>(active) ? nullptr : active;
}

QList<KSearchDeviceWidget*> KCrossAccountTransferMgr::searchPanels() const
{
    QList<KSearchDeviceWidget*> panels;
    for (const QPointer<KSearchDeviceWidget>& panel : m_panels) {
        if (panel)
            panels.append(panel.data());
    }
    return panels;
}

// Null until the first message is routed to the bubble, and again once that widget is deleted.
KReceiveMsgWidget* KCrossAccountTransferMgr::bubble() const
{
    return m_bubble.data();
}

// Compares addresses without touching the object and deletes nothing. One closing may be reported
// by both sigCloseSearchDevice and finished; the second report finds no entry.
void KCrossAccountTransferMgr::onCloseSearchDevice(const KSearchDeviceWidget* obj)
{
    for (int i = 0; i < m_panels.size(); ++i) {
        if (m_panels.at(i).data() == obj) {
            m_panels.removeAt(i);
            return;
        }
    }
}

void KCrossAccountTransferMgr::onTaskStatusChange(
    CrossAccountTransFileData transInfo, DeviceInfo deviceInfo)
{
    writeLog(
        QStringLiteral("userId:%1 deviceId:%2 deviceName:%3 clientType:%4 osType:%5 "
                       "msgType:%6 taskId:%7")
            .arg(deviceInfo.identify_info.user_id, deviceInfo.identify_info.device_id,
                deviceInfo.identify_info.device_name, deviceInfo.client_info.type,
                deviceInfo.os_info.type, QString::number(transInfo.taskType), transInfo.taskId),
        QStringLiteral("KCrossAccountTransferMgr::onTaskStatusChange"));
    // Stands before any routing or bookkeeping, so a message that fails the peer check changes no
    // panel, bubble or request count.
    if (!m_peerCheck.admit(transInfo.taskType, transInfo.taskId, deviceInfo.identify_info.device_id,
            transInfo.data.reason)) {
        writeLog(QStringLiteral("taskId:%1 deviceId:%2 msgType:%3 is not from the task's peer, "
                                "dropped")
                     .arg(transInfo.taskId, deviceInfo.identify_info.device_id,
                         QString::number(transInfo.taskType)),
            QStringLiteral("KCrossAccountTransferMgr::onTaskStatusChange"));
        return;
    }
    // The message type tells the role of this device: answers to its own requests go to a panel,
    // messages from a sending device go to the bubble.
    switch (transInfo.taskType) {
    case MsgType::AgreeTransFile:
    case MsgType::RejectTransFile:
    case MsgType::FinishTransFile:
        // Noted before the panel is looked up, so the reply counts even when its panel has been
        // closed.
        noteReplyToOwnRequest(transInfo);
        routeToPanel(transInfo, deviceInfo);
        return;
    case MsgType::RequestTransFile:
    case MsgType::SendTransFile:
    case MsgType::CancelTransFile:
        routeToBubble(transInfo, deviceInfo);
        return;
    default:
        return;
    }
}

void KCrossAccountTransferMgr::routeToPanel(
    const CrossAccountTransFileData& transInfo, const DeviceInfo& deviceInfo)
{
    // Loops over a copy, because updating a panel may close it and so change m_panels. Without a
    // panel for the task the message ends here.
    const QList<QPointer<KSearchDeviceWidget>> panels = m_panels;
    for (const QPointer<KSearchDeviceWidget>& panel : panels) {
        if (panel && panel->hasTaskId(transInfo.taskId)) {
            panel->updateTaskStatus(transInfo, deviceInfo);
            return;
        }
    }
}

bool KCrossAccountTransferMgr::admitRequest(
    const CrossAccountTransFileData& transInfo, const DeviceInfo& deviceInfo)
{
    const QString& deviceId = deviceInfo.identify_info.device_id;
    if (transInfo.taskType != MsgType::RequestTransFile) {
        // The file or a cancel ends the request's waiting, so its place in the device's quota is
        // freed and the message itself passes.
        m_requestLimit.end(deviceId, transInfo.taskId);
        return true;
    }
    // A request lives on the bubble for its answer and then for its file.
    const int receiveSeconds
        = m_config.receiveFileTimeoutSecond > 0 ? m_config.receiveFileTimeoutSecond : 60;
    // Set on each request, so a changed configuration takes effect with the next one. A timeout of
    // 30 s gives 2 * 30 * 1000 = 60000 ms; an unset or negative one falls back to 60 s and gives
    // 120000 ms. Widening to qint64 first keeps the product from overflowing an int.
    m_requestLimit.setLifeMs(2 * qint64(receiveSeconds) * 1000);
    if (m_requestLimit.admit(deviceId, transInfo.taskId, m_clock.elapsed()))
        return true;
    writeLog(QStringLiteral("taskId:%1 deviceId:%2 the device has too many requests, refused busy")
                 .arg(transInfo.taskId, deviceId),
        QStringLiteral("KCrossAccountTransferMgr::routeToBubble"));
    // The sender gets an explicit rejection instead of waiting for an answer, and the false result
    // keeps the request off the bubble.
    CrossAccountTransFileData refusal = transferMessage(MsgWord::RejectTransFile, transInfo.taskId);
    refusal.data.reason = RejectReason::Busy;
    sendMsg(deviceInfo, toJson(refusal));
    return false;
}

void KCrossAccountTransferMgr::routeToBubble(
    const CrossAccountTransFileData& transInfo, const DeviceInfo& deviceInfo)
{
    if (!admitRequest(transInfo, deviceInfo))
        return;
    // Comes after admission, so a request refused as busy is not noted as incoming.
    noteIncoming(transInfo, deviceInfo);
    // Created at the first admitted message and shared by all later ones; if the widget has been
    // deleted, the pointer is null and a new one is made. It has no parent, so closeWindows
    // deletes it.
    if (!m_bubble) {
        m_bubble = new KReceiveMsgWidget(nullptr);
        m_bubble->initBubble();
    }
    m_bubble->addTask(transInfo, deviceInfo);
}

// Makes the agreed device known to the peer check, which judges the later messages of the task in
// onTaskStatusChange.
void KCrossAccountTransferMgr::noteTaskAgreed(const QString& taskId, const DeviceInfo& device)
{
    m_peerCheck.noteAgreed(taskId, device.identify_info.device_id);
}

// Frees the device's place for a new request and forgets the incoming task; the peer check keeps
// its record.
void KCrossAccountTransferMgr::noteTaskEnded(const QString& taskId, const DeviceInfo& device)
{
    m_requestLimit.end(device.identify_info.device_id, taskId);
    m_incoming.remove(taskId);
}

// For tasks closed together, where no device is at hand: endTask frees the place by the task id
// alone.
void KCrossAccountTransferMgr::noteTasksClosed(const QStringList& taskIds)
{
    for (const QString& taskId : taskIds) {
        m_requestLimit.endTask(taskId);
        m_incoming.remove(taskId);
    }
}

void KCrossAccountTransferMgr::loadResources()
{
    m_skin = new KSkin(this);
    if (KResourceLoader* loader = m_skin->resourceLoader()) {
        loader->load(kSharedResourceFile, QString());
        loader->load(kIconResourceFile, iconResourceDir());
    }
}

void KCrossAccountTransferMgr::unloadResources()
{
    if (!m_skin)
        return;
    // Must mirror loadResources: each file is unloaded with the directory it was loaded with.
    if (KResourceLoader* loader = m_skin->resourceLoader()) {
        loader->unload(kSharedResourceFile, QString());
        loader->unload(kIconResourceFile, iconResourceDir());
    }
}

void KCrossAccountTransferMgr::installTranslation()
{
    if (KTranslator* translator = hostTranslator())
        translator->installTranslation(muiDirPath(), { kTranslationName });
}

void KCrossAccountTransferMgr::uninstallTranslation()
{
    // The translator is looked up again rather than kept, so an application object already gone at
    // teardown just skips the step. Removal goes by directory, without the translation's name.
    if (KTranslator* translator = hostTranslator())
        translator->uninstallTranslation(muiDirPath());
}
