#include "zavlite/channel/kchannelcloudsvrproxy.h"

#include "channel/kchannelframereader.h"
#include "channel/kchannelframes.h"
#include "common/kpeercredentials.h"
#include "common/ksocketfolder.h"
#include "hostipc/lumoipcmetatypes.h"
#include "zavlite/kxloggerlite.h"

#include <QLocalSocket>
#include <QMetaObject>
#include <QTimer>

#include <cstring>
#include <utility>

using zor::lumo::LumoIpcArg;
using zor::lumo::LumoIpcResult;
using zor::lumo::OpenCloudDiskArg;
using zor::lumo::channel::ChannelFrame;
using zor::lumo::channel::ChannelLoginState;
using zor::lumo::channel::ChannelReply;

namespace {

void logLine(const QString& text)
{
    KxLoggerLite::writeInfo(L"zavlite.channel", text.toStdWString());
}

// The type's name with or without its namespace, as QGenericArgument or Q_ARG spell it.
bool isType(const char* name, const char* type)
{
    constexpr const char prefix[] = "zor::lumo::";
    // sizeof counts the closing NUL, hence the minus one: 11 characters are compared and skipped,
    // and "zor::lumo::LumoIpcArg" becomes "LumoIpcArg".
    if (std::strncmp(name, prefix, sizeof(prefix) - 1) == 0)
        name += sizeof(prefix) - 1;
    return std::strcmp(name, type) == 0;
}

// A call argument ready for framing. An empty record tells asyncCall that the argument cannot be
// sent.
struct SerialisedArg
{
    std::string type;
    std::string record;
    // The LumoIpcArg's method; empty for the other records.
    QString method;
};

// The record in Thrift binary with its type's name; empty when the type is none of the two.
SerialisedArg serialisedArg(const QGenericArgument& arg)
{
    const char* type = arg.name();
    if (!type || !arg.data())
        return {};
    // The argument holds only an untyped pointer, so the name is the sole ground for the casts
    // below.
    if (isType(type, "LumoIpcArg")) {
        const auto& record = *static_cast<const LumoIpcArg*>(arg.data());
        return { "LumoIpcArg", KChannelFrames::serialise(record),
            QString::fromStdString(record.method) };
    }
    if (isType(type, "OpenCloudDiskArg")) {
        return { "OpenCloudDiskArg",
            KChannelFrames::serialise(*static_cast<const OpenCloudDiskArg*>(arg.data())), {} };
    }
    return {};
}

// Queues the receiver's slot with the answer. The slot is a bare method name without the SLOT()
// digit, and must take (bool, QString, LumoIpcResult). A missing slot is only logged; finish
// announces the result all the same.
void deliver(QObject* receiver, const QByteArray& slot, bool ok, const QString& requestId,
    const LumoIpcResult& result)
{
    if (!receiver)
        return;
    const bool queued = QMetaObject::invokeMethod(receiver, slot.constData(), Qt::QueuedConnection,
        Q_ARG(bool, ok), Q_ARG(QString, requestId), Q_ARG(zor::lumo::LumoIpcResult, result));
    if (!queued) {
        logLine(QStringLiteral("no slot ") + QString::fromLatin1(slot)
            + QStringLiteral(" for the reply to call ") + requestId);
    }
}

} // namespace

KChannelCloudSvrProxy::KChannelCloudSvrProxy(const QString& socketPath, QObject* parent)
    : KCloudSvrProxy(parent)
    , m_socketPath(socketPath)
    , m_events(new KLumoEventObject(this))
    , m_retryTimer(new QTimer(this))
    , m_holdTimer(new QTimer(this))
    , m_reader(std::make_unique<KChannelFrameReader>())
{
    zor::lumo::registerLumoIpcMetaTypes();
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, &KChannelCloudSvrProxy::connectNow);
    m_holdTimer->setSingleShot(true);
    connect(m_holdTimer, &QTimer::timeout, this, &KChannelCloudSvrProxy::expireHeld);
}

KChannelCloudSvrProxy::~KChannelCloudSvrProxy()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    failPending();
    failHeld();
}

void KChannelCloudSvrProxy::start()
{
    if (m_started)
        return;
    m_started = true;
    connectNow();
}

bool KChannelCloudSvrProxy::isConnected() const
{
    return m_state == State::Ready;
}

