/*
 * Checks the JSON text that the protocol records are written to, and that reading this text gives
 * the record back. Two table-driven suites cover the writer: one compares whole texts of default
 * records, the other sets a single member to a telling value and looks for its fragment. Table
 * rows hold function pointers, so a record is built and written only while its own test runs. The
 * closing tests send samples from RecordSamples through writeToText and readFromText, then compare
 * both ends with RecordSamples::same.
 */
#include "recordsamples.h"

#include "softbus/protocol/communicationcontent.h"
#include "softbus/protocol/devicerecords.h"
#include "softbus/protocol/jsonfields.h"
#include "softbus/protocol/messagerecords.h"
#include "softbus/protocol/requestrecords.h"
#include "softbus/protocol/transferrecords.h"

#include "support/casename.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>

namespace {

using namespace SoftBus::Protocol;
using Internal::CommunicationContent;

// Turns a record type into a plain function without parameters, so that its address fits
// Case::write. The type must be default constructible.
template<typename Record>
std::string written()
{
    return writeToText(Record());
}

// Shared by the device and message texts below, so a changed identity member alters all of them at
// once. Strings at namespace scope are initialised in the order they are defined here, so each
// piece must stand above the constants that join it.
const std::string kIdentity = R"({"app_id":"","device_id":"","device_name":"","user_id":""})";
const std::string kKey = R"({"app_id":"","device_id":"","user_id":""})";
const std::string kBody = R"({"action":"","content":"","version":0})";
// The code starts at -1 rather than 0, as it also does in the device response rows.
const std::string kStatus = R"({"code":-1,"msg":""})";
// Adjacent literals are joined before any + is applied, so each + here has a std::string on one
// side.
const std::string kDevice
    = R"({"ability_info":[],"additional_info":{"roaming_device_id":""},)"
      R"("client_info":{"channel":"","type":"","version":""},"ext":"","identify_info":)"
    + kIdentity
    + R"(,"last_modified_time":0,"net_info":{"ip":"","port":0,"ports":[],"type":""},)"
      R"("os_info":{"branch":"","brand":"","level":"","type":""},"register_time":0,"status":0})";
// Not valid JSON alone: it has the closing brace but no opening one. Its keys all sort after
// "body" and "channel_source", so both message texts can put their own head before it.
const std::string kMsgTail = R"("client_id":0,"from":)" + kIdentity
    + R"(,"handle_status":0,"ip":"","msg_id":0,"port":0,"receive_time":0,"to":)" + kIdentity + "}";
const std::string kMsg = R"({"body":)" + kBody + "," + kMsgTail;
// The extra key goes between body and client_id because "ch" sorts before "cl".
const std::string kKMsg = R"({"body":)" + kBody + R"(,"channel_source":0,)" + kMsgTail;

// The exact text of each default record: compact, keys sorted, every member present.
struct Case
{
    const char* name;
    // A plain pointer also accepts the lambdas in the table, but only while they capture nothing.
    std::string (*write)();
    // Owns its text, since many rows join it from the shared constants at start-up.
    std::string text;

    // GoogleTest prints a parameter through this operator; without it a failure would show the raw
    // bytes of the struct.
    friend std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }
};

class DefaultRecordText : public ::testing::TestWithParam<Case>
{ };

TEST_P(DefaultRecordText, WritesEveryMemberCompactly)
{
    const std::string text = GetParam().write();
    EXPECT_EQ(text, GetParam().text);
    // The comparison above would accept whitespace that also stood in the expected text. This
    // check fails in that case too, which works because no default value contains a blank.
    EXPECT_EQ(text.find_first_of(" \n\t\r"), std::string::npos);
}

