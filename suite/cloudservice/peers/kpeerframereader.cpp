#include "cloudservice/peers/kpeerframereader.h"

#include <QtEndian>

#include <exception>

namespace {

constexpr int headerBytes = 4;
// Deeper than any record of ours nests; the parser recurses once per level.
constexpr int maxJsonDepth = 32;

std::unique_ptr<Json::CharReader> strictJsonReader()
{
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    builder.settings_["stackLimit"] = maxJsonDepth;
    return std::unique_ptr<Json::CharReader>(builder.newCharReader());
}

} // namespace

KPeerFrameReader::KPeerFrameReader(int maxFrameBytes)
    : m_maxFrameBytes(maxFrameBytes)
    , m_json(strictJsonReader())
{ }

KPeerFrameReader::~KPeerFrameReader() = default;

void KPeerFrameReader::append(const QByteArray& bytes)
{
    if (!m_error.isEmpty())
        return;
    // What was taken is let go of before the buffer grows, so it holds at most one frame more
    // than a piece.
    if (m_offset > 0) {
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
    m_buffer.append(bytes);
}

KPeerFrameReader::Status KPeerFrameReader::take(Json::Value* object)
{
    if (!m_error.isEmpty())
        return Status::Error;
    if (pendingBytes() < headerBytes)
        return Status::NeedMore;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData() + m_offset);
    if (length == 0)
        return stop(QStringLiteral("empty frame"));
    if (length > quint32(m_maxFrameBytes))
        return stop(QStringLiteral("frame of %1 bytes exceeds the limit of %2 bytes")
                        .arg(length)
                        .arg(m_maxFrameBytes));
    if (pendingBytes() - headerBytes < int(length))
        return Status::NeedMore;
    const char* begin = m_buffer.constData() + m_offset + headerBytes;
    m_offset += headerBytes + int(length);
    m_lastFrameBytes = int(length);
    Json::Value root;
    bool parsed = false;
    try {
        parsed = m_json->parse(begin, begin + length, &root, nullptr);
    } catch (const std::exception&) {
        // Nesting beyond the stack limit is reported by throwing.
        parsed = false;
    }
    if (!parsed || !root.isObject())
        return stop(QStringLiteral("frame is not a JSON object"));
    object->swap(root);
    return Status::Frame;
}

KPeerFrameReader::Status KPeerFrameReader::stop(const QString& error)
{
    m_error = error;
    m_buffer.clear();
    m_offset = 0;
    return Status::Error;
}
