// Hands arbitrary bytes to the channel's frame reader, once whole and once in two pieces, and
// reads the record of every call it takes out as both argument types. Whatever a peer sends,
// the reader reports an error or a frame, never throws; a frame it takes writes again and
// reads back the same.
#include "channel/kchannelframereader.h"
#include "channel/kchannelframes.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using zor::lumo::channel::ChannelFrame;

void checkFrame(const ChannelFrame& frame)
{
    if (frame.__isset.call) {
        zor::lumo::LumoIpcArg lumo;
        if (KChannelFrames::parse(frame.call.arg, &lumo)) {
            zor::lumo::LumoIpcArg again;
            if (!KChannelFrames::parse(KChannelFrames::serialise(lumo), &again) || !(again == lumo))
                std::abort();
        }
        zor::lumo::OpenCloudDiskArg open;
        KChannelFrames::parse(frame.call.arg, &open);
    }
    const QByteArray bytes = KChannelFrames::encode(frame);
    KChannelFrameReader reader;
    reader.append(bytes);
    ChannelFrame back;
    if (reader.next(&back) != KChannelFrameReader::Result::Frame || !(back == frame))
        std::abort();
}

int drain(KChannelFrameReader& reader)
{
    int frames = 0;
    ChannelFrame frame;
    while (reader.next(&frame) == KChannelFrameReader::Result::Frame) {
        checkFrame(frame);
        ++frames;
    }
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes
        = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));

    KChannelFrameReader whole;
    whole.append(bytes);
    const int wholeFrames = drain(whole);

    // The same stream in two pieces gives the same frames.
    const int cut = size == 0 ? 0 : int(data[0] % size);
    KChannelFrameReader pieces;
    pieces.append(bytes.left(cut));
    int pieceFrames = drain(pieces);
    pieces.append(bytes.mid(cut));
    pieceFrames += drain(pieces);
    if (pieceFrames != wholeFrames || pieces.hasError() != whole.hasError())
        std::abort();
    return 0;
}
