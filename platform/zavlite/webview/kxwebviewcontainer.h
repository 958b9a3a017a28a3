#pragma once

#include "zavlite/webview/kxwebviewclickedcontext.h"
#include "zavlite/webview/zavlite_webview_export.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class IWebViewContainerFactory;
class KxJSApiEventHandler;
class KxWebViewAsynJSObject;
struct KxWebViewScheme;
class QWidget;

// Hosts one page in a Chromium web view (Qt WebEngine), with the page's bridge objects, the
// custom URL schemes it loads from and the rules for links and popups.
//
// The folder of the page createBrowser loads is the page bundle. The main frame never leaves it
// on the page's account (a navigation elsewhere is reported by linkClicked instead), only its
// documents reach the bridge objects, and the page loads nothing but files of that folder, the
// kit's custom schemes and the hosts addAllowedHosts names. All containers share one profile of
// the kit's own, apart from every other web view of the process.
//
// Before the host creates its QApplication it calls prepareEnvironment() and
// registerCustomSchemes() with every scheme any container will add. The page side of the
// bridge is described in README.md beside this header.
class ZAVLITE_WEBVIEW_EXPORT KxWebViewContainer : public QObject
{
    Q_OBJECT
public:
    // The one implementation behind `type`.
    enum Type { ChromiumType = 0 };

    // setPopupPolicy flags. Without LinkClickedToSignal, clicked links to other documents of
    // the bundle navigate the view; with it, a clicked link that would leave the loaded
    // document (a change of fragment only does not) is reported by linkClicked and not
    // followed. A navigation of any kind out of the bundle is reported and not followed with
    // either. Without PopupToSignal, a new window the
    // page opens (window.open, target="_blank") opens in a container from the factory, or
    // nowhere when there is none; with it, cefPopupWindow reports its URL and nothing opens.
    enum PopupPolicyFlag {
        LinkClickedToSignal = 0x1,
        PopupToSignal = 0x2,
    };

    // Chromium's process settings: adds --disable-gpu and --disable-background-networking to
    // QTWEBENGINE_CHROMIUM_FLAGS (keeping what is there), turns the sandbox off when running
    // as root (it refuses to start otherwise) and shares OpenGL contexts as the engine needs.
    // Must run before the QApplication is created.
    static void prepareEnvironment();
    // Declares custom schemes to the engine: local (only local pages, not web pages, may load
    // them), CORS-enabled (for XMLHttpRequest), path syntax. Must run before the QApplication
    // is created; the engine ignores later declarations.
    static void registerCustomSchemes(const QStringList& names);
    // The host's signed-in session with its own server, for every container of the process:
    // the origin's host is allowed as addAllowedHosts allows it, and each request of a bundle
    // document to exactly that origin (scheme, host, port) carries "Authorization: Bearer
    // <token>", added by the kit, so that the page never holds the token. An empty token ends
    // the session and the host stays allowed; an origin without a host (QUrl()) withdraws the
    // host too; each call replaces the one before. Requests to any other origin, and of
    // windows the page opens under PopupToSignal, never carry it. Bundle documents created
    // afterwards see the origin (never the token) as window.kxHostSession.origin, so that the
    // page knows where the host's server is. With `pinnedCas`, a certificate of an https origin
    // that the engine refuses is accepted after all when its chain ends at one of them (and
    // not for any other host, port or chain); without, the engine's own trust decides.
    // User-interface thread only.
    static void setHostSession(const QUrl& origin, const QByteArray& bearerToken,
        const QList<QSslCertificate>& pinnedCas = {});

    // `type` is one of Type; `id` and `name` identify the container in log lines; `jsApiFlag`
    // is kept for the host and changes nothing here. The view is a child of `parent`.
    KxWebViewContainer(
        QWidget* parent, int type, const QString& id, int jsApiFlag, const QString& name);
    ~KxWebViewContainer() override;

    int type() const;
    QString id() const;
    int jsApiFlag() const;
    QString name() const;

    // Loads a local file given by its path, optionally followed by "#" and a fragment
    // ("/x/html/index.html#/share"). The load starts when the event loop next runs, so that
    // the bridge objects, schemes and policies set right after this call apply to the first
    // document; browserCreated follows. width and height above 0 size the view; transparent
    // clears the page background. Returns false for an empty path.
    bool createBrowser(const QString& path, int width, int height, bool transparent);
    // The URL createBrowser loads (file URL with the fragment).
    QUrl url() const;

    // The page sees `object` as window.<name>. Calls the page makes before the object is set
    // wait for it. Null removes the name from later documents.
    void setJavaScriptObject(const QString& name, KxWebViewAsynJSObject* object);
    KxWebViewAsynJSObject* javaScriptObject(const QString& name) const;

    // Whether things can be dropped onto the page (files, text).
    void setEnableDrag(bool enable);
    void disableScrollBar(bool disable);
    // `flags` is a combination of PopupPolicyFlag; the factory is not owned.
    void setPopupPolicy(int flags, IWebViewContainerFactory* factory);
    int popupPolicy() const;
    // A Qt::FocusPolicy value for the view (0: never takes focus).
    void setFocusPolicy(int policy);
    // Scales the page's CSS pixels (1.0: one per device-independent pixel); it holds for the
    // documents loaded later too.
    void setZoomFactor(qreal factor);

    // The view widget (a QWebEngineView), for the host to lay out.
    QWidget* getWebView() const;
    // Reloads the current document.
    void refresh();

    // Serves the scheme's requests from the scheme's handler, to the bundle's documents only,
    // after KxWebViewSchemeRequest has normalised them (refused requests fail unseen). The
    // kit's containers share one profile: while several live containers add handlers for one
    // name, the last added serves them all; when its container is gone, the one before it
    // takes over.
    void addCustomScheme(const KxWebViewScheme& scheme);

    // Lets the page reach these hosts over http and https, on any port (XMLHttpRequest, fetch,
    // images, frames), besides its own bundle folder and the custom schemes. Each entry is a
    // host ("intranet.example", "127.0.0.1") or a URL whose host is taken; hosts are compared
    // case-insensitively as URL hosts; calls add to the hosts already allowed. Popups opened
    // through the factory get the opener's hosts as they are then.
    void addAllowedHosts(const QSet<QString>& hosts);

    // Raises events in this container's page.
    KxJSApiEventHandler* eventHandler() const;

signals:
    // The load of createBrowser's page has started.
    void browserCreated();
    void linkClicked(const KxWebViewClickedContext& context);
    void cefPopupWindow(const KxWebViewClickedContext& context);
    // A document finished loading (ok false: it failed).
    void loadFinished(bool ok);

private:
    class Private;
    std::unique_ptr<Private> d;
};
