/*
 * Drives a desktop host that signs an account in to a cloud server, passes that session on to a
 * local service and its web views, and then runs a loaded module on top of it. run() does the
 * blocking start in a fixed order; after that, work arrives as signals and callbacks on the event
 * loop. m_account is the shared key: callbacks compare it with the account they began with, and
 * drop lists that came too late. Answers to the module's service calls, launcher requests and
 * control commands mostly meet in refresh(), which reloads the lists before something is selected
 * or shown.
 */
#include "demohost/kdemohost.h"

#include "common/klauncherlistener.h"
#include "common/kstopsignals.h"
#include "demohost/kdemomainwindow.h"
#include "demohost/kdemotexts.h"
#include "demohost/kdisplaytext.h"
#include "demohost/kdocumentwindow.h"
#include "demohost/kfilespage.h"
#include "demohost/ksigninpage.h"
#include "demohost/kwindowactions.h"
#include "demohost/kzavlumourl.h"
#include "lumoipc_types.h"
#include "rizezed/rizezed.h"
#include "zavlite/channel/kchannelcloudsvrproxy.h"
#include "zavlite/kcoreapplication.h"
#include "zavlite/ktranslator.h"
#include "zavlite/kxloggerlite.h"
#include "zavlite/webview/kxwebviewcontainer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QScreen>
#include <QTimer>

#include <cstdio>

namespace {

// Ten seconds, used for two separate waits: the blocking one for the service connection at start,
// and the one for the service to confirm a sign-in.
constexpr int connectTimeoutMs = 10000;
const QString productSource = QStringLiteral("demohost");

// A missing key gives an empty string, so a result without "apiResult" compares unequal to "ok"
// and is treated as a failure by the callers.
QString fromStd(const std::map<std::string, std::string>& map, const char* key)
{
    const auto it = map.find(key);
    return it == map.end() ? QString() : QString::fromStdString(it->second);
}

// What the user reads about a failed cloud call: the refused certificate in words of its own,
// since "certificate" alone says nothing about what to check.
QString failureText(const char* failed, const QString& error)
{
    if (error == QLatin1String("certificate"))
        return KDemoTexts::get("The cloud's certificate is not the trusted one: nothing was sent.");
    return KDemoTexts::get(failed).arg(error);
}

} // namespace

// The client is built from m_options and not from the parameter, which has been moved from by
// then. Members are initialised in the order of their declaration, so m_options has to be declared
// before m_cloud.
KDemoHost::KDemoHost(KDemoOptions options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_tes(std::make_unique<RIzezed>())
    , m_cloud(new KCloudClient(m_options.cloudUrl, this))
{ }

// Also covers the early returns of run(), which leave without shutting down. After a normal run
// this second call finds its work done.
KDemoHost::~KDemoHost()
{
    shutDown();
}

// The order matters: the log file is opened before the first step that logs, the stop signals
// exist before connectToService() ties its wait to them, and the window exists before control
// commands and the first sign-in use it. The module is only loaded here; its manager is created
// after a sign-in. A failed step returns 1 before the main event loop starts.
int KDemoHost::run()
{
    if (!prepareDataDir() || !loadConfiguration() || !pinCloudCa())
        return 1;
    m_stopSignals = std::make_unique<KStopSignals>();
    connect(m_stopSignals.get(), &KStopSignals::stopRequested, qApp, [this](int signalNumber) {
        log(QStringLiteral("stopping on signal %1").arg(signalNumber));
        QCoreApplication::quit();
    });
    // Comes before the module is loaded, so that the socket's name is already in the environment
    // when the module starts a launcher. A failure here does not stop the host.
    listenForLauncher();
    if (!connectToService() || !loadModule())
        return 1;
    showWindow();
    if (!m_options.controlPath.isEmpty() && !listenForControl())
        return 1;
    printLine(QStringLiteral("ready"));
    // Only starts the request: its answer is handled once exec() below runs the event loop, so
    // "ready" is printed before any "signed in".
    signInAtStart();
    QApplication::exec();
    shutDown();
    return 0;
}

// Fails only when the folders cannot be made. mkpath also creates missing parents and succeeds for
// folders that exist, so a second start with the same data folder works.
bool KDemoHost::prepareDataDir()
{
    const QDir dir(m_options.dataDir);
    if (!dir.mkpath(QStringLiteral("downloads")) || !dir.mkpath(QStringLiteral("settings"))) {
        std::fprintf(stderr, "cannot make the data folder %s\n", qPrintable(m_options.dataDir));
        return false;
    }
    // Mode 0700: the downloads, settings and launcher socket below it are out of reach for other
    // users, whatever the umask gave the new folder.
    QFile::setPermissions(m_options.dataDir,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!KxLoggerLite::setLogFile(m_options.logPath))
        std::fprintf(stderr, "cannot open the log file; logging to stderr\n");
    auto* app = qobject_cast<KCoreApplication*>(QCoreApplication::instance());
    if (app) {
        app->setSettingsDir(dir.filePath(QStringLiteral("settings")));
        app->setTranslator(std::make_unique<KTranslator>(m_options.language));
        app->setSkinResourceDir(QCoreApplication::applicationDirPath());
    }
    KDemoTexts::setLanguage(m_options.language);
    return true;
}

// Must run before the first cloud request, since the client decides by these certificates whether
// to talk to the server. Without a configured CA the system's CAs decide; with one that cannot be
// read the host refuses to start instead of falling back to them.
bool KDemoHost::pinCloudCa()
{
    // Connected before the early return below, so a refusal is logged with the system's CAs as
    // well.
    connect(m_cloud, &KCloudClient::certificateRefused, this, [this](const QString& reasons) {
        log(QStringLiteral("the cloud's certificate was refused: ") + reasons);
    });
    if (m_options.cloudCaPath.isEmpty())
        return true;
    QString error;
    // Kept as a member because onSignedIn() hands the same certificates to the web views.
    m_cloudCas = KCloudClient::readCaFile(m_options.cloudCaPath, &error);
    if (m_cloudCas.isEmpty()) {
        std::fprintf(stderr, "cannot read the cloud's CA %s: %s\n",
            qPrintable(m_options.cloudCaPath), qPrintable(error));
        return false;
    }
    m_cloud->setPinnedCaCertificates(m_cloudCas);
    log(QStringLiteral("the cloud is trusted only with the CA of ") + m_options.cloudCaPath);
    return true;
}

// Both ways to fail, opening and parsing, leave their reason in the one error string and fall
// through to the one message at the end.
bool KDemoHost::loadConfiguration()
{
    QFile file(m_options.configPath);
    QString error;
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
    } else if (m_tes->loadFromJson(file.readAll(), &error)) {
        return true;
    }
    std::fprintf(stderr, "cannot read the remote configuration %s: %s\n",
        qPrintable(m_options.configPath), qPrintable(error));
    return false;
}

