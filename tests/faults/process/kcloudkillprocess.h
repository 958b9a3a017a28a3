#pragma once

#include <QProcess>
#include <QString>

#include <memory>

// The cloud server program for a kill campaign: on 127.0.0.1 at one port for all its runs, so
// that its clients keep the address across restarts, with one account.
class KCloudKillProcess
{
public:
    KCloudKillProcess(QString dataDir, QString account);
    ~KCloudKillProcess();
    KCloudKillProcess(const KCloudKillProcess&) = delete;
    KCloudKillProcess& operator=(const KCloudKillProcess&) = delete;

    // False when it exits or says nothing in time.
    bool start(int timeoutMs);
    // SIGKILL, as in a crash.
    void kill();
    QString url() const;
    QString output() const { return QString::fromUtf8(m_output.right(4000)); }

private:
    QString m_dataDir;
    QString m_account;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_output;
};
