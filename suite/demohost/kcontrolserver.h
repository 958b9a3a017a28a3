#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;
class QLocalSocket;

// A local socket (mode 0600) that takes one JSON object per line, {"cmd": "<name>", ...}, and
// answers each with one JSON object per line, in the order the lines came. A command may answer
// later (at most once); the next line of that connection waits for it. A line that is no JSON
// object, or names no known command, is answered {"ok":false,"error":...}; a line over
// maxLineBytes, or more than maxQueuedLines waiting, closes the connection.
class KControlServer : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KControlServer)
public:
    static constexpr qint64 maxLineBytes = qint64(1) << 20;
    static constexpr int maxQueuedLines = 256;
    using Reply = std::function<void(const QJsonObject& answer)>;
    using Command = std::function<void(const QJsonObject& request, const Reply& reply)>;

    explicit KControlServer(QObject* parent = nullptr);
    ~KControlServer() override;

    // Replaces a stale socket file at the path. False with the reason when it cannot listen.
    bool listen(const QString& path, QString* error);
    QString path() const { return m_path; }
    void addCommand(const QString& name, Command command);
    // Clients connected now.
    int connectionCount() const { return m_connections.size(); }

    static QJsonObject failure(const QString& why);

private:
    struct Connection;

    void onNewConnection();
    void onReadable(QLocalSocket* socket);
    void runNext(QLocalSocket* socket);
    void answer(QLocalSocket* socket, const QJsonObject& answer);
    void dispatch(QLocalSocket* socket, const QByteArray& line);

    QLocalServer* m_server;
    QString m_path;
    QHash<QString, Command> m_commands;
    QHash<QLocalSocket*, Connection*> m_connections;
};
