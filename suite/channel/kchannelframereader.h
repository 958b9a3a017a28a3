#pragma once

#include "channel/kchannelframes.h"

#include <QByteArray>
#include <QString>

// Takes frames out of a byte stream as their bytes arrive, in whatever pieces. A length outside
// 1..maxFrameBytes or a body that does not read as one frame breaks the stream for good: the
// reader says why and takes nothing more, since nothing after it can be trusted to start a
// frame. Nothing here throws.
class KChannelFrameReader
{
public:
    enum class Result { Frame, NeedMore, Error };

    explicit KChannelFrameReader(int maxFrameBytes = KChannelFrames::maxFrameBytes);

    void append(const QByteArray& bytes);
    // The next complete frame, when there is one.
    Result next(zor::lumo::channel::ChannelFrame* frame);

    bool hasError() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }
    // Bytes received and not yet taken as frames.
    int bufferedBytes() const { return m_buffer.size() - m_offset; }
    // Forgets everything, the error too, for a new stream.
    void reset();

private:
    Result fail(const QString& error);
    void compact();

    QByteArray m_buffer;
    int m_offset = 0;
    int m_maxFrameBytes;
    QString m_error;
};
