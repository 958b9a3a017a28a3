/*
 * Checks how far a record is filled when its JSON is incomplete or partly of the wrong kind, and
 * whether the read then succeeds. A table covers the plain yes or no for many record types, and
 * the tests after it look at the members left behind. Together they show a reader that takes keys
 * in a fixed order, stops at the first required key it cannot use and keeps what it has read so
 * far. A failure inside a nested record or list element stays there and does not fail the record
 * around it.
 */
#include "softbus/protocol/communicationcontent.h"
#include "softbus/protocol/devicerecords.h"
#include "softbus/protocol/jsonfields.h"
#include "softbus/protocol/messagerecords.h"
#include "softbus/protocol/requestrecords.h"
#include "softbus/protocol/transferrecords.h"

#include "support/casename.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using namespace SoftBus::Protocol;
using Internal::CommunicationContent;

// Drops the record and keeps only the result. The instances share one signature, which lets the
// table hold readers of different record types as plain function pointers.
template<typename Record>
bool reads(const std::string& text)
{
    Record record;
    return readFromText(text, record);
}

// Several tests cut or replace exact pieces of this text, such as "ext":"e", with its comma. If a
// piece is no longer found, erase and replace throw std::out_of_range, so change the text and
// those pieces together.
const std::string kDevice
    = R"({"identify_info":{"app_id":"a","user_id":"u","device_id":"d","device_name":"n"},)"
      R"("ability_info":[{"action":"x","version":1}],)"
      R"("client_info":{"version":"1","channel":"c","type":"pc"},)"
      R"("additional_info":{"roaming_device_id":"r"},"ext":"e",)"
      R"("os_info":{"type":"win","level":"10","brand":"b"},)"
      R"("net_info":{"type":"wlan","ip":"1.2.3.4","port":80,"ports":[81,82]},)"
      R"("status":1,"register_time":2,"last_modified_time":3})";
// Has the optional keys as well as the required from, to and body, with different numbers so that
// mixed-up members show.
const std::string kMessage = R"({"client_id":1,"msg_id":2,)"
                             R"("from":{"app_id":"a","user_id":"u","device_id":"d"},)"
                             R"("to":{"app_id":"a2","user_id":"u2","device_id":"d2"},)"
                             R"("body":{"action":"x","version":1,"content":"c"},)"
                             R"("receive_time":3,"handle_status":4,"ip":"h","port":5})";

// Which keys fail each whole record, and which do not.
struct Case
{
    const char* name;
    // Points to reads<Record> and so fixes which record type the text is read as.
    bool (*read)(const std::string&);
    std::string text;
    bool ok;

    friend std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }
};

class TopLevelResult : public ::testing::TestWithParam<Case>
{ };

// Looks at the result alone. What a failed or partial read leaves in the record is checked by the
// tests further down.
TEST_P(TopLevelResult, FailsOnlyOnTheKeysItInsistsOn)
{
    EXPECT_EQ(GetParam().read(GetParam().text), GetParam().ok) << GetParam().text;
}

