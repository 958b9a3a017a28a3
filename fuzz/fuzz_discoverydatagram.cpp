// Reads arbitrary bytes as a discovery datagram, as the service does with whatever reaches its
// multicast port from the LAN. A datagram that reads must write back to the very same datagram,
// and to text that reads again: two services must never disagree about what one said.
#include "cloudservice/discovery/kdiscoverydatagram.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<int>(size));
    KDiscoveryDatagram datagram;
    const KDiscoveryDatagram::ReadResult result = KDiscoveryDatagram::read(input, datagram);
    if (size > static_cast<size_t>(KDiscoveryDatagram::maxBytes)
        && result != KDiscoveryDatagram::ReadResult::Oversized)
        std::abort();
    if (result != KDiscoveryDatagram::ReadResult::Ok)
        return 0;

    const QByteArray written = datagram.toBytes();
    KDiscoveryDatagram again;
    if (written.size() > KDiscoveryDatagram::maxBytes
        || KDiscoveryDatagram::read(written, again) != KDiscoveryDatagram::ReadResult::Ok)
        std::abort();
    if (again.type != datagram.type || again.deviceId != datagram.deviceId
        || again.peerPort != datagram.peerPort || again.generation != datagram.generation)
        std::abort();
    if (!KDiscoveryDatagram::isDeviceId(datagram.deviceId) || datagram.peerPort == 0)
        std::abort();
    return 0;
}
