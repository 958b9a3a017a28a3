// Reads every host IPC record from arbitrary bytes through the binary protocol, with the
// limits the host channel sets. Reading may fail with a Thrift exception, never otherwise.
#include "lumoipc_types.h"

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

template<typename Record>
void readRecord(const uint8_t* data, size_t size)
{
    auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>(
        const_cast<uint8_t*>(data), static_cast<uint32_t>(size));
    apache::thrift::protocol::TBinaryProtocol protocol(buffer);
    protocol.setStringSizeLimit(1 << 20);
    protocol.setContainerSizeLimit(1 << 16);
    Record record;
    try {
        record.read(&protocol);
        // A record that reads must write again.
        auto out = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
        apache::thrift::protocol::TBinaryProtocol outProtocol(out);
        record.write(&outProtocol);
    } catch (const apache::thrift::TException&) { }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    readRecord<zor::lumo::LumoIpcArg>(data, size);
    readRecord<zor::lumo::OpenCloudDiskArg>(data, size);
    readRecord<zor::lumo::LumoIpcResult>(data, size);
    return 0;
}