// A required key fails its record when it is missing or of the wrong kind, an optional one does
// not. A nested record only has to be an object: AckMsg passes with status_info {} and fails with
// []. A required list only has to be an array, so MsgList passes with [{},3] and fails with {}.
// DeviceResponse insists on code and msg alone, and its data may even be 5. The rows splice in
// kDevice and kMessage, which must therefore be defined above.
const Case kTopLevelCases[] = {
    { "DeviceResponse_CodeAndMsg", &reads<DeviceResponse<DeviceInfo>>, R"({"code":0,"msg":"ok"})",
        true },
    { "DeviceResponse_NoMsg", &reads<DeviceResponse<DeviceInfo>>, R"({"code":0})", false },
    { "DeviceResponse_NoCode", &reads<DeviceResponse<DeviceInfo>>, R"({"msg":"ok"})", false },
    { "DeviceResponse_CodeAsString", &reads<DeviceResponse<DeviceInfo>>,
        R"({"code":"0","msg":"ok"})", false },
    { "DeviceResponse_DataNoObject", &reads<DeviceResponse<DeviceInfo>>,
        R"({"code":0,"msg":"","data":5})", true },
    { "DeviceResponse_DataUnreadable", &reads<DeviceResponse<DeviceInfo>>,
        R"({"code":0,"msg":"","data":{}})", true },
    { "DeviceResponse_DataDevice", &reads<DeviceResponse<DeviceInfo>>,
        R"({"code":0,"msg":"","data":)" + kDevice + "}", true },
    { "DeviceResponseList_DevicesNoArray", &reads<DeviceResponse<DeviceInfoList>>,
        R"({"code":0,"msg":"","data":{"devices":5}})", true },
    { "DeviceResponseTime_NegativeTime", &reads<DeviceResponse<LastModifiedTime>>,
        R"({"code":0,"msg":"","data":{"last_modified_time":-1}})", true },
    { "DeviceInfo_Full", &reads<DeviceInfo>, kDevice, true },
    { "DeviceInfoList_NoDevices", &reads<DeviceInfoList>, "{}", false },
    { "LastModifiedTime_Empty", &reads<LastModifiedTime>, "{}", true },
    { "NoticeStatus_NoDevices", &reads<NoticeStatus>, "{}", false },
    { "NoticeStatus_DevicesObject", &reads<NoticeStatus>, R"({"devices":{}})", false },
    { "NoticeStatus_EmptyDevices", &reads<NoticeStatus>, R"({"devices":[]})", true },
    { "NoticeStatus_UnreadableElement", &reads<NoticeStatus>, R"({"devices":[{}]})", true },
    { "AckMsg_Minimal", &reads<AckMsg>, R"({"client_id":1,"status_info":{}})", true },
    { "AckMsg_NoClientId", &reads<AckMsg>, R"({"status_info":{"code":0,"msg":""}})", false },
    { "AckMsg_NoStatusInfo", &reads<AckMsg>, R"({"client_id":1})", false },
    { "AckMsg_StatusInfoArray", &reads<AckMsg>, R"({"client_id":1,"status_info":[]})", false },
    { "AckMsg_OptionalsOfWrongKind", &reads<AckMsg>,
        R"({"client_id":1,"status_info":{},"invalid_devices":5,"receive_time":"x"})", true },
    { "AckProcess_Minimal", &reads<AckProcess>,
        R"({"client_id":1,"status_info":{"code":0,"msg":""}})", true },
    { "AckProcess_NegativeClientId", &reads<AckProcess>, R"({"client_id":-1,"status_info":{}})",
        false },
    { "AckProcess_NoStatusInfo", &reads<AckProcess>, R"({"client_id":1})", false },
    { "RecvUnread_Full", &reads<RecvUnread>,
        R"({"client_id":1,"status_info":{},"msgs":[{}],"queue":"q","next_cur":2})", true },
    { "RecvUnread_MsgsNoArray", &reads<RecvUnread>,
        R"({"client_id":1,"status_info":{},"msgs":5,"queue":"q","next_cur":2})", true },
    { "RecvUnread_NoQueue", &reads<RecvUnread>, R"({"client_id":1,"status_info":{},"next_cur":2})",
        false },
    { "RecvUnread_NoNextCur", &reads<RecvUnread>, R"({"client_id":1,"status_info":{},"queue":""})",
        false },
    { "UnreadNumItem_Full", &reads<UnreadNumItem>, R"({"queue":"q","count":1})", true },
    { "UnreadNumItem_NoCount", &reads<UnreadNumItem>, R"({"queue":"q"})", false },
    { "UnreadNumItem_NoQueue", &reads<UnreadNumItem>, R"({"count":1})", false },
    { "Ping_BothLists", &reads<PingNearFieldResult>, R"({"devices":[],"ports":[]})", true },
    { "Ping_NoPorts", &reads<PingNearFieldResult>, R"({"devices":[]})", false },
    { "Ping_NoDevices", &reads<PingNearFieldResult>, R"({"ports":[]})", false },
    { "Ping_DevicesObject", &reads<PingNearFieldResult>, R"({"devices":{},"ports":[]})", false },
    { "Discover_Full", &reads<DiscoverServiceInfoResult>,
        R"({"name":"n","ip":"i","port":1,"device":{},"state":0,"id":2,"operation":3})", true },
    { "Discover_NoOperation", &reads<DiscoverServiceInfoResult>,
        R"({"name":"n","ip":"i","port":1,"device":{},"state":0,"id":2})", false },
    { "Discover_NoDevice", &reads<DiscoverServiceInfoResult>,
        R"({"name":"n","ip":"i","port":1,"state":0,"id":2,"operation":3})", false },
    { "Discover_NoName", &reads<DiscoverServiceInfoResult>,
        R"({"ip":"i","port":1,"device":{},"state":0,"id":2,"operation":3})", false },
    { "FileTask_Full", &reads<KFileTaskInfo>,
        R"({"ip":"h","port":1,"ownerId":"o","fileId":"f","taskId":2,"filePath":"p",)"
        R"("fileSize":3,"currentOffet":4,"time":5,"taskType":6,"fileResult":7,"fileStatus":8,)"
        R"("msg":{}})",
        true },
    { "FileTask_CorrectlySpelledOffset", &reads<KFileTaskInfo>,
        R"({"ip":"h","port":1,"ownerId":"o","fileId":"f","taskId":2,"filePath":"p",)"
        R"("fileSize":3,"currentOffset":4,"time":5,"taskType":6,"fileResult":7,"fileStatus":8,)"
        R"("msg":{}})",
        false },
    { "FileTask_NoMsg", &reads<KFileTaskInfo>,
        R"({"ip":"h","port":1,"ownerId":"o","fileId":"f","taskId":2,"filePath":"p",)"
        R"("fileSize":3,"currentOffet":4,"time":5,"taskType":6,"fileResult":7,"fileStatus":8})",
        false },
    { "MsgList_Empty", &reads<MsgList>, R"({"msgs":[]})", true },
    { "MsgList_UnreadableElement", &reads<MsgList>, R"({"msgs":[{},3]})", true },
    { "MsgList_MsgsObject", &reads<MsgList>, R"({"msgs":{}})", false },
    { "MsgList_NoMsgs", &reads<MsgList>, "{}", false },
    { "Msg_Full", &reads<Msg>, kMessage, true },
    { "Msg_OnlyRequiredKeys", &reads<Msg>, R"({"from":{},"to":{},"body":{}})", true },
    { "Msg_NoBody", &reads<Msg>, R"({"from":{},"to":{}})", false },
    { "Online_True", &reads<OnlineReply>, R"({"online":true})", true },
    { "Online_Number", &reads<OnlineReply>, R"({"online":1})", false },
    { "Success_False", &reads<SuccessReply>, R"({"success":false})", true },
    { "Success_Missing", &reads<SuccessReply>, "{}", false },
    { "DiscoverId_Number", &reads<DiscoverIdReply>, R"({"discoverId":7})", true },
    { "DiscoverId_Negative", &reads<DiscoverIdReply>, R"({"discoverId":-7})", false },
    { "Operation_Full", &reads<Operation>, R"({"type":1,"ability":6})", true },
    { "Operation_NoAbility", &reads<Operation>, R"({"type":1})", false },
    { "Operation_NoType", &reads<Operation>, R"({"ability":6})", false },
    { "Envelope_Empty", &reads<CommunicationContent>, "{}", false },
    { "Envelope_OperationAndBody", &reads<CommunicationContent>,
        R"({"operation":{"type":1,"ability":6},"body":""})", true },
    { "Envelope_UnreadableOperation", &reads<CommunicationContent>, R"({"operation":{},"body":""})",
        true },
    { "Envelope_OperationNoObject", &reads<CommunicationContent>, R"({"operation":1,"body":""})",
        false },
    { "Envelope_NoBody", &reads<CommunicationContent>, R"({"operation":{"type":1,"ability":6}})",
        false },
    { "Envelope_BodyObject", &reads<CommunicationContent>,
        R"({"operation":{"type":1,"ability":6},"body":{}})", false },
    { "DeviceNameRequest_Full", &reads<DeviceNameRequest>,
        R"({"device":{"app_id":"a","user_id":"u","device_id":"d"},"name":"n"})", true },
    { "DeviceNameRequest_NoName", &reads<DeviceNameRequest>, R"({"device":{}})", false },
    { "SendMsgRequest_Full", &reads<SendMsgRequest>,
        R"({"targets":[],"body":{},"routeType":1,"filePath":"","fileTransferEncrypt":false,)"
        R"("sendMode":0})",
        true },
    { "SendMsgRequest_EncryptAsNumber", &reads<SendMsgRequest>,
        R"({"targets":[],"body":{},"routeType":1,"filePath":"","fileTransferEncrypt":0,)"
        R"("sendMode":0})",
        false },
    { "HandleMsgRequest_Full", &reads<HandleMsgRequest>,
        R"({"cur":1,"lastCur":0,"handleStatus":2,"queue":"q"})", true },
    { "QueryOfflineMsgRequest_NoAction", &reads<QueryOfflineMsgRequest>,
        R"({"lastCur":1,"lastMaxCur":2,"count":3})", false },
    { "DiscoverServiceRequest_Full", &reads<DiscoverServiceRequest>,
        R"({"name":"n","type":1,"id":2,"operation":3})", true },
};

