#include "channel/kchannelframereader.h"

#include <QtEndian>

#include <utility>

using zor::lumo::channel::ChannelFrame;

KChannelFrameReader::KChannelFrameReader(int maxFrameBytes)
    : m_maxFrameBytes(maxFrameBytes)
{ }

void KChannelFrameReader::append(const QByteArray& bytes)
{
    if (!hasError())
        m_buffer.append(bytes);
}

KChannelFrameReader::Result KChannelFrameReader::next(ChannelFrame* frame)
{
    if (hasError())
        return Result::Error;
    if (bufferedBytes() < KChannelFrames::headerBytes)
        return Result::NeedMore;
    const char* start = m_buffer.constData() + m_offset;
    const quint32 length = qFromBigEndian<quint32>(start);
    // Checked before the body arrives, so that a hostile length is never waited for.
    if (length == 0)
        return fail(QStringLiteral("empty frame"));
    if (length > quint32(m_maxFrameBytes)) {
        return fail(QStringLiteral("frame of %1 bytes passes the limit of %2 bytes")
                        .arg(length)
                        .arg(m_maxFrameBytes));
    }
    if (quint32(bufferedBytes() - KChannelFrames::headerBytes) < length)
        return Result::NeedMore;
    ChannelFrame parsed;
    if (!KChannelFrames::parse(start + KChannelFrames::headerBytes, length, &parsed))
        return fail(
            QStringLiteral("frame of %1 bytes does not read as a ChannelFrame").arg(length));
    m_offset += KChannelFrames::headerBytes + int(length);
    compact();
    if (frame)
        *frame = std::move(parsed);
    return Result::Frame;
}

void KChannelFrameReader::reset()
{
    m_buffer.clear();
    m_offset = 0;
    m_error.clear();
}

KChannelFrameReader::Result KChannelFrameReader::fail(const QString& error)
{
    m_error = error;
    m_buffer.clear();
    m_offset = 0;
    return Result::Error;
}

void KChannelFrameReader::compact()
{
    // Taken bytes are dropped once they are the larger part, so that the buffer neither grows
    // without bound nor moves its rest after every small frame.
    if (m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    } else if (m_offset > m_buffer.size() / 2) {
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
}