// Defaults are not all zero: taskId in the envelope, fileResult, fileStatus, the response codes
// and the operation of Discover are -1. Key spelling is part of the comparison, so renaming a key
// in a record breaks its row and those of the records that nest it.
const Case kDefaultCases[] = {
    { "Operation", &written<Operation>, R"({"ability":0,"type":0})" },
    { "Envelope", &written<CommunicationContent>,
        R"({"body":"","channelType":0,"done":false,"operation":{"ability":0,"type":0},)"
        R"("taskId":-1})" },
    { "DeviceIdentify", &written<DeviceIdentify>, kIdentity },
    { "DeviceKey", &written<DeviceKey>, kKey },
    { "DeviceInfo", &written<DeviceInfo>, kDevice },
    { "DeviceInfoResponse", &written<DeviceResponse<DeviceInfo>>,
        R"({"code":-1,"data":)" + kDevice + R"(,"msg":""})" },
    { "DeviceListResponse", &written<DeviceResponse<DeviceInfoList>>,
        R"({"code":-1,"data":{"devices":[]},"msg":""})" },
    { "LastModifiedResponse", &written<DeviceResponse<LastModifiedTime>>,
        R"({"code":-1,"data":{"last_modified_time":0},"msg":""})" },
    { "NoticeStatus",
        [] {
            NoticeStatus notice;
            // One default entry brings the nested text into view; an empty list would give only
            // [].
            notice.devices.append(DeviceStatus());
            return writeToText(notice);
        },
        R"({"devices":[{"identify_info":)" + kIdentity + R"(,"type":0,"update_keys":[]}]})" },
    { "Msg", &written<Msg>, kMsg },
    { "KMsg", &written<KMsg>, kKMsg },
    { "MsgList",
        [] {
            MsgList list;
            list.msgs.append(Msg());
            return writeToText(list);
        },
        R"({"msgs":[)" + kMsg + "]}" },
    { "UnreadMsg", &written<UnreadMsg>,
        R"({"body":)" + kBody + R"(,"from":)" + kIdentity
            + R"(,"handle_status":0,"msg_id":0,)"
              R"("receive_time":0,"to":)"
            + kIdentity + "}" },
    { "AckMsg", &written<AckMsg>,
        R"({"client_id":0,"invalid_devices":[],"receive_time":0,"status_info":)" + kStatus + "}" },
    { "AckProcess", &written<AckProcess>, R"({"client_id":0,"status_info":)" + kStatus + "}" },
    { "RecvUnread", &written<RecvUnread>,
        R"({"client_id":0,"msgs":[],"next_cur":0,"queue":"","status_info":)" + kStatus + "}" },
    { "UnreadNumItem", &written<UnreadNumItem>, R"({"count":0,"queue":""})" },
    { "FileTask", &written<KFileTaskInfo>,
        R"({"currentOffet":0,"fileId":"","filePath":"","fileResult":-1,"fileSize":0,)"
        R"("fileStatus":-1,"ip":"","msg":)"
            + kKMsg + R"(,"ownerId":"","port":0,"taskId":0,"taskType":0,"time":0})" },
    { "Ping", &written<PingNearFieldResult>, R"({"devices":[],"ports":[]})" },
    { "Discover", &written<DiscoverServiceInfoResult>,
        R"({"device":)" + kDevice
            + R"(,"id":0,"ip":"","name":"","operation":-1,"port":0,"state":0})" },
    { "OnlineReply", &written<OnlineReply>, R"({"online":false})" },
    { "SuccessReply", &written<SuccessReply>, R"({"success":false})" },
    { "DiscoverIdReply", &written<DiscoverIdReply>, R"({"discoverId":0})" },
    { "DeviceNameRequest", &written<DeviceNameRequest>, R"({"device":)" + kKey + R"(,"name":""})" },
    { "SendMsgRequest", &written<SendMsgRequest>,
        R"({"body":)" + kBody
            + R"(,"filePath":"","fileTransferEncrypt":false,"routeType":0,"sendMode":0,)"
              R"("targets":[]})" },
    { "HandleMsgRequest", &written<HandleMsgRequest>,
        R"({"cur":0,"handleStatus":0,"lastCur":0,"queue":""})" },
    { "QueryOfflineMsgRequest", &written<QueryOfflineMsgRequest>,
        R"({"action":"","count":0,"lastCur":0,"lastMaxCur":0})" },
    { "DiscoverServiceRequest", &written<DiscoverServiceRequest>,
        R"({"id":0,"name":"","operation":0,"type":0})" },
};

// Makes one test of each row, so a new record needs only a new row.
INSTANTIATE_TEST_SUITE_P(
    Records, DefaultRecordText, ::testing::ValuesIn(kDefaultCases), CaseName());

// Numbers keep their member's type, also at the edges of that type.
struct NumberCase
{
    const char* name;
    std::string (*write)();
    // Includes the quoted key, so the same digits under another member cannot match.
    const char* fragment;

    friend std::ostream& operator<<(std::ostream& out, const NumberCase& c)
    {
        return out << c.name;
    }
};

class NumberText : public ::testing::TestWithParam<NumberCase>
{ };

TEST_P(NumberText, IsWrittenWithTheMembersType)
{
    const std::string text = GetParam().write();
    // Looking for a fragment keeps the row independent of the other members; the whole text is
    // printed on failure.
    EXPECT_NE(text.find(GetParam().fragment), std::string::npos) << text;
}

