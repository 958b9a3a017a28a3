#include "service/rawhostsession.h"

#include "softbus/protocol/communicationcontent.h"
#include "softbus/protocol/jsonfields.h"
#include "softbus/protocol/ksoftbusbroadcast.h"
#include "support/waituntil.h"

#include <QFile>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

using namespace SoftBus::Protocol;

namespace {

constexpr qint64 listenRequestId = 1;

QByteArray listenFrame()
{
    zor::lumo::LumoIpcArg arg;
    arg.method = "requestSoftBusCommunicator";
    arg.argMap = { { "__method__", "listenMessage" },
        { "operation", writeToText(Operation { 1, 6 }) } };
    return KChannelFrames::encode(KChannelFrames::call(
        listenRequestId, "lumoIpcCall", "LumoIpcArg", KChannelFrames::serialise(arg)));
}

// The "msgs" of a (1,6) listenMessage event, or none.
Json::Value messagesOf(const QString& broadcast)
{
    const KSoftBusBroadcast::Split split = KSoftBusBroadcast::split(broadcast);
    Json::Value event;
    if (!JsonFields::parseObject(QByteArray::fromBase64(
                                     split.parameters.value(QStringLiteral("SoftBusEvent"))
                                         .toLatin1())
                                     .toStdString(),
            event)
        || !event["__return__"].isString())
        return {};
    Internal::CommunicationContent content;
    Json::Value body;
    if (!readFromText(event["__return__"].asString(), content)
        || !(content.operation == Operation { 1, 6 })
        || !JsonFields::parseObject(content.body.toStdString(), body))
        return {};
    return body["msgs"];
}

} // namespace

RawHostSession::~RawHostSession()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RawHostSession::connectTo(const QString& socketPath)
{
    m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(socketPath);
    std::memcpy(address.sun_path, name.constData(),
        std::min(sizeof(address.sun_path) - 1, size_t(name.size())));
    return m_fd >= 0
        && ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

bool RawHostSession::listenForMessages(int timeoutMs)
{
    const QByteArray frame = listenFrame();
    if (::send(m_fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL) != frame.size())
        return false;
    return waitUntil(
        [&] {
            readNow();
            return m_replies.contains(listenRequestId) || m_ended;
        },
        timeoutMs)
        && m_replies.contains(listenRequestId);
}

void RawHostSession::readNow()
{
    char buffer[64 * 1024];
    // Bounded by what the socket holds: the service writes no faster than this reads.
    while (m_fd >= 0 && !m_ended) {
        const ssize_t got = ::recv(m_fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (got <= 0) {
            m_ended = true;
            break;
        }
        m_reader.append(QByteArray(buffer, int(got)));
    }
    zor::lumo::channel::ChannelFrame frame;
    while (m_reader.next(&frame) == KChannelFrameReader::Result::Frame)
        take(frame);
}

bool RawHostSession::readToTheEnd(int timeoutMs)
{
    return waitUntil(
        [&] {
            readNow();
            return m_ended;
        },
        timeoutMs);
}

bool RawHostSession::wasHanded(quint64 clientId) const
{
    return std::any_of(m_handed.begin(), m_handed.end(),
        [&](const Handed& handed) { return handed.clientId == clientId; });
}

void RawHostSession::take(const zor::lumo::channel::ChannelFrame& frame)
{
    if (frame.__isset.reply)
        m_replies.append(frame.reply.requestId);
    if (!frame.__isset.broadcast)
        return;
    for (const Json::Value& msg : messagesOf(QString::fromStdString(frame.broadcast.message))) {
        Handed handed;
        JsonFields::asUInt64(msg["client_id"], handed.clientId);
        JsonFields::asUInt64(msg["msg_id"], handed.msgId);
        m_handed.append(handed);
    }
}
