#include "cloudservice/channel/kchannelserver.h"

#include "channel/kchannelframereader.h"
#include "channel/kchannelframes.h"
#include "common/kpeercredentials.h"
#include "common/ksocketfolder.h"
#include "common/kstalesocket.h"
#include "zavlite/kxloggerlite.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

using zor::lumo::LumoIpcArg;
using zor::lumo::LumoIpcResult;
using zor::lumo::LumoIpcResultCode;
using zor::lumo::OpenCloudDiskArg;
using zor::lumo::channel::ChannelCall;
using zor::lumo::channel::ChannelFrame;
using zor::lumo::channel::ChannelUser;

namespace {

void logLine(const QString& text)
{
    KxLoggerLite::writeInfo(L"service.channel", text.toStdWString());
}

QString sessionText(quint64 session)
{
    return QStringLiteral("session ") + QString::number(session);
}

// A stale socket is replaced; a live service or anything else at the path keeps it taken.
bool clearPath(const QString& path, QString* error)
{
    const KStaleSocket::Outcome outcome = KStaleSocket::clear(path, error);
    if (outcome == KStaleSocket::Outcome::Removed)
        logLine(QStringLiteral("removed the stale socket ") + path);
    return outcome != KStaleSocket::Outcome::Taken;
}

ChannelUser channelUser(const KChannelUser& user)
{
    ChannelUser out;
    out.userId = user.userId.toStdString();
    out.userName = user.userName.toStdString();
    out.dataDir = user.dataDir.toStdString();
    return out;
}

} // namespace

struct KChannelServer::Session
{
    QPointer<QLocalSocket> socket;
    KChannelFrameReader reader;
    // Bytes handed to the socket since the session opened; the frames waiting to be told they
    // were written, by the count their last byte brings it to, oldest first. What Qt still holds
    // (bytesToWrite) is all that has not reached the kernel: counting it, rather than adding up
    // bytesWritten signals, stays right when Qt leaves out a signal it would emit inside another.
    qint64 queued = 0;
    // What had reached the kernel when last looked at (after each write, on each bytesWritten):
    // still known once the client has gone and Qt has dropped what it held.
    qint64 reachedKernel = 0;
    std::deque<std::pair<qint64, Written>> waiting;

    void noteReachedKernel()
    {
        if (socket && socket->state() == QLocalSocket::ConnectedState)
            reachedKernel = std::max(reachedKernel, queued - socket->bytesToWrite());
    }

    Session(QLocalSocket* s, int maxFrameBytes)
        : socket(s)
        , reader(maxFrameBytes)
    { }
};

KChannelServer::KChannelServer(QObject* parent)
    : KChannelServer(Limits(), parent)
{ }

KChannelServer::KChannelServer(Limits limits, QObject* parent)
    : QObject(parent)
    , m_limits(limits)
{ }

KChannelServer::~KChannelServer()
{
    // Nobody is told any more: the receivers may be half destroyed themselves.
    const QSignalBlocker blocker(this);
    m_silent = true;
    close();
}

bool KChannelServer::listen(const QString& socketPath, QString* error)
{
    QString ignored;
    QString& why = error ? *error : ignored;
    if (m_server) {
        why = QStringLiteral("already listening on ") + m_server->fullServerName();
        return false;
    }
    const QString path = QFileInfo(socketPath).absoluteFilePath();
    if (!KSocketFolder::prepare(path, &why) || !clearPath(path, &why))
        return false;
    auto server = std::make_unique<QLocalServer>(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    server->setMaxPendingConnections(m_limits.maxSessions);
    if (!server->listen(path)) {
        why = QStringLiteral("cannot listen on ") + path + QStringLiteral(": ")
            + server->errorString();
        return false;
    }
    // Qt makes the socket 0700; nothing is executed through it.
    if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        why = QStringLiteral("cannot restrict the socket ") + path;
        return false;
    }
    m_server = server.release();
    connect(m_server, &QLocalServer::newConnection, this, &KChannelServer::onNewConnection);
    logLine(QStringLiteral("listening on ") + path);
    return true;
}

void KChannelServer::close()
{
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    std::vector<quint64> ids;
    for (const auto& entry : m_sessions)
        ids.push_back(entry.first);
    // What a socket takes now reaches its host even after this process has gone; the rest is
    // dropped with the session, and its senders hear so.
    for (const quint64 id : ids) {
        const auto found = m_sessions.find(id);
        if (found != m_sessions.end() && found->second->socket)
            found->second->socket->flush();
        settle(id);
    }
    while (!m_sessions.empty())
        closeSession(m_sessions.begin()->first, QStringLiteral("the service stops"));
}

bool KChannelServer::isListening() const
{
    return m_server && m_server->isListening();
}

QString KChannelServer::socketPath() const
{
    return m_server ? m_server->fullServerName() : QString();
}

void KChannelServer::setLumoHandler(const std::string& method, LumoHandler handler)
{
    // A later handler for the same method replaces the earlier one, and an empty one makes the
    // method unknown again.
    m_lumoHandlers[method] = std::move(handler);
}

