#include "panels/ksearchdevicewidget.h"

#include "core/kcrossaccounttransfermgr.h"
#include "core/kplatform.h"
#include "core/modulepaths.h"
#include "core/writelog.h"
#include "jsbridge/kcrossaccountjsobj.h"
#include "panels/ksearchdeviceloaderrorwidget.h"
#include "panels/ksearchdeviceskeletonwidget.h"
#include "panels/ksearchdevicewebviewcontainer.h"
#include "softbus/business/kcommunicatorproxy.h"
#include "softbus/protocol/jsonfields.h"
#include "zavlite/jsonhelper.h"
#include "zavlite/kdb.h"
#include "zavlite/ui/kliteshadowborder.h"
#include "zavlite/ui/klitestyle.h"
#include "zavlite/webview/kxjsapieventhandler.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>

using CrossAccountTransFile::TransferRecord;
using CrossAccountTransFile::TransferRecordList;
using CrossAccountTransFile::Protocol::CrossAccountTransFileData;
using SoftBus::Export::CobLifeState;
using SoftBus::Protocol::DiscoverServiceInfoResult;

namespace {

namespace Event {
const QString DiscoverServiceStatus
    = QStringLiteral("event.crossaccount.update.discoverServiceStatus");
const QString OthersDeviceOffline = QStringLiteral("event.crossaccount.update.othersDeviceOffline");
const QString OthersDeviceInfo = QStringLiteral("event.crossaccount.update.othersDeviceInfo");
const QString TaskStatus = QStringLiteral("event.crossaccount.update.taskStatus");
} // namespace Event

// Discovery record operations and device states.
constexpr int kOperationFound = 0;
constexpr int kOperationSwitchedOn = 2;
constexpr int kOperationSwitchedOff = 3;
constexpr int kStateOffline = 0;
constexpr int kStateOnline = 1;

QJsonObject toQJson(const Json::Value& value)
{
    return QJsonDocument::fromJson(
        QByteArray::fromStdString(SoftBus::Protocol::JsonFields::writeCompact(value)))
        .object();
}

QJsonObject deviceObject(const SoftBus::Protocol::DeviceInfo& device)
{
    return toQJson(SoftBus::Protocol::JsonFields::toJsonValue(device));
}

// The history as the page wants it: newest first.
QJsonArray transferRecordArray(const TransferRecordList& records)
{
    QJsonArray array;
    for (auto it = records.crbegin(); it != records.crend(); ++it) {
        array.append(QJsonObject { { QStringLiteral("userId"), it->userId },
            { QStringLiteral("deviceId"), it->deviceId },
            { QStringLiteral("deviceName"), it->deviceName },
            { QStringLiteral("msgTime"), double(it->msgTime) },
            { QStringLiteral("msgType"), it->msgType },
            { QStringLiteral("extInfo"), it->extInfo } });
    }
    return array;
}

} // namespace

const QString KSearchDeviceWidget::DiscoveryKey = QStringLiteral("zor_softbus_service_discovery");

KSearchDeviceWidget::KSearchDeviceWidget(QWidget* parent)
    : QDialog(parent)
{
    qRegisterMetaType<const KSearchDeviceWidget*>("const KSearchDeviceWidget*");
}

KSearchDeviceWidget::~KSearchDeviceWidget() = default;

void KSearchDeviceWidget::initPanel(const QVariantMap& params)
{
    if (m_inited)
        return;
    m_fileId = params.value(QStringLiteral("fileId")).toString();
    buildWindow(params);
}