void KChannelCloudSvrProxy::signIn(
    const QString& userId, const QString& userName, const QString& token)
{
    const SignIn request { userId, userName, token };
    // m_signIn outlives the connection and is repeated after a reconnect. An empty user id means
    // sign-out, so nothing may be kept to repeat.
    if (userId.isEmpty())
        m_signIn.reset();
    else
        m_signIn = request;
    if (isConnected()) {
        sendSignIn(request);
        return;
    }
    // Only the latest request waits. A sign-out made while offline waits too, as a request with
    // empty fields.
    m_queuedSignIn = request;
}

void KChannelCloudSvrProxy::signOut()
{
    signIn(QString(), QString(), QString());
}

void KChannelCloudSvrProxy::forgetSignIn()
{
    // Nothing is sent: only the repeat at the next connection is cancelled, and the service's
    // present sign-in stays.
    m_signIn.reset();
    m_queuedSignIn.reset();
}

QString KChannelCloudSvrProxy::asyncCall(
    const QString& function, QGenericArgument arg, QObject* receiver, const QString& slot)
{
    SerialisedArg serialised = serialisedArg(arg);
    if (serialised.record.empty())
        return {};
    const qint64 id = m_nextRequest;
    QByteArray bytes = KChannelFrames::encode(KChannelFrames::call(
        id, function.toStdString(), std::move(serialised.type), std::move(serialised.record)));
    if (bytes.isEmpty()) {
        logLine(
            QStringLiteral("the call of ") + function + QStringLiteral(" passes the frame limit"));
        return {};
    }
    ++m_nextRequest;
    Pending call { receiver, slot.toLatin1(), function, serialised.method };
    if (!isConnected()) {
        hold(id, std::move(bytes), std::move(call));
        return QString::number(id);
    }
    m_pending[id] = std::move(call);
    // When the service stops reading, this drops the connection, and the call is answered
    // ok=false like every other waiting one.
    sendFrame(bytes);
    return QString::number(id);
}

void KChannelCloudSvrProxy::hold(qint64 id, QByteArray frame, Pending call)
{
    // Answered as a lost connection answers, so that the caller hears it the same way: queued,
    // after asyncCall has returned the id the answer names.
    if (int(m_held.size()) >= maxHeldCalls) {
        logLine(QStringLiteral("call ") + QString::number(id) + QStringLiteral(" failed: ")
            + QString::number(maxHeldCalls) + QStringLiteral(" calls wait for a connection"));
        finish(call, false, QString::number(id), LumoIpcResult());
        return;
    }
    Held held { id, std::move(frame), std::move(call), {} };
    held.since.start();
    m_held.push_back(std::move(held));
    if (!m_holdTimer->isActive())
        m_holdTimer->start(m_holdMs);
}

void KChannelCloudSvrProxy::placeHeld()
{
    m_holdTimer->stop();
    while (!m_held.empty() && isConnected()) {
        Held held = std::move(m_held.front());
        m_held.pop_front();
        m_pending[held.id] = std::move(held.call);
        sendFrame(held.frame);
    }
    // A drop while placing left the rest held, their time still running.
    if (!m_held.empty())
        expireHeld();
}

void KChannelCloudSvrProxy::expireHeld()
{
    // Held in the order they were made, so the oldest is at the front.
    while (!m_held.empty() && m_held.front().since.elapsed() >= m_holdMs) {
        const Held held = std::move(m_held.front());
        m_held.pop_front();
        logLine(QStringLiteral("call ") + QString::number(held.id)
            + QStringLiteral(" failed: no connection within ") + QString::number(m_holdMs)
            + QStringLiteral(" ms"));
        finish(held.call, false, QString::number(held.id), LumoIpcResult());
    }
    if (m_held.empty())
        return;
    m_holdTimer->start(int(qMax<qint64>(0, m_holdMs - m_held.front().since.elapsed())));
}

void KChannelCloudSvrProxy::failHeld()
{
    m_holdTimer->stop();
    const std::deque<Held> held = std::exchange(m_held, {});
    for (const Held& call : held)
        finish(call.call, false, QString::number(call.id), LumoIpcResult());
}

