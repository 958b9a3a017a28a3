#pragma once

#include "common/kmoduleloader.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class KChannelCloudSvrProxy;
class KServiceWatcher;
class KStopSignals;
class RIzezed;

// Loads the module, creates its manager, lets the event loop run until the manager has
// read the remote configuration, then prints what happened and deletes the manager.
//
// With a service socket the host talks to the local cloud service instead of having no cloud
// channel: it connects before it loads the module, keeps running until it is told to stop (or
// for a given time) and prints the module's log lines and what the service says as they come.
class KHostRunner : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KHostRunner)
public:
    struct Options
    {
        QString modulePath;
        QString configPath;
        int startDelayMs = 0;
        // Empty: no cloud channel, as without the suite's service.
        QString servicePath;
        int connectTimeoutMs = 10000;
        // Signs in when set.
        QString userId;
        QString userName;
        // 0: until SIGTERM or SIGINT.
        int runForMs = 0;
    };

    explicit KHostRunner(Options options, QObject* parent = nullptr);
    ~KHostRunner() override;

    // Returns the process exit code.
    int run();

private Q_SLOTS:
    void onConfigurationStarted();

private:
    bool serviceMode() const { return !m_options.servicePath.isEmpty(); }
    bool connectToService();
    bool signIn();
    void keepRunning();
    // Runs the event loop until the condition holds (tested whenever the channel emits signal),
    // the time is up or a stop signal comes.
    template<typename Condition, typename Signal>
    bool waitFor(Condition condition, Signal signal, int timeoutMs);
    void printLine(const QString& line);
    bool loadConfiguration(RIzezed& tes);
    bool loadModule();
    void printReport();

    Options m_options;
    KModuleLoader m_module;
    std::unique_ptr<KStopSignals> m_stopSignals;
    std::unique_ptr<KChannelCloudSvrProxy> m_channel;
    std::unique_ptr<KServiceWatcher> m_watcher;
    QStringList m_logLines;
    QStringList m_configSummary;
};