void KSearchDeviceWidget::buildWindow(const QVariantMap& params)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
    setFixedSize(KLiteStyle::dpiScaledSize(540, 550));
    setWindowTitle(tr("device transfer"));

    m_shadowBorder = new KLiteShadowBorder(this, this, false, 10, KLiteShadowBorder::NoOption);
    m_shadowBorder->setRadius(int(KLiteStyle::dpiScaled(4.0)));
    m_shadowBorder->setProperty("qtspyName", QStringLiteral("SearchDeviceWidgetShadowBorder"));

    m_container = new KSearchDeviceWebViewContainer(this);
    connect(m_container, &KxWebViewContainer::linkClicked, this,
        &KSearchDeviceWidget::onLinkClickedEvent);
    connect(m_container, &KxWebViewContainer::cefPopupWindow, this,
        &KSearchDeviceWidget::onLinkClickedEvent);
    connect(m_container, &KxWebViewContainer::browserCreated, this,
        &KSearchDeviceWidget::onBrowserCreated);

    m_jsObj = new KCrossAccountJsObj(m_container, this);
    m_jsObj->setInitData(params);

    m_container->createBrowser(sharePagePath(), 0, 0, false);
    m_container->setJavaScriptObject(QStringLiteral("clientAPI"), m_jsObj);
    m_container->setEnableDrag(true);
    m_container->disableScrollBar(true);
    m_container->setPopupPolicy(
        KxWebViewContainer::LinkClickedToSignal | KxWebViewContainer::PopupToSignal, m_container);
    m_container->setFocusPolicy(0);

    m_pageStack = new QStackedLayout(this);
    m_skeletonPage = new KSearchDeviceSkeletonWidget(this);
    m_loadErrorPage = new KSearchDeviceLoadErrorWidget(this);
    connect(m_loadErrorPage, &KSearchDeviceLoadErrorWidget::reloadBtnClicked, this,
        &KSearchDeviceWidget::onReloadBtnClicked);
    m_pageStack->addWidget(m_skeletonPage);
    m_pageStack->addWidget(m_loadErrorPage);
    m_pageStack->addWidget(m_container->getWebView());
    m_pageStack->setCurrentWidget(m_skeletonPage);

    m_inited = true;
}

void KSearchDeviceWidget::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    painter.fillRect(rect(), QColor(QStringLiteral("#FFFFFF")));
}

void KSearchDeviceWidget::showOnTop()
{
    showNormal();
    activateWindow();
    KPlatform::bringToFront(this);
}

void KSearchDeviceWidget::closeEvent(QCloseEvent* event)
{
    Q_EMIT sigCloseSearchDevice(this);
    QDialog::closeEvent(event);
}

void KSearchDeviceWidget::sendPageEvent(const QString& name, const QString& payload)
{
    if (!m_jsObj)
        return;
    if (KxJSApiEventHandler* events = m_jsObj->eventHandler())
        events->broadcastEventToCurrentWebview(name, payload);
}

void KSearchDeviceWidget::onBrowserCreated()
{
    if (!m_loadTimer) {
        m_loadTimer = new QTimer(this);
        m_loadTimer->setSingleShot(true);
        m_loadTimer->setInterval(LoadTimeoutMs);
        connect(m_loadTimer, &QTimer::timeout, this, &KSearchDeviceWidget::onLoadWebTimeout);
    }
    m_loadTimer->start();
}

void KSearchDeviceWidget::onLoadWebTimeout()
{
    if (m_pageStack && m_loadErrorPage)
        m_pageStack->setCurrentWidget(m_loadErrorPage);
}

void KSearchDeviceWidget::onWebLoadFinish()
{
    if (m_loadTimer)
        m_loadTimer->stop();
    if (m_pageStack && m_container)
        m_pageStack->setCurrentWidget(m_container->getWebView());
    listenDiscoverService();
}

void KSearchDeviceWidget::onReloadBtnClicked()
{
    if (m_container)
        m_container->refresh();
}

void KSearchDeviceWidget::listenDiscoverService()
{
    writeLog(QStringLiteral("begin"), QStringLiteral("KSearchDeviceWidget::listenDiscoverService"));
    QPointer<KSearchDeviceWidget> guard(this);
    SoftBus::Business::KCommunicatorProxy::instance()->listenDiscoverServiceSearch(
        DiscoveryKey.toStdString(), [guard](int code, const DiscoverServiceInfoResult& result) {
            Q_UNUSED(code)
            if (!guard)
                return CobLifeState::Dead;
            QMetaObject::invokeMethod(
                guard.data(),
                [guard, result] {
                    if (guard)
                        guard->handleDiscoveryResult(result);
                },
                Qt::AutoConnection);
            return CobLifeState::Alive;
        });
}