void KChannelCloudSvrProxy::connectNow()
{
    if (m_state != State::Idle)
        return;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    m_reader->reset();
    m_state = State::Connecting;
    // A folder or socket another user could have put there is not even connected to.
    QString untrusted;
    if (!KSocketFolder::checkBeforeConnect(m_socketPath, &untrusted)) {
        refuse(untrusted);
        return;
    }
    m_socket = new QLocalSocket(this);
    connect(m_socket, &QLocalSocket::connected, this, &KChannelCloudSvrProxy::onConnected);
    connect(m_socket, &QLocalSocket::readyRead, this, &KChannelCloudSvrProxy::onReadable);
    connect(m_socket, &QLocalSocket::disconnected, this,
        [this] { drop(QStringLiteral("the service closed the connection")); });
    connect(m_socket, &QLocalSocket::errorOccurred, this,
        [this, socket = m_socket] { drop(socket->errorString()); });
    m_socket->connectToServer(m_socketPath);
}

void KChannelCloudSvrProxy::onConnected()
{
    if (m_state != State::Connecting)
        return;
    // Nothing has been sent yet, and nothing is until the service's login state has come: a
    // listener of another user never hears the sign-in.
    QString who;
    if (!KPeerCredentials::isOwnUser(m_socket->socketDescriptor(), &who)) {
        refuse(m_socketPath + QStringLiteral(" is served by ") + who
            + QStringLiteral(", not by this user"));
        return;
    }
    m_refusal.clear();
    m_state = State::AwaitingLogin;
}

void KChannelCloudSvrProxy::refuse(const QString& reason)
{
    // Said once: the retries find the same as long as nobody changes anything.
    if (reason != m_refusal)
        logLine(QStringLiteral("not connecting: ") + reason);
    m_refusal = reason;
    drop(reason);
}

void KChannelCloudSvrProxy::onReadable()
{
    // Remembered so that the loop can tell whether a handler has replaced the socket meanwhile.
    QLocalSocket* const socket = m_socket;
    if (!socket || m_state == State::Idle)
        return;
    m_reader->append(socket->readAll());
    // One read can bring several frames or part of one; an unfinished frame stays in the reader
    // until more bytes come.
    for (;;) {
        ChannelFrame frame;
        const KChannelFrameReader::Result result = m_reader->next(&frame);
        if (result == KChannelFrameReader::Result::NeedMore)
            return;
        if (result == KChannelFrameReader::Result::Error) {
            drop(m_reader->error());
            return;
        }
        // Whatever the signals' receivers did may have ended this connection.
        if (!handleFrame(frame) || m_socket != socket || m_state == State::Idle)
            return;
    }
}

bool KChannelCloudSvrProxy::handleFrame(const ChannelFrame& frame)
{
    switch (KChannelFrames::kindOf(frame)) {
    case KChannelFrames::Kind::Reply:
        handleReply(frame.reply);
        return true;
    case KChannelFrames::Kind::Broadcast:
        emitBroadcast(QString::fromStdString(frame.broadcast.message));
        return true;
    case KChannelFrames::Kind::LoginState:
        handleLoginState(frame.loginState);
        return true;
    default:
        drop(QStringLiteral("the service sent a frame only the host sends"));
        return false;
    }
}

void KChannelCloudSvrProxy::handleReply(const ChannelReply& reply)
{
    const auto found = m_pending.find(reply.requestId);
    if (found == m_pending.end()) {
        logLine(QStringLiteral("a reply to call ") + QString::number(reply.requestId)
            + QStringLiteral(", which waits no more"));
        return;
    }
    // Taken out of the map before answering, so a later drop cannot answer the same call again
    // with ok=false.
    const Pending pending = std::move(found->second);
    m_pending.erase(found);
    finish(pending, reply.ok, QString::number(reply.requestId), reply.result);
}

void KChannelCloudSvrProxy::finish(
    const Pending& call, bool ok, const QString& requestId, const LumoIpcResult& result)
{
    deliver(call.receiver, call.slot, ok, requestId, result);
    // Queued behind the slot's call, so that its receiver has seen the answer first.
    QMetaObject::invokeMethod(
        this,
        [this, function = call.function, method = call.method, requestId, ok, result] {
            Q_EMIT callFinished(function, method, requestId, ok, result);
        },
        Qt::QueuedConnection);
}