INSTANTIATE_TEST_SUITE_P(Records, TopLevelResult, ::testing::ValuesIn(kTopLevelCases), CaseName());

// A reply without data succeeds, so a caller cannot tell from the result whether a device came
// with it; only the default members show that.
TEST(RecordReading, DeviceResponseWithoutDataKeepsDefaultDevice)
{
    DeviceResponse<DeviceInfo> response;
    ASSERT_TRUE(readFromText(R"({"code":0,"msg":"ok"})", response));
    EXPECT_EQ(response.code, 0);
    EXPECT_EQ(response.msg, QStringLiteral("ok"));
    EXPECT_TRUE(response.data.identify_info.device_id.isEmpty());
    EXPECT_TRUE(response.data.ability_info.isEmpty());
    EXPECT_EQ(response.data.status, 0);
    EXPECT_EQ(response.data.register_time, 0u);
}

TEST(RecordReading, DeviceResponseWithDataReadsTheDevice)
{
    DeviceResponse<DeviceInfo> response;
    // Code 7 does not keep data from being read: the record takes both, and judging the code is
    // left to the caller.
    ASSERT_TRUE(readFromText(R"({"code":7,"msg":"m","data":)" + kDevice + "}", response));
    EXPECT_EQ(response.code, 7);
    EXPECT_EQ(response.data.identify_info.device_name, QStringLiteral("n"));
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces.
    EXPECT_EQ(response.data.net_info.ports, (QList<int> { 81, 82 }));
    EXPECT_EQ(response.data.last_modified_time, 3u);
}

