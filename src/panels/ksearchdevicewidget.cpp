#include "panels/ksearchdevicewidget.h"

#include "core/kcrossaccounttransfermgr.h"
#include "core/kplatform.h"
#include "core/modulepaths.h"
#include "core/writelog.h"
#include "panels/ksearchdevicediscovery.h"
#include "panels/ksearchdeviceloaderrorwidget.h"
#include "panels/ksearchdeviceskeletonwidget.h"
#include "panels/ksearchdevicewebviewcontainer.h"
#include "softbus/business/guardedcallback.h"
#include "softbus/business/kcommunicatorproxy.h"
#include "transfer/kvouchedidentity.h"
#include "zavlite/ui/klitestyle.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QStackedLayout>
#include <QWindow>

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
    : KWebPanel(parent)
{
    // A queued connection can carry the argument of sigCloseSearchDevice only if its type is
    // registered under this name.
    qRegisterMetaType<const KSearchDeviceWidget*>("const KSearchDeviceWidget*");
}

KSearchDeviceWidget::~KSearchDeviceWidget() = default;

void KSearchDeviceWidget::initPanel(const QVariantMap& params)
{
    if (inited)
        return;
    m_fileId = params.value(QStringLiteral("fileId")).toString();
    m_fileName = params.value(QStringLiteral("fileName")).toString();

    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
    setFixedSize(KLiteStyle::dpiScaledSize(540, 550));
    setWindowTitle(tr("device transfer"));

    auto* skeleton = new KSearchDeviceSkeletonWidget(this);
    auto* loadError = new KSearchDeviceLoadErrorWidget(this);
    connect(loadError, &KSearchDeviceLoadErrorWidget::reloadBtnClicked, this,
        &KSearchDeviceWidget::onReloadBtnClicked);
    buildFrame(QStringLiteral("SearchDeviceWidgetShadowBorder"), skeleton, loadError, params);
}

KxWebViewContainer* KSearchDeviceWidget::createContainer()
{
    return new KSearchDeviceWebViewContainer(this);
}

QString KSearchDeviceWidget::pagePath() const
{
    return sharePagePath();
}

void KSearchDeviceWidget::showOnTop()
{
    // Restores the window first, since a hidden or minimised one cannot take the focus.
    showNormal();
    activateWindow();
    KPlatform::bringToFront(this);
}

void KSearchDeviceWidget::closeEvent(QCloseEvent* event)
{
    if (handOverClose(event))
        return;
    Q_EMIT sigCloseSearchDevice(this);
    KWebPanel::closeEvent(event);
}

QPoint KSearchDeviceWidget::placeOver(
    const QRect& hostFrame, const QRect& workArea, const QSize& size, int index, int step)
{
    const QRect around = hostFrame.isValid() ? hostFrame : workArea;
    const int offset = (index % CascadeSteps) * step;
    QPoint topLeft(around.left() + (around.width() - size.width()) / 2 + offset,
        around.top() + (around.height() - size.height()) / 2 + offset);
    // right() and bottom() are the last pixels inside; a panel larger than the area keeps its
    // top-left corner, with the title, in view.
    topLeft.setX(qMax(workArea.left(), qMin(topLeft.x(), workArea.right() + 1 - size.width())));
    topLeft.setY(qMax(workArea.top(), qMin(topLeft.y(), workArea.bottom() + 1 - size.height())));
    return topLeft;
}

void KSearchDeviceWidget::setHostWindow(QWidget* host)
{
    m_host = host ? host->window() : nullptr;
    if (!m_host || !m_host->windowHandle())
        return;
    // The native window exists from here on, so that the link holds from the first show.
    winId();
    if (QWindow* window = windowHandle())
        window->setTransientParent(m_host->windowHandle());
}

