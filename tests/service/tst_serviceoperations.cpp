// Every soft-bus operation of the module, sent by the module's own proxy through the real host
// channel to a running service, answered as the proxy reads it.
#include "service/answer.h"
#include "service/rawcall.h"
#include "softbus/business/kcommunicatorproxy.h"
#include "support/casename.h"

#include <gtest/gtest.h>

#include <functional>

using namespace SoftBus::Protocol;
using SoftBus::Business::KCommunicatorProxy;
using SoftBus::Export::CobLifeState;
using SoftBus::Protocol::Internal::CommunicationContent;

namespace {

KCommunicatorProxy& proxy()
{
    return *KCommunicatorProxy::instance();
}

// Asks the service anew at each call, so tests use it to see the effect of an earlier change. The
// checks are non-fatal because gtest allows fatal ones only in functions that return void; after a
// timeout the caller gets a default record.
DeviceResponse<DeviceInfo> currentDevice()
{
    auto answer = std::make_shared<Answer<DeviceResponse<DeviceInfo>>>();
    EXPECT_EQ(proxy().getCurrentDeviceInfo(recordInto(answer)), CobLifeState::Alive);
    EXPECT_TRUE(waitForAnswer(answer));
    EXPECT_EQ(answer->code, 0);
    return answer->record;
}

// The app and user ids are those the service reports for its own device, so the cases built on
// this key differ in the device id alone.
DeviceKey keyOf(const QString& deviceId)
{
    DeviceKey key;
    key.app_id = QStringLiteral("zavoffice");
    key.user_id = QStringLiteral("user-1");
    key.device_id = deviceId;
    return key;
}

// Has the form of a device id, 64 lower-case hex digits, but is not the id of a device the service
// knows.
const QString unknownDevice = QString(64, QLatin1Char('e'));

} // namespace

TEST(ServiceDevice, currentDeviceIsTheOneOfTheReadyLine)
{
    const DeviceResponse<DeviceInfo> reply = currentDevice();
    // currentDevice() has checked the code the callback got; this is the second code, carried
    // inside the reply.
    EXPECT_EQ(reply.code, 0);
    const DeviceInfo& device = reply.data;
    EXPECT_EQ(device.identify_info.device_id, testService().deviceId());
    EXPECT_EQ(device.identify_info.app_id, QStringLiteral("zavoffice"));
    EXPECT_EQ(device.identify_info.user_id, QStringLiteral("user-1"));
    EXPECT_EQ(device.client_info.type, QStringLiteral("pc"));
    EXPECT_EQ(device.os_info.type, QStringLiteral("linux"));
    // The list must hold the peer port and nothing else.
    EXPECT_EQ(device.net_info.ports, QList<int> { testService().peerPort() });
    EXPECT_GT(device.register_time, 0u);
}

// Depends on the state of the shared service: a test that switches discovery off has to switch it
// on again.
TEST(ServiceDevice, isOnlineWhileDiscoveryIsOn)
{
    auto answer = std::make_shared<Answer<bool>>();
    ASSERT_EQ(proxy().isDeviceOnline(recordInto(answer)), CobLifeState::Alive);
    ASSERT_TRUE(waitForAnswer(answer));
    EXPECT_EQ(answer->code, 0);
    EXPECT_TRUE(answer->record);
}

// Appends an ability and then looks for it in a fresh device record, since the answer to the
// append carries only a modification time. The ability is not removed afterwards, so later tests
// see it as well.
TEST(ServiceDevice, appendedAbilityIsPartOfTheCurrentDevice)
{
    auto answer = std::make_shared<Answer<DeviceResponse<LastModifiedTime>>>();
    Ability ability;
    ability.action = QStringLiteral("ServiceTestAbility");
    ability.version = 3;
    ASSERT_EQ(proxy().appendDeviceAbility(ability, recordInto(answer)), CobLifeState::Alive);
    ASSERT_TRUE(waitForAnswer(answer));
    EXPECT_EQ(answer->code, 0);
    EXPECT_EQ(answer->record.code, 0);
    EXPECT_GT(answer->record.data.last_modified_time, 0u);

    const QList<Ability> abilities = currentDevice().data.ability_info;
    const bool found = std::any_of(abilities.begin(), abilities.end(), [](const Ability& a) {
        return a.action == QStringLiteral("ServiceTestAbility") && a.version == 3;
    });
    EXPECT_TRUE(found);
}