// A default of -1 keeps "never read" apart from a real 0. The first block pins the defaults, and
// the reads after it show that a key that is missing or of the wrong kind does not overwrite them.
TEST(RecordReading, MinusOneDefaultsSurviveReadsThatStopEarly)
{
    EXPECT_EQ(DeviceResponse<DeviceInfo>().code, -1);
    EXPECT_EQ(StatusInfo().code, -1);
    EXPECT_EQ(KFileTaskInfo().fileResult, -1);
    EXPECT_EQ(KFileTaskInfo().fileStatus, -1);
    EXPECT_EQ(DiscoverServiceInfoResult().operation, -1);
    EXPECT_EQ(CommunicationContent().taskId, -1);

    DeviceResponse<LastModifiedTime> response;
    // code is present but a string, so it is refused and leaves no 0 behind.
    EXPECT_FALSE(readFromText(R"({"code":"x","msg":"m"})", response));
    EXPECT_EQ(response.code, -1);

    AckMsg ack;
    // The read succeeds although status_info lacks its code, so success alone does not mean that
    // the status is known.
    ASSERT_TRUE(readFromText(R"({"client_id":1,"status_info":{"msg":"m"}})", ack));
    EXPECT_EQ(ack.status_info.code, -1);

    KFileTaskInfo task;
    // The text ends after taskType. That member is set to 6, the missing fileResult stops the
    // read, and fileStatus is not reached.
    EXPECT_FALSE(readFromText(R"({"ip":"h","port":1,"ownerId":"o","fileId":"f","taskId":2,)"
                              R"("filePath":"p","fileSize":3,"currentOffet":4,"time":5,)"
                              R"("taskType":6})",
        task));
    EXPECT_EQ(task.taskType, 6);
    EXPECT_EQ(task.fileResult, -1);
    EXPECT_EQ(task.fileStatus, -1);

    DiscoverServiceInfoResult found;
    // operation is the only key missing, and id, which is read before it, keeps its 2.
    EXPECT_FALSE(
        readFromText(R"({"name":"n","ip":"i","port":1,"device":{},"state":0,"id":2})", found));
    EXPECT_EQ(found.id, 2u);
    EXPECT_EQ(found.operation, -1);
}

