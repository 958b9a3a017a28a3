#include "zavlite/webview/kxwebviewcontainer.h"

#include "zavlite/kxloggerlite.h"
#include "zavlite/webview/iwebviewcontainerfactory.h"
#include "zavlite/webview/kxjsapieventhandler.h"
#include "zavlite/webview/kxwebviewasynjsobject.h"
#include "zavlite/webview/kxwebviewbridge.h"
#include "zavlite/webview/kxwebviewjscontext.h"
#include "zavlite/webview/kxwebviewpage.h"
#include "zavlite/webview/kxwebviewpagescript.h"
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

// Every container shares the default profile, so that popups opened through a factory are in
// the profile of the page that opened them; it keeps nothing on disk.
QWebEngineProfile* kitProfile()
{
    QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
    static const bool configured = [profile] {
        profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        return true;
    }();
    Q_UNUSED(configured);
    return profile;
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
    QStringList objectNames;

    QUrl url;
    bool loadStarted = false;
    int popupFlags = 0;
    IWebViewContainerFactory* factory = nullptr;

    QString logName() const { return id + QLatin1Char('/') + name; }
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
        // Local pages (the host's page bundle) load pictures and data from these schemes,
        // also with fetch, which needs CORS.
        definition.setFlags(QWebEngineUrlScheme::SecureScheme
            | QWebEngineUrlScheme::LocalAccessAllowed | QWebEngineUrlScheme::CorsEnabled
            | QWebEngineUrlScheme::ContentSecurityPolicyIgnored);
        QWebEngineUrlScheme::registerScheme(definition);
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

    d->view = new QWebEngineView(parent);
    d->page = new KxWebViewPage(kitProfile(), d->logName(), d->view);
    d->view->setPage(d->page);
    // The pages are the host's own local bundle: they read the custom schemes (and remote
    // addresses) with fetch and XMLHttpRequest, which the engine refuses file:// pages otherwise.
    d->page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);

    d->bridge = new KxWebViewBridge(this);
    auto* channel = new QWebChannel(this);
    channel->registerObject(KxWebViewBridge::channelId(), d->bridge);
    d->page->setWebChannel(channel);

    d->events = new KxJSApiEventHandler(this);
    connect(
        d->events, &KxJSApiEventHandler::eventBroadcast, d->bridge, &KxWebViewBridge::eventRaised);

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
        popup->d->view->setWindowFlag(Qt::Window);
        popup->d->view->show();
        return popup->d->page;
    });
}

KxWebViewContainer::~KxWebViewContainer()
{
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
    if (width > 0 && height > 0)
        d->view->resize(width, height);
    if (transparent)
        d->page->setBackgroundColor(Qt::transparent);
    QTimer::singleShot(0, this, [this] {
        if (!d->view)
            return;
        KxWebViewPageScript::install(d->page, d->objectNames);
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
    KxWebViewPageScript::install(d->page, d->objectNames);
    // A document that is already there gets the new object at once.
    if (object)
        d->page->runJavaScript(KxWebViewPageScript::source(d->objectNames));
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
