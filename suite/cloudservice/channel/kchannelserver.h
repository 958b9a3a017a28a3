#pragma once

#include "lumoipc_types.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>

class QLocalServer;

namespace zor::lumo::channel {
class ChannelCall;
class ChannelFrame;
} // namespace zor::lumo::channel

struct KChannelUser
{
    QString userId;
    QString userName;
    QString dataDir;
};

// The service's side of the host's cloud channel: a local socket that each host process holds a
// session on. Calls reach the handlers by their method, replies and broadcasts go back to the
// session that is meant, and every session hears the login state first and on every change.
class KChannelServer : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KChannelServer)
public:
    struct Limits
    {
        int maxSessions = 16;
        int maxFrameBytes = 8 << 20;
        qint64 maxQueuedBytes = 64 << 20;
    };

    // Two constructors rather than a defaulted Limits argument: a nested struct's member
    // initialisers cannot serve as a default argument inside its own class.
    explicit KChannelServer(QObject* parent = nullptr);
    explicit KChannelServer(Limits limits, QObject* parent = nullptr);
    ~KChannelServer() override;

    // Makes missing folders of the path (0700) and refuses a folder that is not the user's alone
    // (KSocketFolder); removes a stale socket file of the user's, refuses when a live service
    // answers there, the socket is another user's or the path is no socket. The socket is the
    // user's alone (0600), and a client that runs as anyone else is closed unserved.
    bool listen(const QString& socketPath, QString* error);
    // Stops listening, removes the socket file and closes every session, after handing each
    // socket what it takes without waiting.
    void close();
    bool isListening() const;
    QString socketPath() const;
    int sessionCount() const { return int(m_sessions.size()); }

    using LumoHandler
        = std::function<void(quint64 session, qint64 requestId, const zor::lumo::LumoIpcArg& arg)>;
    using OpenCloudDiskHandler = std::function<void(
        quint64 session, qint64 requestId, const zor::lumo::OpenCloudDiskArg& arg)>;
    // By LumoIpcArg.method. A call no handler takes is answered ok with code 8, an argument
    // that does not read as its type with code 4.
    void setLumoHandler(const std::string& method, LumoHandler handler);
    void setOpenCloudDiskHandler(OpenCloudDiskHandler handler);

    // Told once for a frame: true once its last byte is in the session's socket (out of this
    // process, for the host to read even if the service stops now), false when the session
    // closed before that.
    using Written = std::function<void(bool written)>;

    // Ignored when the session is gone.
    void reply(quint64 session, qint64 requestId, bool ok, const zor::lumo::LumoIpcResult& result);
    // False, and written never told, when nothing is sent: the session is gone or the broadcast
    // passes the frame limit. Otherwise written is told later, or at once when sending closed
    // the session.
    bool broadcast(quint64 session, const QString& message, Written written = {});
    // To every session now, and to each new session first.
    void setLoginState(bool logined, const KChannelUser& user);
    bool isLogined() const { return m_logined; }
    KChannelUser user() const { return m_user; }

Q_SIGNALS:
    void sessionOpened(quint64 session);
    void sessionClosed(quint64 session);
    void signInRequested(
        quint64 session, const QString& userId, const QString& userName, const QString& token);

private:
    struct Session;

    void onNewConnection();
    void onReadable(quint64 session);
    // False when the frame closed the session.
    bool handleFrame(quint64 session, const zor::lumo::channel::ChannelFrame& frame);
    void handleCall(quint64 session, const zor::lumo::channel::ChannelCall& call);
    void answer(quint64 session, qint64 requestId, int code);
    void send(quint64 session, const QByteArray& bytes, Written written = {});
    // Tells the frames whose bytes all left the process.
    void settle(quint64 session);
    QByteArray loginStateFrame() const;
    void closeSession(quint64 session, const QString& reason);

    Limits m_limits;
    QLocalServer* m_server = nullptr;
    std::map<quint64, std::unique_ptr<Session>> m_sessions;
    std::map<std::string, LumoHandler> m_lumoHandlers;
    OpenCloudDiskHandler m_openCloudDiskHandler;
    quint64 m_nextSession = 1;
    bool m_logined = false;
    // In the destructor: nobody is told any more, neither by signal nor by Written.
    bool m_silent = false;
    KChannelUser m_user;
};