// Finding nobody is a success with an empty list, not an error, so both codes are 0. This holds
// only while no other device is heard on the multicast port that main gave the service.
TEST(ServiceDevice, nobodyFoundGivesAnEmptyList)
{
    auto answer = std::make_shared<Answer<DeviceResponse<DeviceInfoList>>>();
    ASSERT_EQ(proxy().getDeviceInfoList(1, recordInto(answer)), CobLifeState::Alive);
    ASSERT_TRUE(waitForAnswer(answer));
    EXPECT_EQ(answer->code, 0);
    EXPECT_EQ(answer->record.code, 0);
    EXPECT_TRUE(answer->record.data.devices.isEmpty());
}

// The same request with an unknown id is refused with 1004, as the refusal cases show; with the
// service's own id it succeeds.
TEST(ServiceDevice, getDeviceInfoOfThisDeviceIsTheCurrentOne)
{
    auto answer = std::make_shared<Answer<DeviceResponse<DeviceInfo>>>();
    ASSERT_EQ(proxy().getDeviceInfo(keyOf(testService().deviceId()), recordInto(answer)),
        CobLifeState::Alive);
    ASSERT_TRUE(waitForAnswer(answer));
    EXPECT_EQ(answer->code, 0);
    EXPECT_EQ(answer->record.data.identify_info.device_id, testService().deviceId());
}

// The new name is not put back, so a test that may run after this one cannot expect the "Test
// Device" that main set.
TEST(ServiceDevice, renameChangesTheCurrentDevicesName)
{
    auto answer = std::make_shared<Answer<DeviceResponse<LastModifiedTime>>>();
    DeviceNameRequest rename;
    rename.device = keyOf(testService().deviceId());
    rename.name = QStringLiteral("Renamed Device");
    ASSERT_EQ(proxy().renameDevice(rename, recordInto(answer)), CobLifeState::Alive);
    ASSERT_TRUE(waitForAnswer(answer));
    EXPECT_EQ(answer->code, 0);
    EXPECT_EQ(currentDevice().data.identify_info.device_name, QStringLiteral("Renamed Device"));
}

// An unknown target does not make the send fail: the code is 0 and the target comes back in
// invalid_devices.
TEST(ServiceMessage, sendToAnUnknownDeviceListsItAsInvalid)
{
    auto answer = std::make_shared<Answer<AckMsg>>();
    SendMsgRequest request;
    DeviceInfo target;
    target.identify_info.device_id = unknownDevice;
    request.targets = { target };
    request.body.action = QStringLiteral("CrossAccountTransFile");
    request.body.version = 1;
    request.body.content = QStringLiteral("{\"cmd\":\"request_transFile\"}");
    ASSERT_EQ(proxy().sendMsg(request, recordInto(answer)), CobLifeState::Alive);
    ASSERT_TRUE(waitForAnswer(answer));
    EXPECT_EQ(answer->code, 0);
    // Fatal, because first() must not be called on an empty list.
    ASSERT_EQ(answer->record.invalid_devices.size(), 1);
    EXPECT_EQ(answer->record.invalid_devices.first().device_id, unknownDevice);
    EXPECT_NE(answer->record.client_id, 0u);
}

// The query passes the queue's name as its action, and the reply gives it back as queue. Handling
// with cur at 5 is answered with 0 even though the query has just shown the queue to be empty.
TEST(ServiceMessage, emptyInboxIsQueriedAndHandled)
{
    auto query = std::make_shared<Answer<RecvUnread>>();
    QueryOfflineMsgRequest request;
    request.count = 10;
    request.action = QStringLiteral("CrossAccountTransFile");
    ASSERT_EQ(proxy().queryOfflineMsg(request, recordInto(query)), CobLifeState::Alive);
    ASSERT_TRUE(waitForAnswer(query));
    EXPECT_EQ(query->code, 0);
    EXPECT_EQ(query->record.status_info.code, 0);
    EXPECT_EQ(query->record.queue, QStringLiteral("CrossAccountTransFile"));
    EXPECT_TRUE(query->record.msgs.isEmpty());

    auto handled = std::make_shared<Answer<AckProcess>>();
    HandleMsgRequest handle;
    handle.cur = 5;
    handle.queue = QStringLiteral("CrossAccountTransFile");
    ASSERT_EQ(proxy().handleMsg(handle, recordInto(handled)), CobLifeState::Alive);
    ASSERT_TRUE(waitForAnswer(handled));
    EXPECT_EQ(handled->code, 0);
    EXPECT_EQ(handled->record.status_info.code, 0);
}

