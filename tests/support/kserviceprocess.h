#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

// Runs one local cloud service program for a test: starts it with the options below, waits for
// its ready line and collects what it logs. Restarting the same object keeps its data folder,
// so a test can see what a service remembers.
class KServiceProcess
{
public:
    struct Options
    {
        QString dataDir; // required; kept across restarts of the same object
        QString socketPath; // default <dataDir>/cloud.sock
        QString userId = QStringLiteral("user-1");
        QString userName = QStringLiteral("User One");
        QString deviceName; // default: none given
        bool discovery = true;
        quint16 multicastPort = 0; // required in practice: each test picks its own (uniquePort)
        QString interfaceName = QStringLiteral("lo");
        QString peerAddress = QStringLiteral("127.0.0.1");
        QString netns; // run inside `ip netns exec <netns>` when set
        // Without a cloud, services of tests take each other's messages as a trusted LAN does;
        // tests of what is refused to strangers turn it off.
        bool allowUnvouched = true;
        QStringList extraArgs;
    };

    explicit KServiceProcess(Options options);
    ~KServiceProcess();
    KServiceProcess(const KServiceProcess&) = delete;
    KServiceProcess& operator=(const KServiceProcess&) = delete;

    // Launches the service and waits for its ready line; false when it exits or stays silent.
    bool start(int timeoutMs = 60000);
    // SIGTERM, a generous wait, then SIGKILL.
    void stop();
    // SIGKILL: the service gets no chance to clean up, as in a crash.
    void kill();
    bool isRunning() const;

    QString deviceId() const { return m_deviceId; }
    quint16 peerPort() const { return m_peerPort; }
    QString socketPath() const;
    // Everything the service wrote to stderr so far, across restarts.
    QString log() const;
    bool waitForLog(const QString& needle, int timeoutMs);
    // The arguments start() passes to the service (without the netns wrapper).
    QStringList arguments() const;

    // A UDP port unlikely to be used by another test process: a free one the system hands out,
    // never the same twice in one process.
    static quint16 uniquePort();
    // Starts the program so that the kernel ends it when this process ends, also by a crash.
    static void startTiedToThisProcess(
        QProcess& process, const QString& program, const QStringList& arguments);

private:
    void collect() const;
    bool readReadyLine();
    void finish(int timeoutMs);

    Options m_options;
    std::unique_ptr<QProcess> m_process;
    mutable QByteArray m_stdout;
    mutable QByteArray m_stderr;
    QString m_deviceId;
    quint16 m_peerPort = 0;
};