void KSearchDeviceWidget::placeOverHost(int index)
{
    const QWidget* host = m_host.data();
    const QRect hostFrame = host && host->isVisible() ? host->frameGeometry() : QRect();
    QScreen* screen = nullptr;
    if (hostFrame.isValid())
        screen = QGuiApplication::screenAt(hostFrame.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    move(placeOver(hostFrame, screen->availableGeometry(), size(), index,
        int(KLiteStyle::dpiScaled(CascadeStep))));
}

void KSearchDeviceWidget::onWebLoadFinish()
{
    stopLoadTimer();
    showWebView();
    takeKeyboard();
    listenDiscoverService();
}

// The page takes the keys: Tab through it, Enter on its buttons, Escape to close.
void KSearchDeviceWidget::takeKeyboard()
{
    if (!container)
        return;
    container->setFocusPolicy(Qt::StrongFocus);
    if (QWidget* view = container->getWebView())
        view->setFocus(Qt::OtherFocusReason);
}

// Escape the page left alone (it answers its own, asking first while a request waits) closes
// the window only while no page is shown: a plain dialog would hide itself, neither closed nor
// asked.
void KSearchDeviceWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Escape) {
        KWebPanel::keyPressEvent(event);
        return;
    }
    if (!pageShown())
        close();
    event->accept();
}

void KSearchDeviceWidget::onReloadBtnClicked()
{
    // The container is null until the web view has been built.
    if (container)
        container->refresh();
}

void KSearchDeviceWidget::listenDiscoverService()
{
    writeLog(QStringLiteral("begin"), QStringLiteral("KSearchDeviceWidget::listenDiscoverService"));
    SoftBus::Business::KCommunicatorProxy::instance()->listenDiscoverServiceSearch(
        DiscoveryKey.toStdString(),
        SoftBus::Business::guardedListener<int, DiscoverServiceInfoResult>(
            this,
            [](KSearchDeviceWidget* self, int, const DiscoverServiceInfoResult& result) {
                // The listener hands the panel in as self, so the callback does not capture this.
                self->handleDiscoveryResult(result);
            },
            CobLifeState::Dead));
}

void KSearchDeviceWidget::handleDiscoveryResult(const DiscoverServiceInfoResult& result)
{
    const Discovery::Outcome outcome = Discovery::handle(result, searchId);
    // Messages name their sender without the service's "ext"; the bubble finds the account's
    // display name here.
    if (outcome.step == Discovery::Step::QueryHistory)
        KVouchedIdentity::remember(result.device);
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
    // The record is filed after selectMsgs() returns, so the answer has to arrive later than that;
    // one delivered inside the call would find no entry. An id of zero or less files nothing, and
    // the page is not told of the device.
    if (taskId > 0)
        pendingDevices.insert(taskId, result);
}

void KSearchDeviceWidget::onSelectMsgsResult(int taskId, QVariantMap result)
{
    const auto it = pendingDevices.find(taskId);
    if (it == pendingDevices.end()) {
        writeLog(QStringLiteral("no found requestId:%1").arg(taskId),
            QStringLiteral("KSearchDeviceWidget::onSelectMsgsResult"));
        return;
    }
    // Copied out first, because erase() invalidates the iterator. If "msgList" is missing, the
    // list is empty and the device is still reported, with no transfer records.
    const DiscoverServiceInfoResult record = it.value();
    pendingDevices.erase(it);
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
    if (transInfo.taskType == MsgType::FinishTransFile)
        storeHistory(deviceInfo, TransferRecord::SentAndFinished, m_fileName);
}

void KSearchDeviceWidget::onSetSearchId(qulonglong id)
{
    // Found records with another id are dropped from now on. A history query already under way is
    // still answered, with its own search's id in the payload.
    searchId = id;
}

void KSearchDeviceWidget::onSetSearchDeviceTaskId(QString taskId, QString forFileId)
{
    // Ids meant for a panel with another file are ignored.
    if (forFileId != m_fileId)
        return;
    // With 256 ids held, this append makes 257 and the loop below removes the first.
    taskIds.append(taskId);
    // A page that keeps asking cannot grow the list without end; the oldest tasks have long
    // been answered or timed out.
    while (taskIds.size() > MaxTaskIds)
        taskIds.removeFirst();
}
