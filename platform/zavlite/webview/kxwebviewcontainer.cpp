#include "zavlite/webview/kxwebviewcontainer.h"

#include "zavlite/kxloggerlite.h"
#include "zavlite/webview/iwebviewcontainerfactory.h"
#include "zavlite/webview/kxjsapieventhandler.h"
#include "zavlite/webview/kxwebviewasynjsobject.h"
#include "zavlite/webview/kxwebviewbridge.h"
#include "zavlite/webview/kxwebviewbundle.h"
#include "zavlite/webview/kxwebviewconnectpolicy.h"
#include "zavlite/webview/kxwebviewjscontext.h"
#include "zavlite/webview/kxwebviewpage.h"
#include "zavlite/webview/kxwebviewpagescript.h"
#include "zavlite/webview/kxwebviewprofileinterceptor.h"
#include "zavlite/webview/kxwebviewrequestinterceptor.h"
#include "zavlite/webview/kxwebviewscheme.h"
#include "zavlite/webview/kxwebviewurlschemehandler.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlScheme>
#include <QWebEngineView>

#include <unistd.h>

namespace {

const wchar_t* const kLogCategory = L"zavlite.webview";

void appendChromiumFlag(QByteArray& flags, const QByteArray& flag)
{
    if (flags.split(' ').contains(flag))
        return;
    if (!flags.isEmpty())
        flags.append(' ');
    flags.append(flag);
}

// One off-the-record profile for every container (and the popups opened through a factory),
// made at the first container: the kit's schemes are installed on it alone, so that no other
// web view of the process reaches them. It is never deleted, since it must outlive every page
// made on it, whenever the host lets those go; the engine releases what it holds when the
// application ends.
KxWebViewProfileInterceptor* profileInterceptor()
{
    static auto* const interceptor = new KxWebViewProfileInterceptor();
    return interceptor;
}

QWebEngineProfile* kitProfile()
{
    static QWebEngineProfile* const profile = [] {
        auto* made = new QWebEngineProfile();
        made->setUrlRequestInterceptor(profileInterceptor());
        // The bundle's pages read the allowed hosts with XMLHttpRequest, which the engine
        // refuses file:// pages otherwise; the request interceptor keeps every other host out.
        made->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
        return made;
    }();
    return profile;
}

// Every container alive, for what applies to all of them at once.
QSet<KxWebViewContainer*>& liveContainers()
{
    static QSet<KxWebViewContainer*> containers;
    return containers;
}

// "/x/index.html#/share": the part after the first "#" is the fragment, the rest the file.
QUrl pageUrl(const QString& path)
{
    const int hash = path.indexOf(QLatin1Char('#'));
    QUrl url = QUrl::fromLocalFile(hash < 0 ? path : path.left(hash));
    if (hash >= 0)
        url.setFragment(path.mid(hash + 1));
    return url;
}

} // namespace

class KxWebViewContainer::Private
{
public:
    int type = ChromiumType;
    QString id;
    int jsApiFlag = 0;
    QString name;

    QPointer<QWebEngineView> view;
    KxWebViewPage* page = nullptr;
    KxWebViewBridge* bridge = nullptr;
    KxJSApiEventHandler* events = nullptr;
    KxWebViewRequestInterceptor* interceptor = nullptr;
    QStringList objectNames;
    KxWebViewBundle bundle;

    QUrl url;
    bool loadStarted = false;
    int popupFlags = 0;
    IWebViewContainerFactory* factory = nullptr;

    QString logName() const { return id + QLatin1Char('/') + name; }
    // For the documents made from now on.
    void installPageScript()
    {
        KxWebViewPageScript::install(
            page, objectNames, bundle.folder(), KxWebViewBundle::hostSessionOrigin());
    }
};