void KChannelServer::setOpenCloudDiskHandler(OpenCloudDiskHandler handler)
{
    m_openCloudDiskHandler = std::move(handler);
}

void KChannelServer::reply(
    quint64 session, qint64 requestId, bool ok, const zor::lumo::LumoIpcResult& result)
{
    if (m_sessions.count(session) == 0)
        return;
    // An empty result from encode() is taken as a frame over the limit.
    QByteArray bytes = KChannelFrames::encode(
        KChannelFrames::reply(requestId, ok, result), m_limits.maxFrameBytes);
    if (bytes.isEmpty()) {
        // The host must still hear of the call, or its caller waits forever.
        logLine(sessionText(session) + QStringLiteral(": the reply to call ")
            + QString::number(requestId) + QStringLiteral(" passes the frame limit"));
        // The failure carries just a code and is encoded without the configured limit, so a small
        // maxFrameBytes does not suppress it as well.
        LumoIpcResult failed;
        failed.code = LumoIpcResultCode::FailedOnLumoInternalError;
        bytes = KChannelFrames::encode(KChannelFrames::reply(requestId, true, failed));
    }
    send(session, bytes);
}

bool KChannelServer::broadcast(quint64 session, const QString& message, Written written)
{
    if (m_sessions.count(session) == 0)
        return false;
    const QByteArray bytes = KChannelFrames::encode(
        KChannelFrames::broadcast(message.toStdString()), m_limits.maxFrameBytes);
    if (bytes.isEmpty()) {
        logLine(sessionText(session) + QStringLiteral(": a broadcast of ")
            + QString::number(message.size())
            + QStringLiteral(" characters passes the frame limit"));
        return false;
    }
    send(session, bytes, std::move(written));
    return true;
}

void KChannelServer::setLoginState(bool logined, const KChannelUser& user)
{
    // Stored before anything is sent, so that a session opened from now on starts with the new
    // state too.
    m_logined = logined;
    m_user = user;
    const QByteArray bytes = loginStateFrame();
    std::vector<quint64> ids;
    for (const auto& entry : m_sessions)
        ids.push_back(entry.first);
    // Sending may close a session that does not read; the list is taken first.
    for (quint64 id : ids)
        send(id, bytes);
}

QByteArray KChannelServer::loginStateFrame() const
{
    return KChannelFrames::encode(KChannelFrames::loginState(m_logined, channelUser(m_user)));
}