void KDemoHost::listenForLauncher()
{
    m_launcher = new KLauncherListener(this);
    const QString path = QDir(m_options.dataDir).filePath(QStringLiteral("launcher.sock"));
    if (!m_launcher->listen(path)) {
        // The start page then never shows; the rest works.
        log(QStringLiteral("launcher socket not available: ") + m_launcher->errorString());
        return;
    }
    // The module starts the launcher, which inherits this from the host.
    qputenv(KLauncherListener::environmentVariable().toUtf8().constData(),
        m_launcher->socketPath().toUtf8());
    connect(m_launcher, &KLauncherListener::launched, this, &KDemoHost::onLaunched);
}

// Blocks in a local event loop until the service is connected, connectTimeoutMs has passed or a
// stop signal arrives. The signals are connected before start(), so a change that start() itself
// reports is not missed.
bool KDemoHost::connectToService()
{
    m_channel = std::make_unique<KChannelCloudSvrProxy>(m_options.servicePath);
    if (auto* app = qobject_cast<KCoreApplication*>(QCoreApplication::instance()))
        app->setCloudSvrProxy(m_channel.get());
    connect(
        m_channel.get(), &KChannelCloudSvrProxy::callFinished, this, &KDemoHost::onCallFinished);
    connect(m_channel.get(), &KCloudSvrProxy::loginStatusChanged, this,
        &KDemoHost::onServiceLoginChanged);
    m_channel->start();
    // The local loop is needed because the main one does not run yet. Any of the three events ends
    // it, so the outcome is read from isConnected() afterwards and not from which event fired; a
    // stop signal while unconnected therefore makes run() return 1.
    if (!m_channel->isConnected()) {
        QEventLoop loop;
        QTimer::singleShot(connectTimeoutMs, &loop, &QEventLoop::quit);
        connect(
            m_channel.get(), &KChannelCloudSvrProxy::connectedChanged, &loop, &QEventLoop::quit);
        connect(m_stopSignals.get(), &KStopSignals::stopRequested, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (m_channel->isConnected())
        return true;
    std::fprintf(stderr, "no connection to the service at %s within %d ms\n",
        qPrintable(m_options.servicePath), connectTimeoutMs);
    return false;
}

bool KDemoHost::loadModule()
{
    if (!m_loader.load(m_options.modulePath)) {
        std::fprintf(stderr, "%s\n", qPrintable(m_loader.errorString()));
        return false;
    }
    log(QStringLiteral("loaded ") + m_loader.fileName());
    return true;
}

// Safe to call after each sign-in: the manager is created once and kept over a sign-out, so a
// later account reuses it. setInitFinished() comes before create(), so the module's manager starts
// with the configuration already marked as complete.
bool KDemoHost::startModule()
{
    if (m_manager)
        return true;
    m_tes->setInitFinished();
    m_manager = m_loader.create();
    if (!m_manager) {
        std::fprintf(stderr, "%s\n", qPrintable(m_loader.errorString()));
        return false;
    }
    // Qt calls the handler by its name, so openZavlumoUrl has to stay invokable with a single
    // QUrl. shutDown() takes the registration back before this object goes.
    QDesktopServices::setUrlHandler(QStringLiteral("zavlumo"), this, "openZavlumoUrl");
    log(QStringLiteral("created the module's manager"));
    return true;
}

// Runs `then` once: immediately when the channel already reports this account, otherwise at the
// matching login signal or when the time is up. The timeout also runs it, so `then` must not take
// being called as proof that the service agreed.
void KDemoHost::whenChannelSignedIn(const QString& account, std::function<void()> then)
{
    KChannelCloudSvrProxy* channel = m_channel.get();
    // Both parts are needed: the service may be logged in with the account of another host, which
    // does not count as this sign-in.
    const auto signedIn = [channel, account] {
        KCloudUserInfo user;
        channel->getUserInfo(user);
        return channel->isLogined() && user.userId == account;
    };
    if (signedIn())
        return then();
    // One of the two fires; the context object takes both connections with it.
    auto* waiter = new QObject(this);
    // deleteLater and not delete, because this runs inside a slot whose context object is the
    // waiter; deleting it there would destroy the running lambda with its captures.
    auto finish = [waiter, then = std::move(then)] {
        waiter->deleteLater();
        then();
    };
    // Shared by both copies of `once`. The waiter lives until control returns to the event loop,
    // so a second login signal could still come in before that; the flag makes it a no-op.
    auto fired = std::make_shared<bool>(false);
    const auto once = [fired, finish] {
        if (!*fired) {
            *fired = true;
            finish();
        }
    };
    connect(channel, &KCloudSvrProxy::loginStatusChanged, waiter, [signedIn, once] {
        if (signedIn())
            once();
    });
    QTimer::singleShot(connectTimeoutMs, waiter, [this, once] {
        log(QStringLiteral("the service did not confirm the sign-in in time"));
        once();
    });
}

// The signals with lambdas are those whose slots take optional arguments: a default argument is
// not applied when a member function is connected by pointer.
void KDemoHost::showWindow()
{
    m_window = std::make_unique<KDemoMainWindow>(m_options.title);
    KSignInPage* signInPage = m_window->signInPage();
    KFilesPage* files = m_window->filesPage();
    signInPage->setAccount(m_options.account);
    connect(signInPage, &KSignInPage::signInRequested, this, &KDemoHost::signIn);
    connect(m_window.get(), &KDemoMainWindow::signOutRequested, this, [this] { signOut(); });
    connect(files, &KFilesPage::refreshRequested, this, [this] { refresh(); });
    connect(files, &KFilesPage::uploadRequested, this, &KDemoHost::upload);
    connect(files, &KFilesPage::sendRequested, this, &KDemoHost::sendFile);
    connect(files, &KFilesPage::openRequested, this,
        [this](const KCloudFile& file) { openFile(file.id); });

    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen) {
        // A window larger than the usable area is shrunk to it, then centred in height. Sideways,
        // with an area from 0 to 1919 and a window 1000 wide, the centre gives left = 460, Left
        // gives 24 and Right gives 1919 + 1 - 1000 - 24 = 896. The 1 is there because
        // QRect::right() is the last pixel inside. The margin falls below 24 when less room is
        // left, down to 0 for a window as wide as the area.
        const QRect area = screen->availableGeometry();
        const QSize size = m_window->size().boundedTo(area.size());
        m_window->resize(size);
        const int top = area.top() + (area.height() - size.height()) / 2;
        int left = area.left() + (area.width() - size.width()) / 2;
        if (m_options.position == KDemoOptions::Position::Left)
            left = area.left() + qMin(24, area.width() - size.width());
        else if (m_options.position == KDemoOptions::Position::Right)
            left = area.right() + 1 - size.width() - qMin(24, area.width() - size.width());
        m_window->move(left, top);
    }
    m_window->show();
}

// Adding the commands after listen() loses no client: connections are taken from the event loop,
// which does not run between the two calls.
bool KDemoHost::listenForControl()
{
    m_control = new KControlServer(this);
    QString error;
    if (!m_control->listen(m_options.controlPath, &error)) {
        std::fprintf(stderr, "cannot listen on the control socket %s: %s\n",
            qPrintable(m_options.controlPath), qPrintable(error));
        return false;
    }
    addControlCommands();
    return true;
}

// Does nothing unless both an account and a password file are given; the user then signs in by
// hand. An unreadable file is shown on the sign-in page and does not end the host.
void KDemoHost::signInAtStart()
{
    if (m_options.account.isEmpty() || m_options.passwordFile.isEmpty())
        return;
    QFile file(m_options.passwordFile);
    if (!file.open(QIODevice::ReadOnly)) {
        log(QStringLiteral("cannot read the password file: ") + file.errorString());
        m_window->signInPage()->setError(file.errorString());
        return;
    }
    // Only the first line counts, up to 4096 bytes. Its line ending is cut off, so "secret\r\n"
    // gives "secret", while spaces stay part of the password.
    QByteArray line = file.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    signIn(m_options.account, QString::fromUtf8(line));
}

// Takes things down in reverse order of use: the module's manager goes first, while the window and
// the channel it may use still exist, and the channel goes last. Each step tolerates being done
// already, since both run() and the destructor call this.
void KDemoHost::shutDown()
{
    if (m_manager) {
        m_loader.destroy(m_manager);
        m_manager = nullptr;
        QDesktopServices::unsetUrlHandler(QStringLiteral("zavlumo"));
    }
    // The pointers are guarded, so a document window that has been destroyed in the meantime reads
    // as null, and deleting null does nothing.
    for (const QPointer<KDocumentWindow>& document : qAsConst(m_documents))
        delete document.data();
    m_documents.clear();
    m_window.reset();
    if (m_channel) {
        // The application only borrows the channel; it has to forget the pointer before the
        // channel is destroyed.
        if (auto* app = qobject_cast<KCoreApplication*>(QCoreApplication::instance()))
            app->setCloudSvrProxy(nullptr);
        m_channel.reset();
    }
}

// One attempt at a time: a second request, from the page or from the start, is ignored until the
// first is answered. The page is set busy for the same span, and both are undone before the result
// is looked at, so a failure leaves the page usable.
void KDemoHost::signIn(const QString& account, const QString& password)
{
    if (m_signingIn)
        return;
    m_signingIn = true;
    m_window->signInPage()->setBusy(true);
    m_cloud->signIn(
        account, password, [this](const QString& error, const KCloudClient::SignIn& result) {
            m_signingIn = false;
            KSignInPage* page = m_window->signInPage();
            page->setBusy(false);
            if (error.isEmpty())
                return onSignedIn(result);
            log(QStringLiteral("sign-in failed: ") + error);
            if (error == QLatin1String("badCredentials"))
                page->setError(KDemoTexts::get("Wrong account or password."));
            else if (error == QLatin1String("network") || error == QLatin1String("timeout"))
                page->setError(KDemoTexts::get("The cloud cannot be reached."));
            else
                page->setError(failureText("Sign-in failed (%1).", error));
        });
}

// Passes the cloud's token on to the channel and the web views, then waits for the service before
// the module starts. m_signedIn turns true only at the end of this chain, after the first refresh,
// so state() reports nobody signed in until then.
void KDemoHost::onSignedIn(const KCloudClient::SignIn& result)
{
    m_account = result.account;
    m_accountName = result.name;
    m_window->signInPage()->clearPassword();
    m_channel->signIn(result.account, result.name, result.token);
    // The pages learn the cloud's address from the session too, each host its own.
    KxWebViewContainer::setHostSession(m_options.cloudUrl, result.token.toUtf8(), m_cloudCas);
    m_window->showSignedIn(result.name);
    // The module registers its soft-bus listeners once, when it starts, and the service takes
    // them only from a signed-in session: it starts after the first sign-in has gone through.
    const QString account = m_account;
    whenChannelSignedIn(account, [this, account] {
        // The wait can outlast the session: after a sign-out, or a sign-in with another account,
        // m_account differs and this older continuation must do nothing.
        if (account != m_account)
            return;
        if (!startModule()) {
            QCoreApplication::exit(1);
            return;
        }
        printLine(QStringLiteral("signed in ") + m_account);
        // Who asks the state sees the account signed in once its files are listed too.
        refresh([this, account](const QString&) { m_signedIn = account == m_account; });
    });
}

// Depends on its arguments alone. For host account "a": the channel reporting "a" gives Confirmed;
// reporting "b" gives Unchanged before the first confirmation and TakenOver after it; reporting
// nobody after it gives NobodySignedIn. Without a host account any report is Unchanged.
KDemoHost::LoginChange KDemoHost::loginChange(
    bool hostSignedIn, const QString& hostAccount, bool channelLogined, const QString& channelUser)
{
    if (hostAccount.isEmpty())
        return LoginChange::Unchanged;
    if (channelLogined && channelUser == hostAccount)
        return LoginChange::Confirmed;
    // Until the service has taken this host's sign-in it still reports whoever was there.
    if (!hostSignedIn)
        return LoginChange::Unchanged;
    // A service that restarted has nobody signed in; the channel signs this host in again.
    if (!channelLogined)
        return LoginChange::NobodySignedIn;
    return LoginChange::TakenOver;
}

// m_serviceConfirmed, not m_signedIn, is what tells a leftover login from a takeover: it is set at
// the first Confirmed and cleared in endSession(), so each session starts by ignoring whoever was
// there before.
void KDemoHost::onServiceLoginChanged()
{
    KCloudUserInfo user;
    m_channel->getUserInfo(user);
    switch (loginChange(m_serviceConfirmed, m_account, m_channel->isLogined(), user.userId)) {
    case LoginChange::Unchanged:
        return;
    case LoginChange::Confirmed:
        m_serviceConfirmed = true;
        return;
    case LoginChange::NobodySignedIn:
        log(QStringLiteral("the service has nobody signed in; waiting for it to take this "
                           "host's sign-in again"));
        return;
    case LoginChange::TakenOver:
        takenOver(user.userName.isEmpty() ? user.userId : user.userName);
        return;
    }
}

void KDemoHost::takenOver(const QString& otherName)
{
    log(QStringLiteral("%1 signed in to the local service on this computer; signing out here")
            .arg(otherName));
    // The service is the other host's now: it must not be signed out, nor signed back in to
    // this account when the channel reconnects.
    m_channel->forgetSignIn();
    endSession();
    // Set after endSession(), which switches the window back to its signed-out view. The other
    // account's name is foreign text, so it is isolated to keep its writing direction from
    // disturbing the sentence around it.
    m_window->signInPage()->setError(KDemoTexts::get("Signed out: %1 signed in on this computer.")
                                         .arg(KDisplayText::isolated(otherName)));
}

// Ends the cloud session and clears what belongs to the account, but leaves the channel to its
// callers, because after a takeover the service must stay signed in. The module's manager stays
// too, for the next sign-in. The cloud's answer is only logged: the local session ends without
// waiting for it.
void KDemoHost::endSession()
{
    m_cloud->signOut([this](const QString& error) {
        if (!error.isEmpty())
            log(QStringLiteral("the cloud's sign-out failed: ") + error);
    });
    KxWebViewContainer::setHostSession(QUrl(), {});
    m_serviceConfirmed = false;
    // From here on, answers of lists still under way find another account and are dropped, so they
    // cannot fill the emptied pages again.
    m_account.clear();
    m_accountName.clear();
    m_signedIn = false;
    m_helperItems.clear();
    m_opened = QJsonArray();
    m_cloudDiskSelected.reset();
    m_startPage.reset();
    m_window->filesPage()->setFiles({});
    m_window->filesPage()->setTransferHelper({});
    // The account's documents go with it.
    for (const QPointer<KDocumentWindow>& document : qAsConst(m_documents)) {
        if (document)
            document->close();
    }
    m_documents.clear();
    m_window->showSignedIn(QString());
    printLine(QStringLiteral("signed out"));
}

// Asks for the file list and the transfer helper list side by side and calls `then` once, after
// both have answered. With nobody signed in it calls `then` at once, before returning, so callers
// must not count on a later turn of the event loop.
void KDemoHost::refresh(std::function<void(const QString& error)> then)
{
    if (m_account.isEmpty()) {
        if (then)
            then(QStringLiteral("notSignedIn"));
        return;
    }
    struct Progress
    {
        int remaining = 2;
        QString error;
    };
    // Shared between the two callbacks, each of which holds its own copy of `done`. If the file
    // list answers "timeout" and the helper list then succeeds, remaining goes 2, 1, 0 and `then`
    // gets "timeout". An error thus means that at least one list failed, while the other may well
    // have been updated.
    auto progress = std::make_shared<Progress>();
    const QString account = m_account;
    // The first failure is the answer; an account that changed meanwhile got no lists.
    auto done = [this, progress, account, then = std::move(then)](const QString& error) {
        if (progress->error.isEmpty())
            progress->error = account == m_account ? error : QStringLiteral("notSignedIn");
        if (--progress->remaining == 0 && then)
            then(progress->error);
    };
    m_cloud->listFiles([this, done, account](const QString& error, const QList<KCloudFile>& files) {
        if (account == m_account) {
            KFilesPage* page = m_window->filesPage();
            if (error.isEmpty()) {
                page->setFiles(files);
                page->setStatus(files.size() == 1 ? KDemoTexts::get("1 file")
                                                  : KDemoTexts::get("%1 files").arg(files.size()),
                    false);
                printLine(QStringLiteral("files %1").arg(files.size()));
            } else {
                log(QStringLiteral("the file list failed: ") + error);
                page->setStatus(failureText("The list could not be loaded (%1).", error), true);
            }
        }
        // Called for a changed account too: without it the count would not reach 0 and a control
        // client waiting on the refresh would get no answer.
        done(error);
    });
    m_cloud->listTransferHelper(
        [this, done, account](const QString& error, const QList<KTransferHelperItem>& items) {
            if (account == m_account) {
                if (error.isEmpty()) {
                    m_helperItems = items;
                    m_window->filesPage()->setTransferHelper(items);
                } else {
                    log(QStringLiteral("the transfer helper list failed: ") + error);
                }
            }
            done(error);
        });
}

// An empty path means that the user cancelled the dialog. The new file is selected only after a
// refresh, since the page can select just what it lists.
void KDemoHost::upload()
{
    const QString path = QFileDialog::getOpenFileName(
        m_window.get(), KDemoTexts::get("Choose a file to upload"), QDir::homePath());
    if (path.isEmpty())
        return;
    m_cloud->upload(
        path, QFileInfo(path).fileName(), [this](const QString& error, const KCloudFile& file) {
            if (!error.isEmpty()) {
                log(QStringLiteral("the upload failed: ") + error);
                m_window->filesPage()->setStatus(failureText("Upload failed (%1).", error), true);
                return;
            }
            const qint64 id = file.id;
            refresh([this, id](const QString&) { m_window->filesPage()->selectFile(id); });
        });
}

// Before the first sign-in there is no manager and the request is dropped. The panel is called by
// name through Qt's meta-object system, which compares argument types as well: id and size are
// passed as strings, and changing either type would make the call fail at run time, not at compile
// time.
void KDemoHost::sendFile(const KCloudFile& file)
{
    if (!m_manager)
        return;
    const bool invoked = QMetaObject::invokeMethod(m_manager, "showSearchDevicePanel",
        Q_ARG(QString, productSource), Q_ARG(QString, QString::number(file.id)),
        Q_ARG(QString, file.fname), Q_ARG(QString, QString::number(file.fsize)));
    if (invoked)
        printLine(QStringLiteral("panel opened ") + file.fname);
    else
        log(QStringLiteral("the module has no showSearchDevicePanel"));
}

// Called by Qt for each zavlumo: link opened through QDesktopServices. The link is handed on fully
// encoded, so the parser sees percent escapes as they are, not decoded into characters that could
// change how the link splits.
void KDemoHost::openZavlumoUrl(const QUrl& url)
{
    const QString fileId = KZavlumoUrl::openFileId(url.toString(QUrl::FullyEncoded));
    if (fileId.isEmpty()) {
        // Only its scheme: the rest is whatever the page put there, a share id as likely as not.
        log(QStringLiteral("ignored a %1: link that is not one to open a file").arg(url.scheme()));
        return;
    }
    openFile(fileId.toLongLong());
}

void KDemoHost::openFile(qint64 fileId)
{
    if (m_account.isEmpty()) {
        log(QStringLiteral("file %1 not opened: nobody is signed in").arg(fileId));
        return;
    }
    // Used only when the server names no file: the listed name if the page knows the id, else for
    // example "file-17" for id 17.
    QString fallback = QStringLiteral("file-%1").arg(fileId);
    for (const KCloudFile& file : m_window->filesPage()->files()) {
        if (file.id == fileId)
            fallback = file.fname;
    }
    // A folder for each file id, so two files of the same name do not replace each other; opening
    // the same id again writes to the same place.
    const QString folder
        = QDir(m_options.dataDir).filePath(QStringLiteral("downloads/%1").arg(fileId));
    m_cloud->download(fileId, folder, fallback,
        [this, fileId](const QString& error, const QString& path, const QString& sha256) {
            if (!error.isEmpty()) {
                log(QStringLiteral("download of %1 failed: %2").arg(fileId).arg(error));
                m_window->filesPage()->setStatus(failureText("Download failed (%1).", error), true);
                return;
            }
            auto* document = new KDocumentWindow(QString::number(fileId), path, sha256);
            document->setStyleSheet(KDemoMainWindow::styleSheetText());
            // Drops the entries whose windows are gone, which read as null by now, so the list
            // does not grow with each file ever opened and the cascade below counts only windows
            // that still exist.
            m_documents.removeAll(QPointer<KDocumentWindow>());
            m_documents.append(document);
            // Over the main window, a little down and right, as a desktop would cascade it.
            const QRect main = m_window->geometry();
            // The new window is already counted, so the first is shifted by 32 * (1 % 5 + 1) = 64
            // pixels, the fourth by 160 and the fifth by 32, after which the steps repeat.
            const int shift = 32 * (m_documents.size() % 5 + 1);
            document->move(main.left() + shift, main.top() + shift);
            document->show();
            document->raise();
            m_opened.append(QJsonObject {
                { QStringLiteral("fileId"), double(fileId) }, { QStringLiteral("path"), path } });
            printLine(QStringLiteral("opened file %1 %2").arg(fileId).arg(path));
        });
}

// Sees each finished call of the channel, the module's own included, and reacts to three: a share
// lookup, openCloudDisk and the transfer helper. Success takes three things together: the call
// went through, its code is 0 and "apiResult" is "ok".
void KDemoHost::onCallFinished(const QString& function, const QString& method,
    const QString& requestId, bool ok, const zor::lumo::LumoIpcResult& result)
{
    Q_UNUSED(requestId)
    const bool openCloudDisk = function == QLatin1String("openCloudDisk");
    const bool transferHelper = method == QLatin1String("sendFileByTransferHelper");
    // The bubble's share lookup puts a copy of the file into this account: list it at once.
    const bool shareLookup = method == QLatin1String("getShareInfoByIdV5");
    if (shareLookup && ok && result.code == 0
        && fromStd(result.resultMap, "apiResult") == QLatin1String("ok")) {
        refresh();
        return;
    }
    // A share lookup that failed leaves here without a log line, like the calls that do not
    // concern the host.
    if (!openCloudDisk && !transferHelper)
        return;
    const QString apiResult = fromStd(result.resultMap, "apiResult");
    if (!ok || result.code != 0 || apiResult != QLatin1String("ok")) {
        log(QStringLiteral("%1%2 answered code %3, %4")
                .arg(function, method.isEmpty() ? QString() : QLatin1Char(' ') + method)
                .arg(result.code)
                .arg(apiResult.isEmpty() ? QStringLiteral("no result") : apiResult));
        return;
    }
    // A response that is missing or no JSON becomes an empty object, which the record's fromJson
    // then rejects, so the handlers need no parse check of their own.
    const QJsonObject response
        = QJsonDocument::fromJson(fromStd(result.resultMap, "response").toUtf8()).object();
    if (openCloudDisk)
        onCloudDiskAnswer(response);
    else
        onTransferHelperAnswer(response);
}

// Refreshes first, because the file may be newer than the list shown. The selection is remembered
// only once the page has really selected the file, so state() does not report one that was never
// visible.
void KDemoHost::onCloudDiskAnswer(const QJsonObject& response)
{
    KCloudFile file;
    if (!KCloudFile::fromJson(response, &file)) {
        log(QStringLiteral("the cloud disk answer names no file"));
        return;
    }
    const qint64 id = file.id;
    refresh([this, id](const QString& error) {
        if (!error.isEmpty()) {
            log(QStringLiteral("the cloud disk cannot show %1: the list failed: %2")
                    .arg(id)
                    .arg(error));
            return;
        }
        if (!m_window->filesPage()->selectFile(id)) {
            log(QStringLiteral("the cloud disk cannot show %1: it is not listed").arg(id));
            return;
        }
        m_cloudDiskSelected = id;
        raiseWindow();
        printLine(QStringLiteral("cloud disk shows %1").arg(id));
    });
}

// Selects by the item's fileId, the id of the file itself, and not by the item's own id. Unlike
// the cloud disk answer, this neither raises the window nor leaves a trace in state().
void KDemoHost::onTransferHelperAnswer(const QJsonObject& response)
{
    KTransferHelperItem item;
    if (!KTransferHelperItem::fromJson(response, &item)) {
        log(QStringLiteral("the transfer helper answer names no file"));
        return;
    }
    const qint64 fileId = item.fileId;
    refresh([this, fileId](const QString& error) {
        if (!error.isEmpty()) {
            log(QStringLiteral("the transfer helper cannot show %1: the list failed: %2")
                    .arg(fileId)
                    .arg(error));
            return;
        }
        if (!m_window->filesPage()->selectHelperItem(fileId)) {
            log(QStringLiteral("the transfer helper cannot show %1: it is not listed").arg(fileId));
            return;
        }
        printLine(QStringLiteral("transfer helper %1").arg(fileId));
    });
}

// The request is remembered before the refresh, so state() shows it at once. The refresh's error
// is ignored on purpose of the page: it is built from the launcher's arguments and appears even
// when the lists failed or nobody is signed in.
void KDemoHost::onLaunched(const QStringList& arguments)
{
    const std::optional<KLauncherText::StartPage> page = KLauncherText::parse(arguments);
    if (!page) {
        // Cut to 256 characters, since the arguments come from another process and could be of any
        // length.
        log(QStringLiteral("launcher request ignored: ")
            + arguments.join(QLatin1Char(' ')).left(256));
        return;
    }
    m_startPage = page;
    const KLauncherText::StartPage shown = *page;
    refresh([this, shown](const QString&) {
        m_window->filesPage()->showReceived(shown.label, shown.fileName);
        raiseWindow();
        printLine(QStringLiteral("start page ") + shown.fileName);
    });
}

void KDemoHost::raiseWindow()
{
    // showNormal brings back a minimised window, which raise and activateWindow alone would not
    // do.
    m_window->showNormal();
    m_window->raise();
    m_window->activateWindow();
}

// A snapshot for control clients, built from what the window and the members hold now, without
// asking the cloud. Ids and sizes go out as doubles, JSON's number type here, which is exact for
// integers up to 2^53. What is not set comes out as null, except receivedFrom, which is left out
// for own files.
QJsonObject KDemoHost::state() const
{
    QJsonArray files;
    if (m_window) {
        for (const KCloudFile& file : m_window->filesPage()->files()) {
            QJsonObject item { { QStringLiteral("id"), double(file.id) },
                { QStringLiteral("fname"), file.fname },
                { QStringLiteral("fsize"), double(file.fsize) } };
            if (!file.receivedFrom.isEmpty())
                item.insert(QStringLiteral("receivedFrom"), file.receivedFrom);
            files.append(item);
        }
    }
    QJsonArray helper;
    for (const KTransferHelperItem& item : m_helperItems) {
        helper.append(QJsonObject { { QStringLiteral("fileId"), double(item.fileId) },
            { QStringLiteral("fname"), item.fname } });
    }
    QJsonValue startPage = QJsonValue::Null;
    if (m_startPage) {
        startPage = QJsonObject { { QStringLiteral("label"), m_startPage->label },
            { QStringLiteral("fileName"), m_startPage->fileName } };
    }
    // The account is given only together with signedIn: while a sign-in is still settling
    // m_account is already filled, but a client should not see it yet.
    return { { QStringLiteral("ok"), true }, { QStringLiteral("signedIn"), m_signedIn },
        { QStringLiteral("account"), m_signedIn ? m_account : QString() },
        { QStringLiteral("files"), files },
        { QStringLiteral("share"), KWindowActions::visiblePanel("KSearchDeviceWidget") != nullptr },
        { QStringLiteral("bubble"), KWindowActions::visiblePanel("KReceiveMsgWidget") != nullptr },
        { QStringLiteral("opened"), m_opened },
        { QStringLiteral("cloudDiskSelected"),
            m_cloudDiskSelected ? QJsonValue(double(*m_cloudDiskSelected)) : QJsonValue() },
        { QStringLiteral("startPage"), startPage }, { QStringLiteral("transferHelper"), helper } };
}

// The handlers outlive this function, so they capture okAnswer by value, and `reply` is copied
// wherever the answer comes later. Each path has to call reply: the next line of that client waits
// until it does.
void KDemoHost::addControlCommands()
{
    using Reply = KControlServer::Reply;
    const QJsonObject okAnswer { { QStringLiteral("ok"), true } };
    m_control->addCommand(QStringLiteral("state"),
        [this](const QJsonObject&, const Reply& reply) { reply(state()); });
    m_control->addCommand(
        QStringLiteral("eval"), [this](const QJsonObject& request, const Reply& reply) {
            KWindowActions::evalInPanel(this, request, reply);
        });
    m_control->addCommand(
        QStringLiteral("sendFile"), [this](const QJsonObject& request, const Reply& reply) {
            const QString name = request.value(QLatin1String("name")).toString();
            // Selecting is tried first without the network. The refresh happens once at most, and
            // its error is not passed on: a name still not listed is answered "noSuchFile" either
            // way.
            if (m_window->filesPage()->selectFileNamed(name))
                return clickSend(reply);
            // A file that arrived a moment ago is listed after a refresh.
            refresh([this, name, reply](const QString&) {
                if (!m_window->filesPage()->selectFileNamed(name))
                    return reply(KControlServer::failure(QStringLiteral("noSuchFile")));
                clickSend(reply);
            });
        });
    m_control->addCommand(
        QStringLiteral("clickButton"), [](const QJsonObject& request, const Reply& reply) {
            KWindowActions::clickButton(request, reply);
        });
    m_control->addCommand(
        QStringLiteral("screenshot"), [](const QJsonObject& request, const Reply& reply) {
            KWindowActions::takeScreenshot(request, reply);
        });
    m_control->addCommand(
        QStringLiteral("signOut"), [this, okAnswer](const QJsonObject&, const Reply& reply) {
            if (m_account.isEmpty())
                return reply(KControlServer::failure(QStringLiteral("notSignedIn")));
            // A script's sign-out is not asked; it answers once signed out.
            signOut(false, [reply, okAnswer] { reply(okAnswer); });
        });
    m_control->addCommand(
        QStringLiteral("refresh"), [this](const QJsonObject&, const Reply& reply) {
            if (m_account.isEmpty())
                return reply(KControlServer::failure(QStringLiteral("notSignedIn")));
            refresh([this, reply](const QString& error) {
                if (!error.isEmpty())
                    return reply(KControlServer::failure(error));
                reply(state());
            });
        });
    m_control->addCommand(
        QStringLiteral("quit"), [okAnswer](const QJsonObject&, const Reply& reply) {
            // The answer is written and flushed within this call; quitting waits for the next turn
            // of the event loop, so the client gets it before the socket closes.
            reply(okAnswer);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        });
}

// Expects the file to be selected already. Goes through the real button, so a send from a script
// takes the same way as a user's click, and a disabled button is reported instead of being
// bypassed.
void KDemoHost::clickSend(const KControlServer::Reply& reply)
{
    auto* button = m_window->findChild<QAbstractButton*>(QStringLiteral("sendButton"));
    if (!button || !button->isEnabled())
        return reply(KControlServer::failure(QStringLiteral("sendButtonDisabled")));
    reply({ { QStringLiteral("ok"), true } });
    // Clicked on a later turn, after the answer is out, so whatever the click opens cannot hold
    // the answer back. The button is the timer's context: if it is destroyed first, the click is
    // dropped.
    QTimer::singleShot(0, button, &QAbstractButton::click);
}

// Reports a step on standard output for whoever started the host, and repeats it in the log.
void KDemoHost::printLine(const QString& line)
{
    // Names come from other accounts: whatever they hold, a step stays one line and reads in
    // its order.
    const QString oneLine = KDisplayText::oneLine(line);
    const QByteArray bytes = oneLine.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    // Standard output is buffered in blocks when it is a pipe; without the flush a reader waiting
    // for "ready" would not see it in time.
    std::fflush(stdout);
    log(oneLine);
}

void KDemoHost::log(const QString& text)
{
    KxLoggerLite::writeInfo(L"demohost", text.toStdWString());
}