void KxWebViewContainer::prepareEnvironment()
{
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").trimmed();
    appendChromiumFlag(flags, QByteArrayLiteral("--disable-gpu"));
    appendChromiumFlag(flags, QByteArrayLiteral("--disable-background-networking"));
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    // Chromium's sandbox refuses to run as root; as any other user it stays on.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (QCoreApplication::instance()) {
        KxLoggerLite::writeWarning(
            kLogCategory, L"web engine environment prepared after the application was created");
        return;
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void KxWebViewContainer::registerCustomSchemes(const QStringList& names)
{
    if (QCoreApplication::instance()) {
        KxLoggerLite::writeWarning(kLogCategory,
            L"custom schemes registered after the application was created are ignored");
    }
    for (const QString& name : names) {
        const QByteArray scheme = name.toLatin1();
        if (scheme.isEmpty() || !QWebEngineUrlScheme::schemeByName(scheme).name().isEmpty())
            continue;
        QWebEngineUrlScheme definition(scheme);
        definition.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        // Local: only local pages (the bundle's, file://) may load from it, no web page.
        // CORS-enabled: the bundle's pages read it with XMLHttpRequest, which the engine
        // allows only for CORS-enabled schemes. Nothing more (see README.md).
        definition.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::CorsEnabled);
        QWebEngineUrlScheme::registerScheme(definition);
        KxWebViewUrlSchemeHandler::declareScheme(name);
    }
}

void KxWebViewContainer::setHostSession(
    const QUrl& origin, const QByteArray& bearerToken, const QList<QSslCertificate>& pinnedCas)
{
    KxWebViewBundle::setHostSession(origin, bearerToken, pinnedCas);
    // Documents made from now on may open WebSockets to the session's host too, and learn its
    // origin. A container that has not loaded yet gets its page script when it does.
    for (KxWebViewContainer* container : qAsConst(liveContainers())) {
        Private* other = container->d.get();
        KxWebViewConnectPolicy::install(other->page, other->bundle);
        if (other->loadStarted)
            other->installPageScript();
    }
}

KxWebViewContainer::KxWebViewContainer(
    QWidget* parent, int type, const QString& id, int jsApiFlag, const QString& name)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    qRegisterMetaType<KxWebViewClickedContext>();
    qRegisterMetaType<KxWebViewJSContext>();
    d->type = type;
    d->id = id;
    d->jsApiFlag = jsApiFlag;
    d->name = name;

    liveContainers().insert(this);
    d->view = new QWebEngineView(parent);
    d->page = new KxWebViewPage(kitProfile(), &d->bundle, d->logName(), d->view);
    profileInterceptor()->addBundle(&d->bundle);
    d->view->setPage(d->page);
    d->interceptor = new KxWebViewRequestInterceptor(&d->bundle, d->logName(), this);
    d->page->setUrlRequestInterceptor(d->interceptor);
    KxWebViewConnectPolicy::install(d->page, d->bundle);

    d->bridge = new KxWebViewBridge(this);
    d->bridge->setDocumentCheck([this] { return d->view && d->bundle.holds(d->page->url()); });
    auto* channel = new QWebChannel(this);
    channel->registerObject(KxWebViewBridge::channelId(), d->bridge);
    d->page->setWebChannel(channel);

    d->events = new KxJSApiEventHandler(this);
    connect(
        d->events, &KxJSApiEventHandler::eventBroadcast, d->bridge, &KxWebViewBridge::raiseEvent);

    // Queued: receivers may close the view, which must not happen inside the engine's call.
    connect(d->page, &KxWebViewPage::linkIntercepted, this, &KxWebViewContainer::linkClicked,
        Qt::QueuedConnection);
    connect(d->page, &KxWebViewPage::popupIntercepted, this, &KxWebViewContainer::cefPopupWindow,
        Qt::QueuedConnection);
    connect(d->page, &QWebEnginePage::loadFinished, this, &KxWebViewContainer::loadFinished);
    d->page->setPopupOpener([this]() -> QWebEnginePage* {
        if (!d->factory)
            return nullptr;
        KxWebViewContainer* popup = d->factory->createWebViewContainer();
        if (!popup || !popup->d->view)
            return nullptr;
        popup->d->bundle = d->bundle;
        KxWebViewConnectPolicy::install(popup->d->page, popup->d->bundle);
        popup->d->view->setWindowFlag(Qt::Window);
        popup->d->view->show();
        return popup->d->page;
    });
}