// No message is sent here: the registration itself brings the first notice, with a count of 0.
TEST(ServiceMessage, offlineNoticeRegistrationTellsTheUnreadCount)
{
    auto notice = std::make_shared<Answer<UnreadNumItem>>();
    // The function from recordInto returns nothing, while this listener has to return a life
    // state, so it is wrapped.
    const auto callback = [notice](int code, const UnreadNumItem& item) {
        recordInto(notice)(code, item);
        return CobLifeState::Alive;
    };
    ASSERT_EQ(proxy().listenOfflineMsgNotice("ServiceTestQueue", callback), CobLifeState::Alive);
    ASSERT_TRUE(waitForAnswer(notice));
    EXPECT_EQ(notice->code, 0);
    EXPECT_EQ(notice->record.queue, QStringLiteral("ServiceTestQueue"));
    EXPECT_EQ(notice->record.count, 0);
}

TEST(ServiceMessage, pingOfNobodyAnswersEmptyWithinItsTimeout)
{
    auto answer = std::make_shared<Answer<PingNearFieldResult>>();
    DeviceInfo device;
    device.identify_info.device_id = unknownDevice;
    // An address in the request is never tried: only found devices are pinged.
    device.net_info.ip = QStringLiteral("127.0.0.1");
    // This is the port of the running service, so a ping that used the address in the request
    // would have a real peer to reach; the empty lists show that it was not used.
    device.net_info.ports = { testService().peerPort() };
    ASSERT_EQ(
        proxy().pingNearFieldDevice({ device }, 500, recordInto(answer)), CobLifeState::Alive);
    ASSERT_TRUE(waitForAnswer(answer));
    EXPECT_EQ(answer->code, 0);
    EXPECT_TRUE(answer->record.devices.isEmpty());
    EXPECT_TRUE(answer->record.ports.isEmpty());
}

// Operations the service refuses, each with its documented event code.
struct RefusedCase
{
    const char* name;
    // Places the request and passes on only the code of its answer. This lets one test body serve
    // operations whose callbacks take different record types. It returns the proxy's own result,
    // which tells whether the request was placed.
    std::function<CobLifeState(std::function<void(int)>)> call;
    // The code as the module's callback sees it, which can differ from the one the service gave.
    int code;
};

class ServiceRefusal : public ::testing::TestWithParam<RefusedCase>
{ };

// A refused operation is still placed normally: the call returns Alive, and the refusal arrives
// later through the callback.
TEST_P(ServiceRefusal, answersItsCode)
{
    auto code = std::make_shared<Answer<int>>();
    // recordInto needs a record, and a refusal has none of interest here, so the code is stored in
    // both places.
    ASSERT_EQ(GetParam().call([code](int c) { recordInto(code)(c, c); }), CobLifeState::Alive);
    ASSERT_TRUE(waitForAnswer(code));
    EXPECT_EQ(code->code, GetParam().code);
}

namespace {

// Adapts a function that takes a code to a callback for the given record type. Record cannot be
// deduced from the argument, so callers name it, as in codeOnly<AckMsg>(done).
template<typename Record>
auto codeOnly(std::function<void(int)> done)
{
    return [done](int code, const Record&) {
        done(code);
    };
}

// Fills an envelope without checking it, so a case can pair any type with any ability and give a
// body that is not JSON.
CommunicationContent envelope(int type, int ability, const QString& body)
{
    CommunicationContent content;
    content.operation.type = type;
    content.operation.ability = ability;
    content.body = body;
    return content;
}

// Hands the envelope to the proxy as it is, past the methods that build one from a typed request.
// One answer is all a case needs, so the callback returns Dead after it.
CobLifeState rawSend(const CommunicationContent& content, std::function<void(int)> done)
{
    return proxy().send(content, [done](int code, const CommunicationContent&) {
        done(code);
        return CobLifeState::Dead;
    });
}

// The table is built during static initialisation, when no service exists yet. Calls to proxy()
// and testService() therefore have to stay inside the lambdas, which run only within a test. gtest
// needs parameter names that are unique and made of letters, digits or underscores, so new cases
// must keep to that.
const RefusedCase refusedCases[] = {
    { "getDeviceInfoOfAnUnknownDevice",
        [](auto done) {
            return proxy().getDeviceInfo(
                keyOf(unknownDevice), codeOnly<DeviceResponse<DeviceInfo>>(done));
        },
        1004 },
    { "renameOfAnotherDevice",
        [](auto done) {
            // The key is well formed and names a device other than the service's own, which a
            // rename answers with 1005.
            DeviceNameRequest rename;
            rename.device = keyOf(unknownDevice);
            rename.name = QStringLiteral("Other");
            return proxy().renameDevice(rename, codeOnly<DeviceResponse<LastModifiedTime>>(done));
        },
        1005 },
    { "deleteOfThisDevice",
        [](auto done) {
            // The service's own device cannot be deleted: its id is known, and the answer is 1005
            // rather than 1004.
            return proxy().deleteDeviceInfo(
                keyOf(testService().deviceId()), codeOnly<DeviceResponse<LastModifiedTime>>(done));
        },
        1005 },
    { "deleteOfAnUnknownDevice",
        [](auto done) {
            // The same unknown id gives 1004 here but 1005 for a rename, so the code depends on
            // the operation and not on the id alone.
            return proxy().deleteDeviceInfo(
                keyOf(unknownDevice), codeOnly<DeviceResponse<LastModifiedTime>>(done));
        },
        1004 },
    // The service's 1003 reaches the proxy with an empty envelope, whose {"success"} it cannot
    // read: the module sees 4.
    { "recoverOfAFileTask",
        [](auto done) {
            return proxy().recoverTaskByOwnerId(
                "owner", true, DeviceInfo(), [done](int code, bool) { done(code); });
        },
        4 },
    { "sendMsgWithAFile",
        [](auto done) {
            // Only the file path is set, and the test does not create the file.
            SendMsgRequest request;
            request.filePath = QStringLiteral("/tmp/file.txt");
            return proxy().sendMsg(request, codeOnly<AckMsg>(done));
        },
        1003 },
    { "sendMsgBeyondTheLargestContent",
        [](auto done) {
            // The content is 65537 characters of one byte each in UTF-8, one byte more than 64
            // KiB.
            SendMsgRequest request;
            request.body.content = QString(64 * 1024 + 1, QLatin1Char('x'));
            return proxy().sendMsg(request, codeOnly<AckMsg>(done));
        },
        1006 },
    { "anUnknownOperation", [](auto done) { return rawSend(envelope(9, 9, QString()), done); },
        1001 },
    { "aBodyThatDoesNotRead",
        [](auto done) { return rawSend(envelope(2, 3, QStringLiteral("not json")), done); }, 1002 },
};

// Has to stay below refusedCases: objects in one source file are initialised from top to bottom,
// and ValuesIn copies the table.
INSTANTIATE_TEST_SUITE_P(Operations, ServiceRefusal, ::testing::ValuesIn(refusedCases), CaseName());

} // namespace

