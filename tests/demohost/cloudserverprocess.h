#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

// The cloud server program on loopback, with a data folder of its own, for as long as the
// object lives.
class CloudServerProcess
{
public:
    CloudServerProcess() = default;
    ~CloudServerProcess();
    CloudServerProcess(const CloudServerProcess&) = delete;
    CloudServerProcess& operator=(const CloudServerProcess&) = delete;

    // Starts it with these accounts ("id:name:password") and waits for its "ready url=" line.
    bool start(const QStringList& accounts, int timeoutMs = 30000);
    QUrl url() const { return m_url; }
    // What it wrote to stderr, for failure messages.
    QString errors() const;

private:
    QTemporaryDir m_dataDir;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_stdout;
    QUrl m_url;
};
