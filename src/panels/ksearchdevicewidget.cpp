#include "panels/ksearchdevicewidget.h"

#include "core/kcrossaccounttransfermgr.h"
#include "core/kplatform.h"
#include "core/modulepaths.h"
#include "core/writelog.h"
#include "jsbridge/kcrossaccountjsobj.h"
#include "panels/ksearchdevicediscovery.h"
#include "panels/ksearchdeviceloaderrorwidget.h"
#include "panels/ksearchdeviceskeletonwidget.h"
#include "panels/ksearchdevicewebviewcontainer.h"
#include "softbus/business/kcommunicatorproxy.h"
#include "zavlite/ui/kliteshadowborder.h"
#include "zavlite/ui/klitestyle.h"
#include "zavlite/webview/kxjsapieventhandler.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>

using CrossAccountTransFile::TransferRecord;
using CrossAccountTransFile::TransferRecordList;
using CrossAccountTransFile::Protocol::CrossAccountTransFileData;
using SoftBus::Export::CobLifeState;
using SoftBus::Protocol::DiscoverServiceInfoResult;
using Discovery = KSearchDeviceDiscovery;

namespace {

const QString kTaskStatusEvent = QStringLiteral("event.crossaccount.update.taskStatus");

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

    m_pageStack = new QStackedLayout(this);
    m_skeletonPage = new KSearchDeviceSkeletonWidget(this);
    m_loadErrorPage = new KSearchDeviceLoadErrorWidget(this);
    connect(m_loadErrorPage, &KSearchDeviceLoadErrorWidget::reloadBtnClicked, this,
        &KSearchDeviceWidget::onReloadBtnClicked);
    m_pageStack->addWidget(m_skeletonPage);
    m_pageStack->addWidget(m_loadErrorPage);
    m_pageStack->setCurrentWidget(m_skeletonPage);

    m_initData = params;
    m_inited = true;
    // The web view, and the engine behind the first one of the process, take several times as
    // long to build as the skeleton: a panel on screen builds it once the skeleton has been
    // painted (paintEvent), one that is not shown on the loop's next turn.
    QTimer::singleShot(0, this, [this] {
        if (!isVisible())
            buildWebView();
    });
}

void KSearchDeviceWidget::buildWebView()
{
    if (m_webViewBuilt)
        return;
    m_webViewBuilt = true;
    m_container = new KSearchDeviceWebViewContainer(this);
    connect(m_container, &KxWebViewContainer::linkClicked, this,
        &KSearchDeviceWidget::onLinkClickedEvent);
    connect(m_container, &KxWebViewContainer::cefPopupWindow, this,
        &KSearchDeviceWidget::onLinkClickedEvent);
    connect(m_container, &KxWebViewContainer::browserCreated, this,
        &KSearchDeviceWidget::onBrowserCreated);

    m_jsObj = new KCrossAccountJsObj(m_container, this);
    m_jsObj->setInitData(m_initData);

    m_container->createBrowser(sharePagePath(), 0, 0, false);
    m_container->setJavaScriptObject(QStringLiteral("clientAPI"), m_jsObj);
    m_container->setEnableDrag(true);
    m_container->disableScrollBar(true);
    m_container->setPopupPolicy(
        KxWebViewContainer::LinkClickedToSignal | KxWebViewContainer::PopupToSignal, m_container);
    m_container->setFocusPolicy(0);
    // The page is laid out in design pixels, as the window is.
    m_container->setZoomFactor(KLiteStyle::scaleFactor());
    m_container->addAllowedHosts(m_internalHosts);

    if (m_pageStack)
        m_pageStack->addWidget(m_container->getWebView());
}

void KSearchDeviceWidget::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    painter.fillRect(rect(), QColor(QStringLiteral("#FFFFFF")));
    // Queued, so that this paint reaches the screen before the view is built.
    if (m_inited && !m_webViewBuilt)
        QTimer::singleShot(0, this, &KSearchDeviceWidget::buildWebView);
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
    const Discovery::Outcome outcome = Discovery::handle(result, m_searchId);
    if (!outcome.logLine.isEmpty())
        writeLog(outcome.logLine, Discovery::LogFunction);
    switch (outcome.step) {
    case Discovery::Step::RaiseEvent:
        sendPageEvent(outcome.eventName, outcome.payload);
        break;
    case Discovery::Step::QueryHistory:
        queryHistory(result, outcome.historyCondition);
        break;
    case Discovery::Step::None:
        break;
    }
}

void KSearchDeviceWidget::queryHistory(
    const DiscoverServiceInfoResult& result, const QString& condition)
{
    KCrossAccountTransferMgr* manager = KCrossAccountTransferMgr::instance();
    if (!manager)
        return;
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
    sendPageEvent(Discovery::OthersDeviceInfoEvent, Discovery::deviceInfoPayload(record, messages));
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
    sendPageEvent(kTaskStatusEvent, toTaskStatusJson(transInfo, deviceInfo));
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
    // Only web links leave for the system browser: a listed host under another scheme (file,
    // smb, a custom one) would start whatever program the desktop binds to that scheme.
    const QString scheme = url.scheme();
    const bool web = scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        || scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0;
    if (web && m_internalHosts.contains(url.host(QUrl::FullyDecoded)))
        QDesktopServices::openUrl(url);
}

void KSearchDeviceWidget::onSetInternalHosts(QSet<QString> hosts)
{
    m_internalHosts.unite(hosts);
    // The page may load from the hosts it links to; a view not built yet gets them all then.
    if (m_container)
        m_container->addAllowedHosts(hosts);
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
