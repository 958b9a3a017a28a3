#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

// The command-line host on the real channel, as computer B runs it: the module file loaded by
// crossaccounttransfer-host --service <socket>, everything it prints collected.
class KHostProcess
{
public:
    KHostProcess(QString socketPath, QString workDir);
    ~KHostProcess();
    KHostProcess(const KHostProcess&) = delete;
    KHostProcess& operator=(const KHostProcess&) = delete;

    // Starts the host and waits until its module runs; false when it exits first or the time
    // is up.
    bool start(const QStringList& extraArguments = {}, int timeoutMs = 60000);
    // SIGTERM, a generous wait, then SIGKILL.
    void stop();
    bool isRunning() const;

    // Everything this run printed so far, standard output and error in the order read.
    QString output() const;
    bool waitForOutput(const QString& needle, int timeoutMs) const;
    int exitCode() const;

private:
    void collect() const;

    QString m_socketPath;
    QString m_workDir;
    std::unique_ptr<QProcess> m_process;
    mutable QByteArray m_output;
};