// The identity stops at its first key, so user_id and device_id stay empty although the text has
// them. The device around it reads on to its last member.
TEST(RecordReading, IdentityWithoutAppIdLeavesTheDeviceReadable)
{
    std::string text = kDevice;
    // The comma belongs to the piece, so the text stays valid JSON after the cut and only the
    // missing key is tested.
    const std::string appId = R"("app_id":"a",)";
    text.erase(text.find(appId), appId.size());
    DeviceInfo info;
    ASSERT_TRUE(readFromText(text, info));
    EXPECT_TRUE(info.identify_info.app_id.isEmpty());
    EXPECT_TRUE(info.identify_info.user_id.isEmpty());
    EXPECT_TRUE(info.identify_info.device_id.isEmpty());
    EXPECT_EQ(info.ext, QStringLiteral("e"));
    EXPECT_EQ(info.last_modified_time, 3u);
}

// ext is required and sits in the middle of the reading order, which makes it a good place to see
// both sides of a stop. Moving a member in that order changes which of these checks hold.
TEST(RecordReading, DeviceWithoutExtStopsBeforeTheRest)
{
    std::string text = kDevice;
    const std::string ext = R"("ext":"e",)";
    text.erase(text.find(ext), ext.size());
    DeviceInfo info;
    // The failed read does not clear the record, so a caller that ignores the result works with a
    // half-filled device.
    EXPECT_FALSE(readFromText(text, info));
    // Read before "ext".
    EXPECT_EQ(info.identify_info.device_id, QStringLiteral("d"));
    EXPECT_EQ(info.ability_info.size(), 1);
    EXPECT_EQ(info.client_info.type, QStringLiteral("pc"));
    EXPECT_EQ(info.additional_info.roaming_device_id, QStringLiteral("r"));
    // Not read after it.
    EXPECT_TRUE(info.os_info.type.isEmpty());
    EXPECT_TRUE(info.os_info.brand.isEmpty());
    EXPECT_TRUE(info.net_info.ip.isEmpty());
    EXPECT_TRUE(info.net_info.ports.isEmpty());
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.register_time, 0u);
    EXPECT_EQ(info.last_modified_time, 0u);
}

