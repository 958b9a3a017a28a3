#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The frames of the floor programs (bench_floorrelay, bench_qtfloorrelay) and of the benchmark
// clients that talk to them: a 4-byte big-endian length N, then N bytes: one type byte and an
// 8-byte big-endian id, then the content. No JSON and no Thrift: the floor carries the content
// and the least a relay needs to answer for it.
namespace FloorFrame {

constexpr char Message = 'm';
constexpr char Ack = 'a';
constexpr size_t LengthBytes = 4;
constexpr size_t HeaderBytes = 9;
// As the services' peer frames: anything longer is a broken stream.
constexpr size_t MaxBody = 262144;

struct Frame
{
    char type = 0;
    uint64_t id = 0;
    std::string content;
};

inline void appendFrame(std::string& out, char type, uint64_t id, const char* content, size_t size)
{
    const size_t body = HeaderBytes + size;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char((body >> shift) & 0xff));
    out.push_back(type);
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(char((id >> shift) & 0xff));
    out.append(content, size);
}

inline std::string frame(char type, uint64_t id, const std::string& content = std::string())
{
    std::string out;
    appendFrame(out, type, id, content.data(), content.size());
    return out;
}

// Takes one whole frame off the front of buffer (from offset *start, which it moves on);
// 0 while none is whole, -1 for a broken stream, 1 with a frame.
inline int takeFrame(const std::string& buffer, size_t* start, Frame& out)
{
    const size_t left = buffer.size() - *start;
    if (left < LengthBytes)
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(buffer.data() + *start);
    const size_t body = (size_t(p[0]) << 24) | (size_t(p[1]) << 16) | (size_t(p[2]) << 8) | p[3];
    if (body < HeaderBytes || body > MaxBody)
        return -1;
    if (left < LengthBytes + body)
        return 0;
    out.type = char(p[4]);
    out.id = 0;
    for (int i = 0; i < 8; ++i)
        out.id = (out.id << 8) | p[5 + i];
    out.content.assign(buffer, *start + LengthBytes + HeaderBytes, body - HeaderBytes);
    *start += LengthBytes + body;
    return 1;
}

// Drops what takeFrame has consumed once it is a good part of the buffer.
inline void compact(std::string& buffer, size_t* start)
{
    if (*start > 0 && (*start == buffer.size() || *start > 65536)) {
        buffer.erase(0, *start);
        *start = 0;
    }
}

} // namespace FloorFrame