void KChannelCloudSvrProxy::handleLoginState(const ChannelLoginState& state)
{
    const bool wasLogined = m_logined;
    const QString previousUser = m_user.userId;
    m_logined = state.logined;
    m_user.userId = QString::fromStdString(state.user.userId);
    m_user.userName = QString::fromStdString(state.user.userName);
    m_user.dataDir = QString::fromStdString(state.user.dataDir);
    const bool changed = wasLogined != m_logined || previousUser != m_user.userId;
    const bool connectionMade = m_state == State::AwaitingLogin;
    if (connectionMade) {
        m_state = State::Ready;
        m_retryMs = firstRetryMs;
        logLine(QStringLiteral("connected to ") + m_socketPath);
        // The kept sign-in goes to a service that has nobody (it restarted) or this user; one
        // where another host signed someone else in meanwhile is left to that host.
        if (m_queuedSignIn)
            sendSignIn(*std::exchange(m_queuedSignIn, std::nullopt));
        else if (m_signIn && (!m_logined || m_user.userId == m_signIn->userId))
            sendSignIn(*m_signIn);
        // After the sign-in, which the service takes first, and before anyone hears of the
        // connection, so that calls made from the signals' receivers come after them.
        placeHeld();
    }
    if (changed)
        Q_EMIT loginStatusChanged();
    if (connectionMade && isConnected()) {
        Q_EMIT connectedChanged(true);
        if (isConnected())
            Q_EMIT m_events->SocketConnected();
        return;
    }
    // The service takes soft-bus registrations only while someone is signed in, so those made
    // before the sign-in were refused: a sign-in (or another user) on a live connection is
    // announced as a new connection, and clients register again for it.
    if (changed && m_logined && isConnected())
        Q_EMIT m_events->SocketConnected();
}

void KChannelCloudSvrProxy::emitBroadcast(const QString& message)
{
    // Queued like the replies, so that frames reach their receivers in the order they came: a
    // service answers a send with its reply and then an event for the task id the reply names,
    // and the event is lost when it overtakes the reply.
    QMetaObject::invokeMethod(
        m_events, [events = m_events, message] { Q_EMIT events->signal_broadcast(message); },
        Qt::QueuedConnection);
}

bool KChannelCloudSvrProxy::sendFrame(const QByteArray& bytes)
{
    if (!m_socket || bytes.isEmpty())
        return false;
    m_socket->write(bytes);
    // Counts what the socket has not yet passed on, this frame included, so the frame that crosses
    // the limit is lost with the connection.
    if (m_socket->bytesToWrite() > m_maxQueuedBytes) {
        drop(QString::number(m_socket->bytesToWrite())
            + QStringLiteral(" bytes wait for a service that does not read"));
        return false;
    }
    return true;
}

void KChannelCloudSvrProxy::sendSignIn(const SignIn& request)
{
    // A sign-out goes out as the same frame with three empty strings.
    sendFrame(KChannelFrames::encode(KChannelFrames::signIn(request.userId.toStdString(),
        request.userName.toStdString(), request.token.toStdString())));
}

void KChannelCloudSvrProxy::drop(const QString& reason)
{
    if (m_state == State::Idle)
        return;
    const bool wasReady = m_state == State::Ready;
    // Changed before anything else, so that a nested drop returns at once and receivers already
    // see the connection as gone.
    m_state = State::Idle;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    if (wasReady)
        logLine(QStringLiteral("connection lost: ") + reason);
    failPending();
    // This attempt uses the present delay and the doubling serves the next: from d the waits are
    // d, 2d, 4d, up to maxRetryMs.
    m_retryTimer->start(m_retryMs);
    m_retryMs = qMin(m_retryMs * 2, maxRetryMs);
    // Only a connection that was announced is reported lost; failed attempts stay silent. It comes
    // last, when the calls are answered and the retry is armed.
    if (wasReady)
        Q_EMIT connectedChanged(false);
}

void KChannelCloudSvrProxy::failPending()
{
    // Emptied first, so no call can be answered twice. The map is ordered by id, so failures are
    // queued in the order the calls were made.
    const std::map<qint64, Pending> pending = std::exchange(m_pending, {});
    for (const auto& [id, call] : pending)
        finish(call, false, QString::number(id), LumoIpcResult());
}