// The inner read stops at user_id, which is a number: app_id is already "a2", while device_id
// keeps its default instead of "d2". The device still succeeds and goes on to status 1.
TEST(RecordReading, NestedRecordCountsAsReadWhenItsOwnReadFails)
{
    DeviceInfo info;
    std::string text = kDevice;
    const std::string identity
        = R"({"app_id":"a","user_id":"u","device_id":"d","device_name":"n"})";
    // Swaps the whole identity object, so the rest of the device stays as it was.
    text.replace(
        text.find(identity), identity.size(), R"({"app_id":"a2","user_id":5,"device_id":"d2"})");
    ASSERT_TRUE(readFromText(text, info));
    EXPECT_EQ(info.identify_info.app_id, QStringLiteral("a2"));
    EXPECT_TRUE(info.identify_info.device_id.isEmpty());
    EXPECT_EQ(info.status, 1);

    DeviceResponse<DeviceInfoList> list;
    // The same rule one level down: devices is text, so the list record fails, yet the response
    // that holds it succeeds with an empty list.
    ASSERT_TRUE(readFromText(R"({"code":0,"msg":"","data":{"devices":"none"}})", list));
    EXPECT_TRUE(list.data.devices.isEmpty());
}

// brand is the expected member, whichever of the two keys it came from.
struct BrandCase
{
    const char* name;
    const char* text;
    const char* brand;

    friend std::ostream& operator<<(std::ostream& out, const BrandCase& c) { return out << c.name; }
};

class BrandReading : public ::testing::TestWithParam<BrandCase>
{ };

// Two keys feed one member. The read has to succeed in each case, even for {}, so neither key is
// required.
TEST_P(BrandReading, BranchStringWinsOverBrand)
{
    OsInfo os;
    ASSERT_TRUE(readFromText(GetParam().text, os));
    EXPECT_EQ(os.brand, QString::fromUtf8(GetParam().brand));
}

// What counts is that branch is a string, not that it has content: an empty branch replaces "A"
// with "", while the number 5 is passed over and "A" stays.
const BrandCase kBrandCases[] = {
    { "BothKeys", R"({"brand":"A","branch":"B"})", "B" },
    { "BrandOnly", R"({"brand":"A"})", "A" },
    { "BranchOnly", R"({"branch":"B"})", "B" },
    { "BranchNoString", R"({"brand":"A","branch":5})", "A" },
    { "EmptyBranch", R"({"brand":"A","branch":""})", "" },
    { "Neither", "{}", "" },
};

INSTANTIATE_TEST_SUITE_P(OsInfoKeys, BrandReading, ::testing::ValuesIn(kBrandCases), CaseName());

// The two ids are read before from, whose absence ends the read. The to, receive_time and ip in
// the text are therefore not taken.
TEST(RecordReading, MessageWithoutFromReadsOnlyItsIdsAndStaysInTheList)
{
    const std::string partial
        = R"({"client_id":11,"msg_id":12,"to":{"app_id":"a"},"receive_time":5,"ip":"h"})";
    Msg msg;
    EXPECT_FALSE(readFromText(partial, msg));
    EXPECT_EQ(msg.client_id, 11u);
    EXPECT_EQ(msg.msg_id, 12u);
    EXPECT_TRUE(msg.to.app_id.isEmpty());
    EXPECT_EQ(msg.receive_time, 0u);
    EXPECT_TRUE(msg.ip.isEmpty());

    MsgList list;
    // The list succeeds and keeps the broken message at its place, so a user of the list must
    // expect entries that have only their ids.
    ASSERT_TRUE(readFromText(R"({"msgs":[)" + partial + "," + kMessage + "]}", list));
    // An ASSERT, because the at() calls below need both elements.
    ASSERT_EQ(list.msgs.size(), 2);
    EXPECT_EQ(list.msgs.at(0).msg_id, 12u);
    EXPECT_EQ(list.msgs.at(0).receive_time, 0u);
    EXPECT_EQ(list.msgs.at(1).body.content, QStringLiteral("c"));
    EXPECT_EQ(list.msgs.at(1).port, 5);
}

