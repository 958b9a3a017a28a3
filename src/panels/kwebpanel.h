#pragma once

#include "softbus/protocol/devicerecords.h"
#include "zavlite/webview/kxwebviewclickedcontext.h"

#include <QDialog>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>

class QCloseEvent;
class KCrossAccountJsObj;
class KLiteShadowBorder;
class KxWebViewContainer;
class QStackedLayout;
class QTimer;

// What the search panel and the incoming-transfer bubble share: a frameless window with a
// shadow, a page of the bundle in a web view with the bridge object "clientAPI", a loading and a
// load-error page in front of it until the page reports ready, the load time-out, page events
// and the rule for links.
//
// The web view (and, for the first one of the process, the engine) takes several times as long
// to build as the window: a window on screen builds it once its loading page has been painted,
// one that is not shown on the event loop's next turn.
//
// Members carry the names the design gives them, without a prefix.
class KWebPanel : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY(KWebPanel)
public:
    // The page hears it when the window system asks the window to close (its frame's close
    // control, Alt+F4): the page closes it, asking first or answering what waits.
    static const QString CloseRequestedEvent;
    // The page's wait for its first "ready" before the load-error page shows.
    static constexpr int LoadTimeoutMs = 10000;
    // How long a shown window waits for its first paint before it builds the view anyway.
    static constexpr int UnpaintedBuildDelayMs = 500;

    ~KWebPanel() override;

    // Raises a page event; dropped while there is no page or no bridge.
    void sendPageEvent(const QString& name, const QString& payload);

public Q_SLOTS:
    void onLinkClickedEvent(KxWebViewClickedContext context);
    void onSetInternalHosts(QSet<QString> hosts);
    void onBrowserCreated();
    void onLoadWebTimeout();

protected:
    explicit KWebPanel(QWidget* parent);

    // Builds the window once: the shadow (named shadowName for UI inspection), the page stack
    // with the two placeholder pages, the skeleton shown; the view follows. initData goes to
    // the bridge object.
    void buildFrame(const QString& shadowName, QWidget* skeleton, QWidget* loadError,
        const QVariantMap& initData = {});
    // The panel's own container kind and page.
    virtual KxWebViewContainer* createContainer() = 0;
    virtual QString pagePath() const = 0;

    // The page is ready: stops the load time-out.
    void stopLoadTimer();
    void showWebView();

    void paintEvent(QPaintEvent* event) override;

    // The page, not its loading or load-error page, is shown.
    bool pageShown() const;
    // A close the window system asked for is the page's to answer while it is shown: true when
    // it was handed to the page (and the event ignored).
    bool handOverClose(QCloseEvent* event);

    // Stores a history row of msgType with the peer device and the file, now; nothing without
    // a manager.
    static void storeHistory(
        const SoftBus::Protocol::DeviceInfo& peer, int msgType, const QString& fileName);

    QPointer<KCrossAccountJsObj> jsObj;
    bool inited = false;
    QPointer<KLiteShadowBorder> shadowBorder;
    QPointer<KxWebViewContainer> container;
    QSet<QString> internalHosts;
    QPointer<QStackedLayout> pageStack;
    QPointer<QWidget> skeletonPage;
    QPointer<QWidget> loadErrorPage;
    QPointer<QTimer> loadTimer;

private:
    void buildWebView();

    QVariantMap m_initData;
    bool m_webViewBuilt = false;
};
