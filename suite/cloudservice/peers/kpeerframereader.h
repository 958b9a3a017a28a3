#pragma once

#include <QByteArray>
#include <QString>

#include <json/reader.h>
#include <json/value.h>

#include <memory>

// Cuts the bytes of a connection into frames: a 4-byte big-endian length N, then N bytes of one
// JSON object, 1 <= N <= maxFrameBytes. Bytes may come in any pieces. A length beyond the limit
// is an error as soon as it is read, before its bytes arrive; after an error the reader takes no
// more (the connection is to be closed).
class KPeerFrameReader
{
public:
    enum class Status { NeedMore, Frame, Error };

    explicit KPeerFrameReader(int maxFrameBytes);
    ~KPeerFrameReader();
    KPeerFrameReader(const KPeerFrameReader&) = delete;
    KPeerFrameReader& operator=(const KPeerFrameReader&) = delete;

    void append(const QByteArray& bytes);
    // The next complete frame's object, when there is one.
    Status take(Json::Value* object);
    // Why the reader stopped.
    QString error() const { return m_error; }
    // Bytes held that belong to no frame taken yet.
    int pendingBytes() const { return m_buffer.size() - m_offset; }
    // The length of the frame take() returned last.
    int lastFrameBytes() const { return m_lastFrameBytes; }
    // Applies from the next frame's length on.
    void setMaxFrameBytes(int maxFrameBytes) { m_maxFrameBytes = maxFrameBytes; }

private:
    Status stop(const QString& error);

    int m_maxFrameBytes;
    int m_lastFrameBytes = 0;
    std::unique_ptr<Json::CharReader> m_json;
    QByteArray m_buffer;
    int m_offset = 0;
    QString m_error;
};