// Calls the module would never make: each is answered with its channel code, and the service
// goes on serving.
struct MalformedCase
{
    const char* name;
    std::string method;
    // Sent exactly as given, so a case can leave out an argument or give one that does not parse.
    std::map<std::string, std::string> argMap;
    // The code inside the reply's result, not a failure of the call itself.
    int code;
};

class ServiceMalformedCall : public ::testing::TestWithParam<MalformedCase>
{ };

// Works in two steps: the raw call must be answered, and an ordinary request sent afterwards must
// still succeed on the same service.
TEST_P(ServiceMalformedCall, isAnsweredAndTheServiceKeepsServing)
{
    RawCall call;
    ASSERT_TRUE(call.place(GetParam().method, GetParam().argMap));
    CAT_TRY_ASSERT(call.answered(), answerTimeoutMs);
    // The channel did deliver a reply, so ok is true; the refusal shows only in the result's code.
    EXPECT_TRUE(call.ok());
    EXPECT_EQ(call.result().code, GetParam().code);

    // Only the code matters here; whether the device is online is checked by a test of its own.
    auto online = std::make_shared<Answer<bool>>();
    ASSERT_EQ(proxy().isDeviceOnline(recordInto(online)), CobLifeState::Alive);
    ASSERT_TRUE(waitForAnswer(online));
    EXPECT_EQ(online->code, 0);
}

namespace {

// The cases on "requestSoftBusCommunicator" reach the soft-bus handling and break the arguments
// there, by a missing or unknown "__method__", missing content, content without an operation, or
// an operation given as an array; all get 4. The last case has an unknown host method instead and
// gets 8, although its "__method__" is a known one.
const MalformedCase malformedCases[] = {
    { "noMethod", "requestSoftBusCommunicator", {}, 4 },
    { "unknownSoftBusMethod", "requestSoftBusCommunicator", { { "__method__", "bogus" } }, 4 },
    { "sendWithoutContent", "requestSoftBusCommunicator", { { "__method__", "send" } }, 4 },
    { "sendWithContentThatIsNoEnvelope", "requestSoftBusCommunicator",
        { { "__method__", "send" }, { "content", "{\"body\":\"\"}" } }, 4 },
    { "listenWithAnOperationThatDoesNotRead", "requestSoftBusCommunicator",
        { { "__method__", "listenMessage" }, { "operation", "[1,6]" } }, 4 },
    { "unknownHostMethod", "noSuchMethod", { { "__method__", "send" } }, 8 },
};

INSTANTIATE_TEST_SUITE_P(
    Calls, ServiceMalformedCall, ::testing::ValuesIn(malformedCases), CaseName());

} // namespace
