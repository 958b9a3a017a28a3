// Reads arbitrary bytes as the text of every soft-bus record that arrives as a whole text, and
// writes each record back. Reading must never throw or crash; a record that reads must write a
// text that reads again and writes the same text.
#include "softbus/protocol/communicationcontent.h"
#include "softbus/protocol/devicerecords.h"
#include "softbus/protocol/jsonfields.h"
#include "softbus/protocol/messagerecords.h"
#include "softbus/protocol/requestrecords.h"
#include "softbus/protocol/transferrecords.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace SoftBus::Protocol;

template<typename Record>
void readAndWrite(const std::string& text)
{
    Record record;
    const bool read = readFromText(text, record);
    // A partly read record is written too: callers go on using what it holds.
    const std::string written = writeToText(record);
    if (!read)
        return;
    Record again;
    if (!readFromText(written, again) || writeToText(again) != written) {
        std::fprintf(stderr, "record text does not round-trip: %s\n", written.c_str());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    readAndWrite<DeviceResponse<DeviceInfo>>(text);
    readAndWrite<DeviceResponse<DeviceInfoList>>(text);
    readAndWrite<DeviceResponse<LastModifiedTime>>(text);
    readAndWrite<DeviceInfo>(text);
    readAndWrite<NoticeStatus>(text);
    readAndWrite<AckMsg>(text);
    readAndWrite<AckProcess>(text);
    readAndWrite<RecvUnread>(text);
    readAndWrite<UnreadNumItem>(text);
    readAndWrite<PingNearFieldResult>(text);
    readAndWrite<DiscoverServiceInfoResult>(text);
    readAndWrite<KFileTaskInfo>(text);
    readAndWrite<MsgList>(text);
    readAndWrite<KMsg>(text);
    readAndWrite<OnlineReply>(text);
    readAndWrite<SuccessReply>(text);
    readAndWrite<DiscoverIdReply>(text);
    readAndWrite<Operation>(text);
    readAndWrite<Internal::CommunicationContent>(text);
    readAndWrite<DeviceNameRequest>(text);
    readAndWrite<SendMsgRequest>(text);
    readAndWrite<HandleMsgRequest>(text);
    readAndWrite<QueryOfflineMsgRequest>(text);
    readAndWrite<DiscoverServiceRequest>(text);
    return 0;
}
