#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocalSocket>
#include <QString>

// A client of the demo host's control socket: one JSON object per line each way. Calls block
// the calling thread until the answer line comes or the time is up, which suits the programs
// and tests that drive demo hosts from a process of their own.
class KDemoControl
{
public:
    explicit KDemoControl(QString socketPath);
    KDemoControl(const KDemoControl&) = delete;
    KDemoControl& operator=(const KDemoControl&) = delete;

    QString socketPath() const { return m_socketPath; }

    // Tries until the host listens (it starts listening once it runs) or the time is up.
    bool connectToHost(int timeoutMs, QString* error);
    bool isConnected() const;

    // The host's answer, or {"ok": false, "error": "<why>"} when none came.
    QJsonObject call(const QJsonObject& command, int timeoutMs = 20000);
    QJsonObject state();
    // Runs script in the page of "share" (the search panel) or "bubble"; the script's value.
    // An undefined value when the page is not there or did not answer.
    QJsonValue eval(const QString& window, const QString& script, QString* error = nullptr);
    bool screenshot(const QString& path, QString* error = nullptr);
    bool command(const QJsonObject& command, QString* error = nullptr);

private:
    bool readLine(QByteArray* line, int timeoutMs);
    void reconnect();

    QString m_socketPath;
    QLocalSocket m_socket;
    QByteArray m_buffer;
};
