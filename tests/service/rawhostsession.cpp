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

// The event of a broadcast: the method, and the envelope it returns.
bool eventOf(const QString& broadcast, QString& method, Internal::CommunicationContent& content)
{
    const KSoftBusBroadcast::Split split = KSoftBusBroadcast::split(broadcast);
    Json::Value event;
    return JsonFields::parseObject(
               QByteArray::fromBase64(
                   split.parameters.value(QStringLiteral("SoftBusEvent")).toLatin1())
                   .toStdString(),
               event)
        && JsonFields::asString(event["__method__"], method) && event["__return__"].isString()
        && readFromText(event["__return__"].asString(), content);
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

bool RawHostSession::place(const std::map<std::string, std::string>& argMap)
{
    zor::lumo::LumoIpcArg arg;
    arg.method = "requestSoftBusCommunicator";
    arg.argMap = argMap;
    const QByteArray frame = KChannelFrames::encode(KChannelFrames::call(
        ++m_lastRequestId, "lumoIpcCall", "LumoIpcArg", KChannelFrames::serialise(arg)));
    return ::send(m_fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL) == frame.size();
}

bool RawHostSession::listenForMessages(int timeoutMs)
{
    if (!place({ { "__method__", "listenMessage" },
            { "operation", writeToText(Operation { 1, 6 }) } }))
        return false;
    const qint64 id = m_lastRequestId;
    return waitUntil(
               [&] {
                   readNow();
                   return m_replies.contains(id) || m_ended;
               },
               timeoutMs)
        && m_replies.contains(id);
}

bool RawHostSession::request(int type, int ability, const QString& body)
{
    Internal::CommunicationContent content;
    content.operation = Operation { type, ability };
    content.body = body;
    return place({ { "__method__", "send" }, { "content", writeToText(content) } });
}

QList<RawHostSession::Answer> RawHostSession::answersOf(int type, int ability) const
{
    QList<Answer> list;
    for (const Answer& answer : m_answers) {
        if (answer.type == type && answer.ability == ability)
            list.append(answer);
    }
    return list;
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
    QString method;
    Internal::CommunicationContent content;
    if (!frame.__isset.broadcast
        || !eventOf(QString::fromStdString(frame.broadcast.message), method, content))
        return;
    if (method == QLatin1String("send")) {
        m_answers.append({ content.operation.type, content.operation.ability, content.body });
        return;
    }
    Json::Value body;
    if (!(content.operation == Operation { 1, 6 })
        || !JsonFields::parseObject(content.body.toStdString(), body))
        return;
    for (const Json::Value& msg : body["msgs"]) {
        Handed handed;
        JsonFields::asUInt64(msg["client_id"], handed.clientId);
        JsonFields::asUInt64(msg["msg_id"], handed.msgId);
        m_handed.append(handed);
    }
}
