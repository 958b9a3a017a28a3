/*
 * Bytes from the socket go through a frame reader as they arrive, and whole frames collect in a
 * list for the test to query; arrival is driven by readyRead, so the test has to keep events
 * running while it waits.
 */
#include "rawchannelclient.h"

RawChannelClient::RawChannelClient()
{
    QObject::connect(&m_socket, &QLocalSocket::readyRead, [this] { onReadable(); });
}

bool RawChannelClient::connectTo(const QString& path, int timeoutMs)
{
    m_socket.connectToServer(path);
    return m_socket.waitForConnected(timeoutMs);
}

void RawChannelClient::send(const QByteArray& bytes)
{
    m_socket.write(bytes);
    m_socket.flush();
}

const zor::lumo::channel::ChannelReply* RawChannelClient::replyTo(qint64 requestId) const
{
    // Searched from the newest, so a second reply to the same id hides the first. The pointer
    // leads into m_frames, so use it before more frames arrive.
    for (auto frame = m_frames.crbegin(); frame != m_frames.crend(); ++frame) {
        if (frame->__isset.reply && frame->reply.requestId == requestId)
            return &frame->reply;
    }
    return nullptr;
}

void RawChannelClient::onReadable()
{
    m_reader.append(m_socket.readAll());
    zor::lumo::channel::ChannelFrame frame;
    // One read may hold several frames or a part of one. The loop ends on NeedMore and on Error
    // alike, keeping the frames that came before.
    while (m_reader.next(&frame) == KChannelFrameReader::Result::Frame)
        m_frames.append(frame);
}