const NumberCase kNumberCases[] = {
    { "UInt64Max",
        [] {
            Msg msg;
            // Equals 2^64 - 1; passed through a signed 64-bit type it would come out as -1.
            msg.client_id = std::numeric_limits<quint64>::max();
            return writeToText(msg);
        },
        R"("client_id":18446744073709551615)" },
    { "UInt32Max",
        [] {
            Msg msg;
            // Fits quint32 but not a signed 32-bit int, where the same bits mean -1.
            msg.receive_time = std::numeric_limits<quint32>::max();
            return writeToText(msg);
        },
        R"("receive_time":4294967295)" },
    { "CodeMinusOne",
        [] {
            CommunicationContent content;
            // Must keep its sign; as an unsigned 32-bit number it would read 4294967295.
            content.channelType = -1;
            return writeToText(content);
        },
        R"("channelType":-1)" },
    { "CodeMin",
        [] {
            Operation operation;
            operation.type = std::numeric_limits<int>::min();
            return writeToText(operation);
        },
        R"("type":-2147483648)" },
    { "Int64Min",
        [] {
            CommunicationContent content;
            content.taskId = std::numeric_limits<qint64>::min();
            return writeToText(content);
        },
        R"("taskId":-9223372036854775808)" },
    { "Int64Max",
        [] {
            KFileTaskInfo task;
            // A double cannot hold this value and would round it to 9223372036854775808, so the
            // last digit shows that the number stayed an integer.
            task.fileSize = std::numeric_limits<qint64>::max();
            return writeToText(task);
        },
        R"("fileSize":9223372036854775807)" },
    { "IntNegativeInList",
        [] {
            NetInfo net;
            // Covers list elements, whose sign and order must both survive.
            net.ports = { -1, 2 };
            return writeToText(net);
        },
        R"("ports":[-1,2])" },
    { "BoolTrue",
        [] {
            CommunicationContent content;
            // The default is false, so only true proves that the member's value is what gets
            // written.
            content.done = true;
            return writeToText(content);
        },
        R"("done":true)" },
};

INSTANTIATE_TEST_SUITE_P(Members, NumberText, ::testing::ValuesIn(kNumberCases), CaseName());

// Only brand is set, yet "branch" shows the same value, while level and type stay empty.
TEST(RecordWriting, BrandIsWrittenUnderBothKeys)
{
    OsInfo os;
    os.brand = QStringLiteral("A");
    EXPECT_EQ(writeToText(os), R"({"branch":"A","brand":"A","level":"","type":""})");
}

TEST(RecordWriting, DeviceInfoRoundTrip)
{
    const DeviceInfo in = RecordSamples::deviceInfo();
    DeviceInfo out;
    // Stops here on failure, so a record that was only partly read is never compared.
    ASSERT_TRUE(readFromText(writeToText(in), out));
    EXPECT_TRUE(RecordSamples::same(in, out)) << writeToText(out);
}

// Takes the same sample as the KMsg test below, but holds it as a Msg. RecordSamples::kMsg is a
// function, unlike the kMsg text constant above.
TEST(RecordWriting, MsgRoundTripLeavesChannelSourceOut)
{
    const Msg in = RecordSamples::kMsg();
    const std::string text = writeToText(in);
    EXPECT_EQ(text.find("channel_source"), std::string::npos);
    Msg out;
    ASSERT_TRUE(readFromText(text, out));
    EXPECT_TRUE(RecordSamples::same(in, out)) << writeToText(out);
}

TEST(RecordWriting, KMsgRoundTripKeepsChannelSource)
{
    const KMsg in = RecordSamples::kMsg();
    KMsg out;
    ASSERT_TRUE(readFromText(writeToText(in), out));
    // A default KMsg writes 0 here, so -1 can only have come through the text.
    EXPECT_EQ(out.channel_source, -1);
    EXPECT_TRUE(RecordSamples::same(in, out)) << writeToText(out);
}

// The task nests a whole KMsg under "msg", so this trip also covers a record inside a record.
TEST(RecordWriting, FileTaskRoundTrip)
{
    const KFileTaskInfo in = RecordSamples::fileTaskInfo();
    KFileTaskInfo out;
    ASSERT_TRUE(readFromText(writeToText(in), out));
    EXPECT_TRUE(RecordSamples::same(in, out)) << writeToText(out);
}

// Covers the nested operation object next to the plain members of the envelope.
TEST(RecordWriting, EnvelopeRoundTrip)
{
    const CommunicationContent in = RecordSamples::content();
    CommunicationContent out;
    ASSERT_TRUE(readFromText(writeToText(in), out));
    EXPECT_TRUE(RecordSamples::same(in, out)) << writeToText(out);
}

} // namespace
