#pragma once

#include "common/kmoduleloader.h"
#include "demohost/kcloudclient.h"
#include "demohost/kcontrolserver.h"
#include "demohost/kdemooptions.h"
#include "demohost/klaunchertext.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class KChannelCloudSvrProxy;
class KDemoMainWindow;
class KDocumentWindow;
class KLauncherListener;
class KStopSignals;
class RIzezed;

namespace zor::lumo {
class LumoIpcResult;
}

// The demo host: signs in to the cloud and the local service, loads the module as the suite
// does, and gives it what a desktop host would: the main window with the account's files, the
// handler of cloud-file links, the launcher's start page, the cloud disk's selection. Every step
// is printed as one line on stdout for scripts; --control adds the JSON-lines socket for tests.
class KDemoHost : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KDemoHost)
public:
    // How long a sign-out waits for the service to take the withdrawals of waiting transfers.
    static constexpr int withdrawWaitMs = 3000;

    explicit KDemoHost(KDemoOptions options, QObject* parent = nullptr);
    ~KDemoHost() override;

    // Sets everything up and runs the event loop; the process exit code.
    int run();

    // The answer to {"cmd":"state"}.
    QJsonObject state() const;

    // What the local service's report of its signed-in user means for this host.
    enum class LoginChange {
        // Nothing to do: nobody is signed in here, or the service has not taken this host's
        // sign-in yet.
        Unchanged,
        // The service has this host's account signed in.
        Confirmed,
        // The service lost its session (it restarted): the channel signs this host in again.
        NobodySignedIn,
        // Another host of this computer signed the service in as another account.
        TakenOver,
    };
    // `hostSignedIn`: the service had confirmed `hostAccount` since this host signed in.
    static LoginChange loginChange(bool hostSignedIn, const QString& hostAccount,
        bool channelLogined, const QString& channelUser);

public Q_SLOTS:
    // QDesktopServices' handler of "zavlumo:" links.
    void openZavlumoUrl(const QUrl& url);

private:
    bool prepareDataDir();
    bool loadConfiguration();
    // Reads --cloud-ca and gives it to the cloud client; false when the file is unusable.
    bool pinCloudCa();
    void listenForLauncher();
    bool connectToService();
    bool loadModule();
    // Creates the module's manager once.
    bool startModule();
    // Runs `then` once the service reports the account signed in, or after the connect time-out.
    void whenChannelSignedIn(const QString& account, std::function<void()> then);
    void showWindow();
    bool listenForControl();
    void signInAtStart();
    void shutDown();

    void signIn(const QString& account, const QString& password);
    void onSignedIn(const KCloudClient::SignIn& result);
    // Asks first (askFirst) when the module has transfers waiting; a "no" keeps the user signed
    // in. done runs once signed out, or at once when the user stays.
    void signOut(bool askFirst = true, std::function<void()> done = {});
    // Withdraws the module's waiting transfers, then signs out once the service took the
    // withdrawals (at most withdrawWaitMs).
    void withdrawThenSignOut(std::function<void()> done);
    QStringList waitingTransfers() const;
    void finishSignOut();
    void onServiceLoginChanged();
    // Signs out here only: the service keeps the other host's account.
    void takenOver(const QString& otherName);
    // Ends the cloud session and the kit's, and forgets the account here.
    void endSession();
    // Reloads the files and the transfer helper; `then` runs once both answered, with the
    // first failure's error (empty when both lists came).
    void refresh(std::function<void(const QString& error)> then = {});
    void upload();
    void sendFile(const KCloudFile& file);
    void openFile(qint64 fileId);
    void onCallFinished(const QString& function, const QString& method, const QString& requestId,
        bool ok, const zor::lumo::LumoIpcResult& result);
    void onCloudDiskAnswer(const QJsonObject& response);
    void onTransferHelperAnswer(const QJsonObject& response);
    void onLaunched(const QStringList& arguments);
    void raiseWindow();

    void addControlCommands();
    void clickSend(const KControlServer::Reply& reply);

    void printLine(const QString& line);
    void log(const QString& text);

    KDemoOptions m_options;
    std::unique_ptr<RIzezed> m_tes;
    std::unique_ptr<KStopSignals> m_stopSignals;
    std::unique_ptr<KChannelCloudSvrProxy> m_channel;
    KCloudClient* m_cloud;
    // --cloud-ca's certificates, for the cloud client and the kit's session.
    QList<QSslCertificate> m_cloudCas;
    KModuleLoader m_loader;
    QObject* m_manager = nullptr;
    KLauncherListener* m_launcher = nullptr;
    KControlServer* m_control = nullptr;
    std::unique_ptr<KDemoMainWindow> m_window;
    QList<QPointer<KDocumentWindow>> m_documents;

    QString m_account;
    QString m_accountName;
    bool m_signingIn = false;
    bool m_signingOut = false;
    // The service has confirmed this account since the sign-in.
    bool m_serviceConfirmed = false;
    // Signed in, the module running and the files listed once.
    bool m_signedIn = false;
    QList<KTransferHelperItem> m_helperItems;
    QJsonArray m_opened;
    std::optional<qint64> m_cloudDiskSelected;
    std::optional<KLauncherText::StartPage> m_startPage;
};
