// Reads arbitrary bytes as what another service sends over a peer link: cut into frames in
// pieces whose size the first byte picks, each frame read as a hello, ping, pong, msg or ack.
// Nothing may throw or crash, the reader must never hold more than a frame and a piece, and a
// frame that reads must write a frame that reads back the same.
#include "cloudservice/peers/kpeerframe.h"
#include "cloudservice/peers/kpeerframereader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int maxFrameBytes = 64 * 1024;

void checkRoundTrip(const KPeerFrame& frame)
{
    const QByteArray bytes = frame.encode();
    KPeerFrameReader reader(1 << 30);
    reader.append(bytes);
    Json::Value object;
    KPeerFrame again;
    if (reader.take(&object) != KPeerFrameReader::Status::Frame || !again.read(object, nullptr)
        || again.encode() != bytes) {
        std::fprintf(stderr, "frame does not round-trip: %s\n", bytes.constData() + 4);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int piece = 1 + data[0] % 64;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    KPeerFrameReader reader(maxFrameBytes);
    for (int offset = 0; offset < bytes.size(); offset += piece) {
        reader.append(bytes.mid(offset, piece));
        Json::Value object;
        KPeerFrameReader::Status status;
        while ((status = reader.take(&object)) == KPeerFrameReader::Status::Frame) {
            KPeerFrame frame;
            if (frame.read(object, nullptr))
                checkRoundTrip(frame);
        }
        if (reader.pendingBytes() > maxFrameBytes + 4 + piece) {
            std::fprintf(stderr, "reader holds %d bytes\n", reader.pendingBytes());
            std::abort();
        }
        if (status == KPeerFrameReader::Status::Error)
            break;
    }
    return 0;
}
