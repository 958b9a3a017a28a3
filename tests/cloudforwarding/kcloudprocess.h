#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

// Runs the cloud server program for a test on 127.0.0.1 or an address of a network namespace
// (any free port), with its log in a
// file, and reads the address from its ready line.
class KCloudProcess
{
public:
    KCloudProcess(QString dataDir, QStringList accounts);
    ~KCloudProcess();
    KCloudProcess(const KCloudProcess&) = delete;
    KCloudProcess& operator=(const KCloudProcess&) = delete;

    // Runs it inside `ip netns exec <netns>`, listening on address, from the next start on.
    void setNetwork(const QString& netns, const QString& address);
    // False when it exits or says nothing in time.
    bool start(int timeoutMs = 60000);
    void stop();
    // http://<address>:<port>
    QString url() const { return m_url; }
    quint16 port() const;
    QString log() const;
    // What it printed, for a failure's message.
    QString output() const;

private:
    QString m_dataDir;
    QStringList m_accounts;
    QString m_netns;
    QString m_address = QStringLiteral("127.0.0.1");
    std::unique_ptr<QProcess> m_process;
    QByteArray m_stdout;
    QString m_url;
};