KxWebViewContainer::~KxWebViewContainer()
{
    liveContainers().remove(this);
    profileInterceptor()->removeBundle(&d->bundle);
    // The view owns the page, which uses the channel and bridge: it goes first.
    delete d->view.data();
}

int KxWebViewContainer::type() const
{
    return d->type;
}

QString KxWebViewContainer::id() const
{
    return d->id;
}

int KxWebViewContainer::jsApiFlag() const
{
    return d->jsApiFlag;
}

QString KxWebViewContainer::name() const
{
    return d->name;
}

bool KxWebViewContainer::createBrowser(const QString& path, int width, int height, bool transparent)
{
    if (path.isEmpty() || !d->view)
        return false;
    d->url = pageUrl(path);
    d->bundle.setPage(d->url);
    if (width > 0 && height > 0)
        d->view->resize(width, height);
    if (transparent)
        d->page->setBackgroundColor(Qt::transparent);
    QTimer::singleShot(0, this, [this] {
        if (!d->view)
            return;
        d->installPageScript();
        d->page->load(d->url);
        d->loadStarted = true;
        emit browserCreated();
    });
    return true;
}

QUrl KxWebViewContainer::url() const
{
    return d->url;
}

void KxWebViewContainer::setJavaScriptObject(const QString& name, KxWebViewAsynJSObject* object)
{
    if (name.isEmpty())
        return;
    d->bridge->setJavaScriptObject(name, object);
    if (object && !object->eventHandler())
        object->setEventHandler(d->events);

    d->objectNames.removeAll(name);
    if (object)
        d->objectNames.append(name);
    if (!d->loadStarted)
        return;
    d->installPageScript();
    // A document that is already there gets the new object at once.
    if (object) {
        d->page->runJavaScript(KxWebViewPageScript::source(
            d->objectNames, d->bundle.folder(), KxWebViewBundle::hostSessionOrigin()));
    }
}

KxWebViewAsynJSObject* KxWebViewContainer::javaScriptObject(const QString& name) const
{
    return d->bridge->javaScriptObject(name);
}

void KxWebViewContainer::setEnableDrag(bool enable)
{
    if (d->view)
        d->view->setAcceptDrops(enable);
}

void KxWebViewContainer::disableScrollBar(bool disable)
{
    d->page->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, !disable);
}

void KxWebViewContainer::setPopupPolicy(int flags, IWebViewContainerFactory* factory)
{
    d->popupFlags = flags;
    d->factory = factory;
    d->page->setPopupPolicy(flags);
}

int KxWebViewContainer::popupPolicy() const
{
    return d->popupFlags;
}

void KxWebViewContainer::setFocusPolicy(int policy)
{
    if (d->view)
        d->view->setFocusPolicy(static_cast<Qt::FocusPolicy>(policy));
}

void KxWebViewContainer::setZoomFactor(qreal factor)
{
    d->page->setZoomFactor(factor);
}

QWidget* KxWebViewContainer::getWebView() const
{
    return d->view;
}

void KxWebViewContainer::refresh()
{
    if (!d->view || !d->loadStarted)
        return;
    if (d->page->url().isEmpty())
        d->page->load(d->url);
    else
        d->page->triggerAction(QWebEnginePage::Reload);
}

void KxWebViewContainer::addCustomScheme(const KxWebViewScheme& scheme)
{
    if (scheme.name.isEmpty() || !scheme.handler)
        return;
    KxWebViewUrlSchemeHandler::addRegistration(
        d->page->profile(), scheme.name.toLower(), scheme.domain, scheme.handler, this);
}

KxJSApiEventHandler* KxWebViewContainer::eventHandler() const
{
    return d->events;
}

void KxWebViewContainer::addAllowedHosts(const QSet<QString>& hosts)
{
    d->bundle.addAllowedHosts(hosts);
    // Documents made from now on may open WebSockets to them too; see KxWebViewConnectPolicy.
    KxWebViewConnectPolicy::install(d->page, d->bundle);
}