// 4294967299 is 2 to the 32 plus 3, so its low 32 bits give 3. An ordinary int member such as port
// would skip this value.
TEST(RecordReading, KMsgTakesTheLowBitsOfItsChannelSource)
{
    const std::string text = R"({"from":{},"to":{},"body":{},"channel_source":4294967299})";
    KMsg kmsg;
    ASSERT_TRUE(readFromText(text, kmsg));
    EXPECT_EQ(kmsg.channel_source, 3);
}

TEST(RecordReading, EnvelopeWithOperationAndBodyKeepsTaskIdDefault)
{
    CommunicationContent content;
    ASSERT_TRUE(
        readFromText(R"({"operation":{"type":1,"ability":6},"body":"","done":1})", content));
    EXPECT_EQ(content.taskId, -1);
    EXPECT_EQ(content.operation.type, 1);
    EXPECT_EQ(content.operation.ability, 6);
    EXPECT_TRUE(content.body.isEmpty());
    EXPECT_FALSE(content.done);
    EXPECT_EQ(content.channelType, 0);
}

TEST(RecordReading, EmptyArraysGiveEmptyLists)
{
    NoticeStatus notice;
    // Put in beforehand to show that reading replaces the list: without clearing, this element
    // would still be there after [].
    notice.devices.append(DeviceStatus());
    ASSERT_TRUE(readFromText(R"({"devices":[]})", notice));
    EXPECT_TRUE(notice.devices.isEmpty());

    DeviceInfoList list;
    ASSERT_TRUE(readFromText(R"({"devices":[]})", list));
    EXPECT_TRUE(list.devices.isEmpty());

    PingNearFieldResult ping;
    ASSERT_TRUE(readFromText(R"({"devices":[],"ports":[]})", ping));
    EXPECT_TRUE(ping.devices.isEmpty());
    EXPECT_TRUE(ping.ports.isEmpty());
}

// Five elements go in and five come out, so positions in the list match those in the JSON. The
// three that are no objects give default devices.
TEST(RecordReading, ListElementsAreAppendedWhateverTheirReadGave)
{
    DeviceInfoList list;
    ASSERT_TRUE(
        readFromText(R"({"devices":[{"identify_info":{"app_id":"p"},"ability_info":5},3,"x",null,)"
                + kDevice + "]}",
            list));
    // Stops before at() could run past the end of a shorter list.
    ASSERT_EQ(list.devices.size(), 5);
    // The identity has only an app_id, which is kept although the reads of the identity and of its
    // device both stop early.
    EXPECT_EQ(list.devices.at(0).identify_info.app_id, QStringLiteral("p"));
    EXPECT_TRUE(list.devices.at(0).client_info.type.isEmpty());
    for (int i = 1; i <= 3; ++i) {
        EXPECT_TRUE(list.devices.at(i).identify_info.app_id.isEmpty()) << i;
        EXPECT_EQ(list.devices.at(i).status, 0) << i;
    }
    // The full device comes last and shows that the unusable elements before it did not end the
    // loop.
    EXPECT_EQ(list.devices.at(4).status, 1);
}

