#include "panels/kwebpanel.h"

#include "core/kcrossaccounttransfermgr.h"
#include "jsbridge/kcrossaccountjsobj.h"
#include "storage/transferrecord.h"
#include "zavlite/ui/kliteshadowborder.h"
#include "zavlite/ui/klitestyle.h"
#include "zavlite/webview/iwebviewcontainerfactory.h"
#include "zavlite/webview/kxjsapieventhandler.h"
#include "zavlite/webview/kxwebviewcontainer.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>

KWebPanel::KWebPanel(QWidget* parent)
    : QDialog(parent)
{ }

KWebPanel::~KWebPanel() = default;

void KWebPanel::buildFrame(
    const QString& shadowName, QWidget* skeleton, QWidget* loadError, const QVariantMap& initData)
{
    shadowBorder = new KLiteShadowBorder(this, this, false, 10, KLiteShadowBorder::NoOption);
    shadowBorder->setRadius(int(KLiteStyle::dpiScaled(4.0)));
    shadowBorder->setProperty("qtspyName", shadowName);

    pageStack = new QStackedLayout(this);
    skeletonPage = skeleton;
    loadErrorPage = loadError;
    pageStack->addWidget(skeleton);
    pageStack->addWidget(loadError);
    pageStack->setCurrentWidget(skeleton);

    m_initData = initData;
    inited = true;
    QTimer::singleShot(0, this, [this] {
        if (!isVisible())
            buildWebView();
    });
    // A window that is shown but never painted (minimised, or on a display that does not expose
    // it) still gets its page.
    QTimer::singleShot(UnpaintedBuildDelayMs, this, &KWebPanel::buildWebView);
}

void KWebPanel::buildWebView()
{
    if (m_webViewBuilt)
        return;
    m_webViewBuilt = true;
    container = createContainer();
    connect(container, &KxWebViewContainer::linkClicked, this, &KWebPanel::onLinkClickedEvent);
    connect(container, &KxWebViewContainer::cefPopupWindow, this, &KWebPanel::onLinkClickedEvent);
    connect(container, &KxWebViewContainer::browserCreated, this, &KWebPanel::onBrowserCreated);

    jsObj = new KCrossAccountJsObj(container, this);
    if (!m_initData.isEmpty())
        jsObj->setInitData(m_initData);

    container->createBrowser(pagePath(), 0, 0, false);
    container->setJavaScriptObject(QStringLiteral("clientAPI"), jsObj);
    container->setEnableDrag(true);
    container->disableScrollBar(true);
    container->setPopupPolicy(
        KxWebViewContainer::LinkClickedToSignal | KxWebViewContainer::PopupToSignal,
        dynamic_cast<IWebViewContainerFactory*>(container.data()));
    container->setFocusPolicy(0);
    // The page is laid out in design pixels, as the window is.
    container->setZoomFactor(KLiteStyle::scaleFactor());

    if (pageStack)
        pageStack->addWidget(container->getWebView());
}

void KWebPanel::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    painter.fillRect(rect(), QColor(QStringLiteral("#FFFFFF")));
    // Queued, so that this paint reaches the screen before the view is built.
    if (inited && !m_webViewBuilt)
        QTimer::singleShot(0, this, &KWebPanel::buildWebView);
}

void KWebPanel::sendPageEvent(const QString& name, const QString& payload)
{
    if (!jsObj)
        return;
    if (KxJSApiEventHandler* events = jsObj->eventHandler())
        events->broadcastEventToCurrentWebview(name, payload);
}

void KWebPanel::onBrowserCreated()
{
    if (!loadTimer) {
        loadTimer = new QTimer(this);
        loadTimer->setSingleShot(true);
        loadTimer->setInterval(LoadTimeoutMs);
        connect(loadTimer, &QTimer::timeout, this, &KWebPanel::onLoadWebTimeout);
    }
    loadTimer->start();
}

void KWebPanel::onLoadWebTimeout()
{
    if (pageStack && loadErrorPage)
        pageStack->setCurrentWidget(loadErrorPage);
}

void KWebPanel::stopLoadTimer()
{
    if (loadTimer)
        loadTimer->stop();
}

const QString KWebPanel::CloseRequestedEvent = QStringLiteral("event.crossaccount.closeRequested");

bool KWebPanel::pageShown() const
{
    return container && pageStack && pageStack->currentWidget() == container->getWebView();
}

// The page's own close (closeWebView) and the module's are not spontaneous; the window system's
// is, and it would end what waits unasked. Until the page is shown (its loading or load-error
// page) nothing can wait, and the window closes at once.
bool KWebPanel::handOverClose(QCloseEvent* event)
{
    if (!event->spontaneous() || !pageShown())
        return false;
    event->ignore();
    sendPageEvent(CloseRequestedEvent, QStringLiteral("{}"));
    return true;
}

void KWebPanel::showWebView()
{
    if (pageStack && container)
        pageStack->setCurrentWidget(container->getWebView());
}

void KWebPanel::onLinkClickedEvent(KxWebViewClickedContext context)
{
    const QUrl url = context.url;
    // Only web links leave for the system browser: a listed host under another scheme (file,
    // smb, a custom one) would start whatever program the desktop binds to that scheme.
    const QString scheme = url.scheme();
    const bool web = scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        || scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0;
    if (web && internalHosts.contains(url.host(QUrl::FullyDecoded)))
        QDesktopServices::openUrl(url);
}

// The page names these hosts itself, so they only decide where its links may open; what the
// page may load is the host's to decide (KxWebViewContainer::addAllowedHosts).
void KWebPanel::onSetInternalHosts(QSet<QString> hosts)
{
    internalHosts.unite(hosts);
}

void KWebPanel::storeHistory(
    const SoftBus::Protocol::DeviceInfo& peer, int msgType, const QString& fileName)
{
    KCrossAccountTransferMgr* manager = KCrossAccountTransferMgr::instance();
    if (!manager)
        return;
    CrossAccountTransFile::TransferRecord record;
    record.userId = peer.identify_info.user_id;
    record.deviceId = peer.identify_info.device_id;
    record.deviceName = peer.identify_info.device_name;
    record.msgTime = QDateTime::currentMSecsSinceEpoch();
    record.msgType = msgType;
    // The pages read the file a row is about from here.
    if (!fileName.isEmpty())
        record.extInfo = QString::fromUtf8(QJsonDocument(
            QJsonObject { { QStringLiteral("fileName"),
                fileName } }).toJson(QJsonDocument::Compact));
    manager->insertMsg(record);
}
