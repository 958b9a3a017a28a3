#pragma once

#include "zavlite/channel/zavlitechannel_export.h"
#include "zavlite/kcloudsvrproxy.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>

#include <deque>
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
// calls placed and SocketConnected emitted. A call made meanwhile is held and placed, in order,
// right after the next connection's first login state, or answered ok=false when too many are
// held or it waited too long: no call goes unanswered. A sign-in, or another user, on a live
// connection emits SocketConnected as well, since the service refuses soft-bus registrations while
// nobody is signed in. Everything runs on the thread the object lives on.
//
// The socket must be the user's own (KSocketFolder: its folder and the socket file), and so must
// the service: the uid at the other end (SO_PEERCRED) is checked as soon as the connection is
// made, before anything is sent. Anything else is refused with a log line and retried like a
// failed connection.
class ZAVLITE_CHANNEL_EXPORT KChannelCloudSvrProxy : public KCloudSvrProxy
{
    Q_OBJECT
    Q_DISABLE_COPY(KChannelCloudSvrProxy)
    // Read by name by those that know only KCloudSvrProxy (the module): whether the local
    // service's first login state has arrived on the current connection.
    Q_PROPERTY(bool connected READ isConnected NOTIFY connectedChanged)
public:
    static constexpr int firstRetryMs = 100;
    static constexpr int maxRetryMs = 2000;
    static constexpr qint64 defaultMaxQueuedBytes = qint64(64) << 20;
    // Calls held while there is no connection, and how long each may wait for one.
    static constexpr int maxHeldCalls = 256;
    static constexpr int defaultHoldMs = 10000;

    explicit KChannelCloudSvrProxy(const QString& socketPath, QObject* parent = nullptr);
    // Calls still waiting, held ones too, are answered ok=false.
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
    // How long a call made without a connection waits for one before it is answered ok=false.
    void setHoldMs(int ms) { m_holdMs = ms; }
    int heldCalls() const { return int(m_held.size()); }

    // "lumoIpcCall" and the like with a "LumoIpcArg", or "openCloudDisk" with an
    // "OpenCloudDiskArg": the record is serialised before the call returns. Without a
    // connection the call is held (see above) and has its id all the same. Empty only when the
    // type is another, the record is missing or too large for a frame.
    QString asyncCall(const QString& function, QGenericArgument arg, QObject* receiver,
        const QString& slot) override;
    bool isLogined() const override { return m_logined; }
    void getUserInfo(KCloudUserInfo& info) const override { info = m_user; }
    KLumoEventObject* lumoEventObject() const override { return m_events; }

Q_SIGNALS:
    void connectedChanged(bool connected);
    // Every answered call, after the receiver's slot has been served: also a call made
    // without a receiver, and the calls answered ok=false when the connection is lost or a
    // held call is given up (not those the destructor answers). `method` is the LumoIpcArg's
    // method, empty for the other records ("openCloudDisk"). The result's type is in
    // "hostipc/lumoipcmetatypes.h".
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
    // A call made without a connection: its frame, ready to go, and since when it waits.
    struct Held
    {
        qint64 id = 0;
        QByteArray frame;
        Pending call;
        QElapsedTimer since;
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
    void hold(qint64 id, QByteArray frame, Pending call);
    // Right after a connection is made; stops when placing one lost the connection again.
    void placeHeld();
    // Answers ok=false the held calls whose time is up, and waits for the next one's.
    void expireHeld();
    void failHeld();
    // Answers the call's receiver, then tells callFinished.
    void finish(const Pending& call, bool ok, const QString& requestId,
        const zor::lumo::LumoIpcResult& result);

    QString m_socketPath;
    KLumoEventObject* m_events;
    QLocalSocket* m_socket = nullptr;
    QTimer* m_retryTimer;
    QTimer* m_holdTimer;
    std::unique_ptr<KChannelFrameReader> m_reader;
    std::map<qint64, Pending> m_pending;
    std::deque<Held> m_held;
    std::optional<SignIn> m_queuedSignIn;
    // The sign-in each new connection gets.
    std::optional<SignIn> m_signIn;
    State m_state = State::Idle;
    // The last reason a connection was refused for, so that a retry does not say it again.
    QString m_refusal;
    bool m_started = false;
    int m_retryMs = firstRetryMs;
    qint64 m_maxQueuedBytes = defaultMaxQueuedBytes;
    int m_holdMs = defaultHoldMs;
    qint64 m_nextRequest = 1;
    bool m_logined = false;
    KCloudUserInfo m_user;
};