void KChannelServer::onNewConnection()
{
    while (QLocalSocket* socket = m_server ? m_server->nextPendingConnection() : nullptr) {
        // Before a byte is sent: the login state names the user and their folder.
        QString who;
        if (!KPeerCredentials::isOwnUser(socket->socketDescriptor(), &who)) {
            logLine(QStringLiteral("refused a client of ") + who
                + QStringLiteral(": only this user's own programs are served"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        if (int(m_sessions.size()) >= m_limits.maxSessions) {
            logLine(QStringLiteral("refused a session: ") + QString::number(m_sessions.size())
                + QStringLiteral(" sessions are open, the limit"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const quint64 id = m_nextSession++;
        m_sessions.emplace(id, std::make_unique<Session>(socket, m_limits.maxFrameBytes));
        connect(socket, &QLocalSocket::readyRead, this, [this, id] { onReadable(id); });
        connect(socket, &QLocalSocket::bytesWritten, this, [this, id] { settle(id); });
        connect(socket, &QLocalSocket::disconnected, this,
            [this, id] { closeSession(id, QStringLiteral("the client left")); });
        logLine(sessionText(id) + QStringLiteral(" opened"));
        send(id, loginStateFrame());
        if (m_sessions.count(id) == 0)
            continue;
        Q_EMIT sessionOpened(id);
        // Bytes that came with the connection.
        if (m_sessions.count(id) && socket->bytesAvailable() > 0)
            onReadable(id);
    }
}

void KChannelServer::onReadable(quint64 session)
{
    auto found = m_sessions.find(session);
    if (found == m_sessions.end() || !found->second->socket)
        return;
    Session& s = *found->second;
    // One read may hold several frames or part of one. The loop hands on the complete frames, and
    // the reader keeps the remainder until more bytes arrive.
    s.reader.append(s.socket->readAll());
    for (;;) {
        ChannelFrame frame;
        const KChannelFrameReader::Result result = s.reader.next(&frame);
        if (result == KChannelFrameReader::Result::NeedMore)
            return;
        if (result == KChannelFrameReader::Result::Error) {
            // After a framing error the start of the next frame is unknown, so the session ends
            // instead of skipping ahead.
            closeSession(session, s.reader.error());
            return;
        }
        // A handler may close the session or the whole server; nothing of it is touched then.
        if (!handleFrame(session, frame) || m_sessions.count(session) == 0)
            return;
    }
}

bool KChannelServer::handleFrame(quint64 session, const ChannelFrame& frame)
{
    // Calls and sign-ins are what a client may send; a frame of another kind closes the session.
    // The return value tells onReadable() not to touch it again.
    switch (KChannelFrames::kindOf(frame)) {
    case KChannelFrames::Kind::Call:
        handleCall(session, frame.call);
        return true;
    case KChannelFrames::Kind::SignIn:
        Q_EMIT signInRequested(session, QString::fromStdString(frame.signIn.userId),
            QString::fromStdString(frame.signIn.userName),
            QString::fromStdString(frame.signIn.token));
        return true;
    default:
        closeSession(session, QStringLiteral("a frame only the service sends"));
        return false;
    }
}

void KChannelServer::handleCall(quint64 session, const ChannelCall& call)
{
    // Checked in order: the declared argument type, whether the bytes parse as it, then the
    // handler. A wrong argument is therefore reported as invalid even when its method has no
    // handler.
    if (call.functionName == "lumoIpcCall") {
        LumoIpcArg arg;
        if (call.argType != "LumoIpcArg" || !KChannelFrames::parse(call.arg, &arg))
            return answer(session, call.requestId, LumoIpcResultCode::FailedOnInvalidParameters);
        const auto handler = m_lumoHandlers.find(arg.method);
        if (handler == m_lumoHandlers.end() || !handler->second)
            return answer(session, call.requestId, LumoIpcResultCode::FailedOnMethodNoFound);
        // A copy: the handler may replace itself while it runs.
        const LumoHandler run = handler->second;
        return run(session, call.requestId, arg);
    }
    if (call.functionName == "openCloudDisk") {
        OpenCloudDiskArg arg;
        if (call.argType != "OpenCloudDiskArg" || !KChannelFrames::parse(call.arg, &arg))
            return answer(session, call.requestId, LumoIpcResultCode::FailedOnInvalidParameters);
        if (!m_openCloudDiskHandler)
            return answer(session, call.requestId, LumoIpcResultCode::FailedOnMethodNoFound);
        // Copied for the same reason as above.
        const OpenCloudDiskHandler run = m_openCloudDiskHandler;
        return run(session, call.requestId, arg);
    }
    answer(session, call.requestId, LumoIpcResultCode::FailedOnMethodNoFound);
}

void KChannelServer::answer(quint64 session, qint64 requestId, int code)
{
    LumoIpcResult result;
    // The ok flag stays true even for failures: the call was received and answered, and the code
    // says how it went.
    result.code = code;
    reply(session, requestId, true, result);
}

void KChannelServer::send(quint64 session, const QByteArray& bytes, Written written)
{
    const auto found = m_sessions.find(session);
    if (found == m_sessions.end() || !found->second->socket || bytes.isEmpty()) {
        if (written)
            written(false);
        return;
    }
    Session& s = *found->second;
    QLocalSocket* socket = s.socket;
    // Its end as if the whole frame were taken: a frame taken in part is never told written.
    if (written)
        s.waiting.emplace_back(s.queued + bytes.size(), std::move(written));
    const qint64 taken = socket->write(bytes);
    s.queued += std::max<qint64>(taken, 0);
    // Written through now, so that what the client may already read is known as written even
    // when it leaves before the next bytesWritten. A client found gone closes the session
    // from inside the flush.
    socket->flush();
    if (m_sessions.count(session) == 0)
        return;
    s.noteReachedKernel();
    if (taken != bytes.size()) {
        closeSession(session, QStringLiteral("the socket takes no more: ") + socket->errorString());
        return;
    }
    if (socket->bytesToWrite() > m_limits.maxQueuedBytes) {
        closeSession(session,
            QString::number(socket->bytesToWrite())
                + QStringLiteral(" bytes wait for a client that does not read"));
    }
}

void KChannelServer::settle(quint64 session)
{
    // Bounded: each turn tells one frame, and frames sent meanwhile end past what was written.
    while (!m_silent) {
        const auto found = m_sessions.find(session);
        if (found == m_sessions.end())
            return;
        Session& s = *found->second;
        // A socket that failed or lost its client has dropped what it held: only what reached
        // the kernel before can be taken as written.
        s.noteReachedKernel();
        if (s.waiting.empty() || s.waiting.front().first > s.reachedKernel)
            return;
        const Written told = std::move(s.waiting.front().second);
        s.waiting.pop_front();
        // It may send, or close this session or the whole server.
        told(true);
    }
}

void KChannelServer::closeSession(quint64 session, const QString& reason)
{
    // What already left is told so, whatever signal Qt did not emit.
    settle(session);
    const auto found = m_sessions.find(session);
    if (found == m_sessions.end())
        return;
    const std::unique_ptr<Session> closing = std::move(found->second);
    m_sessions.erase(found);
    if (QLocalSocket* socket = closing->socket) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    logLine(sessionText(session) + QStringLiteral(" closed: ") + reason);
    if (!m_silent) {
        for (const auto& frame : closing->waiting)
            frame.second(false);
    }
    Q_EMIT sessionClosed(session);
}
