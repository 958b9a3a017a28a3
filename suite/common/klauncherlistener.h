#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

// The host's end of compactlauncher: a local socket, the user's alone (0600), on which the
// launcher hands over the command line it was started with instead of running anything. The
// socket's folder must be the user's alone (KSocketFolder), and a client that runs as another
// user (SO_PEERCRED) is closed unanswered.
//
// Each request is one line of JSON, `{"arguments":["...", ...]}` (every element a string), of
// at most maxLineBytes with its newline. A request that reads is answered `{"ok":true}` and
// reported by launched; anything else (too long, not JSON, no list of strings) is answered
// `{"ok":false,"error":"<why>"}` and that connection is closed, while the listener serves on.
class KLauncherListener : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KLauncherListener)
public:
    static constexpr int maxLineBytes = 64 * 1024;
    // Connections served at once; one more is answered "busy" and closed.
    static constexpr int maxConnections = 16;
    // A connection that sends no complete line within this time is closed.
    static constexpr int idleTimeoutMs = 10000;

    // The environment variable through which compactlauncher finds the socket.
    static QString environmentVariable();

    explicit KLauncherListener(QObject* parent = nullptr);
    ~KLauncherListener() override;

    // Listens at `socketPath`. A socket file of this user left there that nobody answers on is
    // replaced; false (see errorString) when the folder is not the user's alone, someone
    // answers, the socket is another user's, the path is another kind of file, or the socket
    // cannot be made.
    bool listen(const QString& socketPath);
    bool isListening() const;
    // The socket's absolute path, empty when not listening.
    QString socketPath() const;
    void close();
    QString errorString() const { return m_error; }

Q_SIGNALS:
    // The launcher's command line, as it was given (the program's name not included).
    void launched(const QStringList& arguments);

private:
    void onNewConnection();
    void onReadable(QLocalSocket* socket);
    void serveLine(QLocalSocket* socket, const QByteArray& line);
    void refuse(QLocalSocket* socket, const QString& why);
    int connectionCount() const;

    QLocalServer* m_server = nullptr;
    QString m_error;
};
