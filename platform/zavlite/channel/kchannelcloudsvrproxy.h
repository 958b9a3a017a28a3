#pragma once

#include "zavlite/channel/zavlitechannel_export.h"
#include "zavlite/kcloudsvrproxy.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <optional>

class KChannelFrameReader;
class QLocalSocket;
class QTimer;

namespace zor::lumo {
class LumoIpcResult;
} // namespace zor::lumo

namespace zor::lumo::channel {
class ChannelFrame;
class ChannelLoginState;
class ChannelReply;
class ChannelSignIn;
} // namespace zor::lumo::channel

// The host's cloud service front over the local cloud service's socket. It connects at start()
// and, whenever the connection is lost, again after a pause that grows from 100 ms to 2 s.
// A connection counts as made once the service's first login state has arrived; only then are
// calls placed and SocketConnected emitted. A sign-in, or another user, on a live connection
// emits SocketConnected as well, since the service refuses soft-bus registrations while nobody
// is signed in. Everything runs on the thread the object lives on.
//
// The socket must be the user's own (KSocketFolder: its folder and the socket file), and so must
// the service: the uid at the other end (SO_PEERCRED) is checked as soon as the connection is
// made, before anything is sent. Anything else is refused with a log line and retried like a
// failed connection.
class ZAVLITE_CHANNEL_EXPORT KChannelCloudSvrProxy : public KCloudSvrProxy
{
    Q_OBJECT
    Q_DISABLE_COPY(KChannelCloudSvrProxy)
public:
    static constexpr int firstRetryMs = 100;
    static constexpr int maxRetryMs = 2000;
    static constexpr qint64 defaultMaxQueuedBytes = qint64(64) << 20;

    explicit KChannelCloudSvrProxy(const QString& socketPath, QObject* parent = nullptr);
    // Calls still waiting are answered ok=false.
    ~KChannelCloudSvrProxy() override;

    void start();
    bool isConnected() const;
    // Sent at once when connected, otherwise when the next connection is made (the latest
    // request only). The sign-in is kept and sent again on every later connection, since a
    // service that restarted has nobody signed in; signOut and forgetSignIn end that.
    void signIn(const QString& userId, const QString& userName, const QString& token);
    void signOut();
    // Stops sending this host's sign-in on later connections, without signing the service out
    // (another host of the computer signed in to it).
    void forgetSignIn();
    // Output the service has not read yet beyond which the connection is given up.
    void setMaxQueuedBytes(qint64 bytes) { m_maxQueuedBytes = bytes; }

    // "lumoIpcCall" and the like with a "LumoIpcArg", or "openCloudDisk" with an
    // "OpenCloudDiskArg": the record is serialised before the call returns. Empty when not
    // connected, the type is another, the record is missing or too large for a frame.
    QString asyncCall(const QString& function, QGenericArgument arg, QObject* receiver,
        const QString& slot) override;
    bool isLogined() const override { return m_logined; }
    void getUserInfo(KCloudUserInfo& info) const override { info = m_user; }
    KLumoEventObject* lumoEventObject() const override { return m_events; }

Q_SIGNALS:
    void connectedChanged(bool connected);
    // Every answered call, after the receiver's slot has been served: also a call made
    // without a receiver, and the calls answered ok=false when the connection is lost (not
    // those the destructor answers). `method` is the LumoIpcArg's method, empty for the other
    // records ("openCloudDisk"). The result's type is in "hostipc/lumoipcmetatypes.h".
    void callFinished(const QString& function, const QString& method, const QString& requestId,
        bool ok, const zor::lumo::LumoIpcResult& result);

private:
    enum class State { Idle, Connecting, AwaitingLogin, Ready };
    struct Pending
    {
        QPointer<QObject> receiver;
        QByteArray slot;
        QString function;
        QString method;
    };
    struct SignIn
    {
        QString userId;
        QString userName;
        QString token;
    };

    void connectNow();
    void onConnected();
    // The socket is not the user's own service: given up like a failed connection.
    void refuse(const QString& reason);
    void onReadable();
    // The connection is lost or given up: every waiting call fails, a retry is planned.
    void drop(const QString& reason);
    // False when the frame ended the connection.
    bool handleFrame(const zor::lumo::channel::ChannelFrame& frame);
    void handleReply(const zor::lumo::channel::ChannelReply& reply);
    void handleLoginState(const zor::lumo::channel::ChannelLoginState& state);
    void emitBroadcast(const QString& message);
    bool sendFrame(const QByteArray& bytes);
    void sendSignIn(const SignIn& request);
    void failPending();
    // Answers the call's receiver, then tells callFinished.
    void finish(const Pending& call, bool ok, const QString& requestId,
        const zor::lumo::LumoIpcResult& result);

    QString m_socketPath;
    KLumoEventObject* m_events;
    QLocalSocket* m_socket = nullptr;
    QTimer* m_retryTimer;
    std::unique_ptr<KChannelFrameReader> m_reader;
    std::map<qint64, Pending> m_pending;
    std::optional<SignIn> m_queuedSignIn;
    // The sign-in each new connection gets.
    std::optional<SignIn> m_signIn;
    State m_state = State::Idle;
    // The last reason a connection was refused for, so that a retry does not say it again.
    QString m_refusal;
    bool m_started = false;
    int m_retryMs = firstRetryMs;
    qint64 m_maxQueuedBytes = defaultMaxQueuedBytes;
    qint64 m_nextRequest = 1;
    bool m_logined = false;
    KCloudUserInfo m_user;
};
