#pragma once

#include "kprogramprocess.h"
#include "kscreeninput.h"
#include "support/knetworknamespaces.h"
#include "support/kserviceprocess.h"
#include "walkthrough/kdemocontrol.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Two computers and the cloud, each in a network namespace of its own on one small LAN: the
// cloud server in the first, serving https with a certificate of a CA made for the world, and in
// each of the other two a local cloud service, a virtual screen and a demo host signed in to its
// account, driven through its control socket. Every program trusts that CA alone for the cloud.
class KEndToEndWorld
{
public:
    struct Computer
    {
        QString label;
        QString account;
        QString accountName;
        QString password;
        QString deviceName;
        QString netns;
        QString address;
        QString dir;
        QString display;
        std::unique_ptr<KServiceProcess> service;
        std::unique_ptr<KProgramProcess> screen;
        std::unique_ptr<KProgramProcess> host;
        std::unique_ptr<KDemoControl> control;
        // The keyboard and mouse of this computer's screen.
        std::unique_ptr<KScreenInput> input;
        // The remote configuration this computer's host reads; empty: the world's.
        QString configPath;

        // The module's history of this computer's user, as the module keeps it.
        QString historyDatabase() const;
        QString hostDataDir() const;
    };

    struct Options
    {
        QString senderDevice;
        QString receiverDevice;
        // Put into the sender's account before anything starts.
        QStringList senderFiles;
        // The remote configuration both hosts read.
        QByteArray remoteConfig;
        // What the demo hosts speak: en_US or zh_CN.
        QString language = QStringLiteral("en_US");
    };

    explicit KEndToEndWorld(Options options);
    ~KEndToEndWorld();
    KEndToEndWorld(const KEndToEndWorld&) = delete;
    KEndToEndWorld& operator=(const KEndToEndWorld&) = delete;

    static bool isAvailable(QString* why) { return KNetworkNamespaces::isAvailable(why); }
    bool setUp(QString* error);
    void tearDown();

    QString language() const { return m_options.language; }
    // Starts both demo hosts again in that language (nothing else restarts) unless they speak
    // it already.
    bool useLanguage(const QString& language, QString* error);
    // Starts both demo hosts again, as people who start the program afresh.
    bool restartHosts(QString* error);
    // Stops the computer's local service and starts it again on the same socket and data, with
    // its discovery switch as given: what a user meets after the service was restarted.
    bool restartService(Computer& computer, bool discovery, QString* error);
    // Ends the computer's local service, as a crash (no goodbye to the other computers) or as a
    // person who stops it; startServiceAgain brings it back on the same socket and data.
    void stopService(Computer& computer, bool asACrash);
    bool startServiceAgain(Computer& computer, bool discovery, QString* error)
    {
        return startService(computer, discovery, error);
    }
    bool isServiceRunning(const Computer& computer) const
    {
        return computer.service && computer.service->isRunning();
    }
    // Starts the computer's demo host again, which signs in afresh; with a remote configuration
    // of its own when one is given, else with the world's.
    bool restartHost(Computer& computer, const QByteArray& remoteConfig, QString* error);
    // Ends the cloud server as a crash or an outage does, and starts it again at the same
    // address with what it stored.
    void stopCloud() { m_cloud.stop(); }
    bool isCloudRunning() const { return m_cloud.isRunning(); }
    bool startCloudAgain(QString* error);

    Computer& sender() { return m_computers[0]; }
    Computer& receiver() { return m_computers[1]; }
    QString cloudUrl() const { return m_cloudUrl; }
    // The PEM file of the CA the cloud's certificate chains to.
    QString cloudCa() const { return m_cloudCa; }
    QString dir() const { return m_dir.path(); }
    // What every program printed, for a failing test's report.
    QString report() const;
    // Every log and output of every program, whole, by a name for messages.
    QList<QPair<QString, QString>> logs() const;
    // The cloud server's database file.
    QString cloudDatabase() const;

private:
    bool writeAccounts(QString* error);
    bool makeCertificates(QString* error);
    bool startCloud(QString* error, const QString& port = QStringLiteral("0"));
    bool startService(Computer& computer, bool discovery, QString* error);
    void stopHost(Computer& computer);
    bool startComputer(Computer& computer, int index, QString* error);
    bool startScreen(Computer& computer, QString* error);
    bool startHost(Computer& computer, QString* error);

    Options m_options;
    QTemporaryDir m_dir;
    KNetworkNamespaces m_lan;
    KProgramProcess m_cloud { QStringLiteral("cloud") };
    QString m_cloudUrl;
    QString m_cloudCa;
    QString m_cloudCert;
    QString m_cloudKey;
    Computer m_computers[2];
};