void KSearchDeviceWidget::handleDiscoveryResult(const DiscoverServiceInfoResult& result)
{
    switch (result.operation) {
    case kOperationSwitchedOn:
    case kOperationSwitchedOff:
        sendPageEvent(Event::DiscoverServiceStatus,
            JsonHelper::convertQJsonToString(
                { { QStringLiteral("switch"), result.operation == kOperationSwitchedOn } }));
        return;
    case kOperationFound:
        break;
    default:
        return;
    }
    if (result.id != m_searchId)
        return;
    const SoftBus::Protocol::DeviceInfo& device = result.device;
    writeLog(QStringLiteral("deviceId:%1, deviceName:%2, clientType:%3 osType:%4 serviceName:%5, "
                            "serviceIp:%6, servicePort:%7, state:%8")
                 .arg(device.identify_info.device_id, device.identify_info.device_name,
                     device.client_info.type, device.os_info.type, result.name, result.ip,
                     QString::number(result.port), QString::number(result.state)),
        QStringLiteral("KSearchDeviceWidget::listenDiscoverService::operator()"));
    if (result.state == kStateOffline)
        sendPageEvent(Event::OthersDeviceOffline,
            QString::fromStdString(SoftBus::Protocol::writeToText(result)));
    else if (result.state == kStateOnline)
        queryHistory(result);
}

void KSearchDeviceWidget::queryHistory(const DiscoverServiceInfoResult& result)
{
    KCrossAccountTransferMgr* manager = KCrossAccountTransferMgr::instance();
    if (!manager)
        return;
    // The device id enters the condition only in its escaped form, as one quoted value.
    const QString condition
        = QStringLiteral("device_id = '%1' ORDER BY msg_time DESC LIMIT 10")
              .arg(zavlite::KDB::toSafeLikeKeyword(result.device.identify_info.device_id));
    const int taskId = manager->selectMsgs(condition, this, QStringLiteral("onSelectMsgsResult"));
    if (taskId > 0)
        m_pendingDevices.insert(taskId, result);
}

void KSearchDeviceWidget::onSelectMsgsResult(int taskId, QVariantMap result)
{
    const auto it = m_pendingDevices.find(taskId);
    if (it == m_pendingDevices.end()) {
        writeLog(QStringLiteral("no found requestId:%1").arg(taskId),
            QStringLiteral("KSearchDeviceWidget::onSelectMsgsResult"));
        return;
    }
    const DiscoverServiceInfoResult record = it.value();
    m_pendingDevices.erase(it);
    const TransferRecordList messages
        = result.value(QStringLiteral("msgList")).value<TransferRecordList>();
    const QJsonObject device { { QStringLiteral("name"), record.name },
        { QStringLiteral("ip"), record.ip }, { QStringLiteral("port"), record.port },
        { QStringLiteral("device"), deviceObject(record.device) },
        { QStringLiteral("state"), record.state }, { QStringLiteral("id"), double(record.id) },
        { QStringLiteral("operation"), record.operation },
        { QStringLiteral("transferRecord"), transferRecordArray(messages) } };
    sendPageEvent(Event::OthersDeviceInfo, JsonHelper::convertQJsonToString(device));
}

void KSearchDeviceWidget::updateTaskStatus(
    const CrossAccountTransFileData& transInfo, const SoftBus::Protocol::DeviceInfo& deviceInfo)
{
    using namespace CrossAccountTransFile::Protocol;
    switch (transInfo.taskType) {
    case MsgType::AgreeTransFile:
    case MsgType::RejectTransFile:
    case MsgType::FinishTransFile:
    case MsgType::CancelTransFile:
        break;
    default:
        return;
    }
    sendPageEvent(Event::TaskStatus, toTaskStatusJson(transInfo, deviceInfo));
    if (transInfo.taskType != MsgType::FinishTransFile)
        return;
    KCrossAccountTransferMgr* manager = KCrossAccountTransferMgr::instance();
    if (!manager)
        return;
    TransferRecord record;
    record.userId = deviceInfo.identify_info.user_id;
    record.deviceId = deviceInfo.identify_info.device_id;
    record.deviceName = deviceInfo.identify_info.device_name;
    record.msgTime = QDateTime::currentMSecsSinceEpoch();
    record.msgType = TransferRecord::SentAndFinished;
    manager->insertMsg(record);
}

void KSearchDeviceWidget::onLinkClickedEvent(KxWebViewClickedContext context)
{
    const QUrl url = context.url;
    if (m_internalHosts.contains(url.host(QUrl::FullyDecoded)))
        QDesktopServices::openUrl(url);
}

void KSearchDeviceWidget::onSetInternalHosts(QSet<QString> hosts)
{
    m_internalHosts.unite(hosts);
}

void KSearchDeviceWidget::onSetSearchId(qulonglong searchId)
{
    m_searchId = searchId;
}

void KSearchDeviceWidget::onSetSearchDeviceTaskId(QString taskId, QString fileId)
{
    if (fileId == m_fileId)
        m_taskIds.append(taskId);
}
