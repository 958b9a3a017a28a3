#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

// A campaign host program (kfaulthost.h) run for a test: what it prints is kept across its
// restarts, line by line.
class KFaultHostProcess
{
public:
    explicit KFaultHostProcess(QStringList arguments);
    ~KFaultHostProcess();
    KFaultHostProcess(const KFaultHostProcess&) = delete;
    KFaultHostProcess& operator=(const KFaultHostProcess&) = delete;

    bool start();
    // Asks the sender to finish ("stop"), waits for it, then kills what is left.
    void stop(int timeoutMs);
    // SIGKILL.
    void kill();
    // SIGSTOP and SIGCONT: a host too busy to read its channel for a while.
    void pause();
    void resume();
    void command(const QByteArray& line);
    bool isRunning() const;

    // Every line printed so far, across runs.
    QStringList lines() const;
    int countLines(const QString& prefix) const;
    bool waitForLines(const QString& prefix, int count, int timeoutMs) const;
    QString errors() const;

private:
    void collect() const;

    QStringList m_arguments;
    std::unique_ptr<QProcess> m_process;
    mutable QByteArray m_partial;
    mutable QStringList m_lines;
    mutable QByteArray m_stderr;
};