// A list of numbers or strings keeps its length too: an element of the wrong kind or out of range
// becomes 0 or an empty string and is not dropped.
TEST(RecordReading, WrongKindElementsOfPlainListsBecomeDefaults)
{
    NetInfo net;
    ASSERT_TRUE(
        readFromText(R"({"type":"t","ip":"i","ports":["x",7,4294967296,2.5,null,[],-3]})", net));
    // Element by element: "x" gives 0, 7 stays, 4294967296 is beyond int and gives 0, as do 2.5,
    // null and [], and -3 stays.
    EXPECT_EQ(net.ports, (QList<int> { 0, 7, 0, 0, 0, 0, -3 }));

    NoticeStatus notice;
    ASSERT_TRUE(readFromText(
        R"({"devices":[{"identify_info":{},"type":2,"update_keys":[1,"name",{},"ip"]},7]})",
        notice));
    ASSERT_EQ(notice.devices.size(), 2);
    EXPECT_EQ(notice.devices.at(0).type, 2);
    // The number and the object become empty strings, so "name" and "ip" keep their positions 1
    // and 3.
    EXPECT_EQ(notice.devices.at(0).update_keys,
        (QStringList { QString(), QStringLiteral("name"), QString(), QStringLiteral("ip") }));
    EXPECT_TRUE(notice.devices.at(1).update_keys.isEmpty());
    EXPECT_EQ(notice.devices.at(1).type, 0);

    PingNearFieldResult ping;
    ASSERT_TRUE(readFromText(R"({"devices":[1,[]],"ports":[true,"80"]})", ping));
    // Neither 1 nor [] is a device object, yet both count as elements.
    EXPECT_EQ(ping.devices.size(), 2);
    EXPECT_EQ(ping.ports, (QList<int> { 0, 0 }));
}

// The same kind of value has two outcomes, depending on whether its key is optional or required in
// the record being read.
TEST(RecordReading, ValuesBeyondTheirTypeCountAsAbsent)
{
    // Negative into uint64 and beyond 64 bits into code: skipped when optional...
    Msg msg;
    // -1.0 is a whole number, so it is refused for its sign and not for being written as a real.
    ASSERT_TRUE(readFromText(R"({"client_id":-5,"msg_id":-1.0,"from":{},"to":{},"body":{}})", msg));
    EXPECT_EQ(msg.client_id, 0u);
    EXPECT_EQ(msg.msg_id, 0u);
    CommunicationContent content;
    // 36893488147419103232 is 2 to the 65. Its low 32 bits would be 0 as well, but a code is cut
    // down only when the number fits 64 bits.
    ASSERT_TRUE(readFromText(
        R"({"operation":{"type":1,"ability":6},"body":"","channelType":36893488147419103232})",
        content));
    EXPECT_EQ(content.channelType, 0);
    // ...and failing the record when required.
    DiscoverServiceInfoResult found;
    // 1e20 is whole but above 18446744073709551615, so the required operation cannot take it.
    EXPECT_FALSE(readFromText(
        R"({"name":"n","ip":"i","port":1,"device":{},"state":0,"id":2,"operation":1e20})", found));
    EXPECT_EQ(found.operation, -1);
    UnreadMsg unread;
    // msg_id is required in UnreadMsg, so the -1 that a Msg skips over fails this record.
    EXPECT_FALSE(readFromText(R"({"msg_id":-1,"from":{},"to":{},"body":{},"receive_time":1,)"
                              R"("handle_status":0})",
        unread));
    EXPECT_EQ(unread.msg_id, 0u);
}

// An unusable port does not end the read, which the list after it shows by arriving with its 1.
TEST(RecordReading, PortBeyondIntIsSkippedAndTheRestRead)
{
    NetInfo net;
    ASSERT_TRUE(readFromText(R"({"type":"t","ip":"i","port":4294967296,"ports":[1]})", net));
    EXPECT_EQ(net.port, 0);
    EXPECT_EQ(net.ports, (QList<int> { 1 }));
}

// 4294967296 is one more than 32 bits can hold. It is skipped and not cut down, and handle_status,
// read later, still arrives.
TEST(RecordReading, ReceiveTimeMustFitThirtyTwoBits)
{
    Msg msg;
    ASSERT_TRUE(readFromText(
        R"({"from":{},"to":{},"body":{},"receive_time":4294967296,"handle_status":2})", msg));
    EXPECT_EQ(msg.receive_time, 0u);
    EXPECT_EQ(msg.handle_status, 2);
    // Reads into the same record again: 5.0 has no fraction and is taken as 5.
    ASSERT_TRUE(readFromText(R"({"from":{},"to":{},"body":{},"receive_time":5.0})", msg));
    EXPECT_EQ(msg.receive_time, 5u);
}

} // namespace
