// Page arguments are outside input: what is refused with code 3, and how what is taken reaches
// the service.

#include "jsapifixture.h"
#include "softbus/protocol/communicationcontent.h"
#include "softbus/protocol/jsonfields.h"
#include "support/casename.h"
#include "support/logcapture.h"
#include "support/processchannel.h"

namespace {

// The tables below read these two texts while they are themselves being initialised. Objects at
// namespace scope in one file are initialised in order of definition, so both must stay above the
// tables.
const QString kKey = QStringLiteral(R"({"app_id":"a","user_id":"u","device_id":"D1"})");
const QString kBody = QStringLiteral(R"({"action":"a","version":1,"content":"c"})");

// The extra keys are pasted directly behind the body, so they have to start with a comma; an empty
// string gives the plain request. The three-argument arg() replaces in a single pass, so a percent
// sign inside an inserted text is not taken for a placeholder.
QString sendMsgArgs(const QString& extraReqKeys)
{
    return QStringLiteral(R"({"req":{"targets":[%1],"body":%2%3}})")
        .arg(deviceText("T1"), kBody, extraReqKeys);
}

// cur is pasted as raw JSON, so a row decides its type as well as its value: -1 is a number, "5"
// with its quotes is text. The other members stay valid, which leaves cur as the reason for a
// refusal.
QString handleMsgArgs(const QString& cur)
{
    return QStringLiteral(R"({"req":{"cur":%1,"lastCur":2,"handleStatus":3,"queue":"q"}})")
        .arg(cur);
}

QString contentArgs(const QString& members)
{
    return QStringLiteral(R"({"content":{%1}})").arg(members);
}

struct RefusedCase
{
    const char* name;
    const char* method;
    // Handed over unparsed, so a row can also hold text that is no object, such as [1,2].
    QString arguments;
};

class RefusedArguments : public JsApiFixture, public ::testing::WithParamInterface<RefusedCase>
{ };

TEST_P(RefusedArguments, PublishCodeThreeAndAskNothingOfTheService)
{
    const RefusedCase& c = GetParam();
    call(c.method, c.arguments);
    // The refusal is published after the method has returned, which call() checks, so it has to be
    // waited for. The settle that follows gives a second answer the chance to show up before the
    // exact count is taken.
    ASSERT_TRUE(waitForResults(1));
    settle();
    // Counts calls on the channel rather than requests in the fake service, so even a call that
    // never became a request would be noticed.
    EXPECT_EQ(processChannel().calls().size(), m_callsBefore) << "nothing goes to the service";
    ASSERT_EQ(m_results.size(), 1);
    EXPECT_EQ(compactText(m_results.first().result),
        QStringLiteral(R"({"code":3,"data":null,"success":false})"));
}

// The numeric rows sit just past a limit: 2147483648 is one above the largest 32-bit int,
// 9223372036854775808 one above the largest signed 64-bit value, and 18446744073709551616 is 2 to
// the 64th. Types are not converted either: a version of "2" is refused for being text, and a
// taskId of 5 for being a number. A missing required member, such as user_id in a rename, is
// refused like a wrong one.
const RefusedCase kRefusedCases[] = {
    { "DeviceWithoutDeviceId", "getDeviceInfo",
        QStringLiteral(R"({"device":{"app_id":"a","user_id":"u"}})") },
    { "NoDeviceAtAll", "getDeviceInfo", QStringLiteral("{}") },
    { "DeviceAsText", "deleteDeviceInfo", QStringLiteral(R"({"device":"D1"})") },
    { "ArgumentsNotAnObject", "getDeviceInfo", QStringLiteral("[1,2]") },
    { "RenameWithoutUserId", "renameDevice",
        QStringLiteral(R"({"device":{"app_id":"a","device_id":"D1"},"newName":"n"})") },
    { "AbilityVersionBeyondInt", "appendDeviceAbility",
        QStringLiteral(R"({"ability":{"action":"x","version":2147483648}})") },
    { "AbilityVersionAsText", "appendDeviceAbility",
        QStringLiteral(R"({"ability":{"action":"x","version":"2"}})") },
    { "SendMsgWithoutBody", "sendMsg",
        QStringLiteral(R"({"req":{"targets":[%1]}})").arg(deviceText("T1")) },
    { "SendMsgTargetsNotAList", "sendMsg",
        QStringLiteral(R"({"req":{"targets":%1,"body":%2}})").arg(deviceText("T1"), kBody) },
    { "SendMsgRouteTypeBeyondInt", "sendMsg", sendMsgArgs(QStringLiteral(R"(,"routeType":1e10)")) },
    { "SendMsgRouteTypeAsText", "sendMsg", sendMsgArgs(QStringLiteral(R"(,"routeType":"2")")) },
    { "SendMsgEncryptAsText", "sendMsg",
        sendMsgArgs(QStringLiteral(R"(,"fileTransferEncrypt":"yes")")) },
    { "SendMsgFilePathAsNumber", "sendMsg", sendMsgArgs(QStringLiteral(R"(,"filePath":7)")) },
    { "UnsignedGivenNegative", "handleMsg", handleMsgArgs(QStringLiteral("-1")) },
    { "UnsignedBeyond64Bits", "handleMsg", handleMsgArgs(QStringLiteral("18446744073709551616")) },
    { "UnsignedHuge", "handleMsg", handleMsgArgs(QStringLiteral("1e300")) },
    { "UnsignedAsText", "handleMsg", handleMsgArgs(QStringLiteral(R"("5")")) },
    { "QueryWithoutAction", "queryOfflineMsg",
        QStringLiteral(R"({"req":{"lastCur":1,"lastMaxCur":2,"count":3}})") },
    { "PingWithBareDeviceArray", "pingNearFieldDevice",
        QStringLiteral(R"({"devices":[%1],"timeout":3000})").arg(deviceText("P1")) },
    { "PingWithoutDevices", "pingNearFieldDevice", QStringLiteral(R"({"timeout":3000})") },
    { "RecoverWithoutDevice", "recoverTaskByOwnerId",
        QStringLiteral(R"({"ownerId":"o","isSender":true})") },
    { "RecoverWithDeviceWithoutExt", "recoverTaskByOwnerId",
        QStringLiteral(R"({"ownerId":"o","deviceInfo":{"identify_info":%1,"ability_info":[],)"
                       R"("client_info":{},"additional_info":{}}})")
            .arg(kKey) },
    { "DiscoverWithoutOperation", "discoverServiceSearch",
        QStringLiteral(R"({"info":{"name":"s","type":1,"id":0}})") },
    { "DiscoverTypeBeyondInt", "discoverServiceSearch",
        QStringLiteral(R"({"info":{"name":"s","type":2147483648,"id":0,"operation":0}})") },
    { "ContentWithoutOperation", "send",
        contentArgs(QStringLiteral(R"("taskId":"","body":"{}")")) },
    { "ContentWithoutBody", "send",
        contentArgs(QStringLiteral(R"("taskId":"","operation":{"type":3,"ability":1})")) },
    { "TaskIdNotDecimal", "send",
        contentArgs(
            QStringLiteral(R"("taskId":"abc","operation":{"type":3,"ability":1},"body":"")")) },
    { "TaskIdWithFraction", "send",
        contentArgs(
            QStringLiteral(R"("taskId":"1.5","operation":{"type":3,"ability":1},"body":"")")) },
    { "TaskIdBeyond64Bits", "send",
        contentArgs(QStringLiteral(
            R"("taskId":"9223372036854775808","operation":{"type":3,"ability":1},"body":"")")) },
    { "TaskIdAsNumber", "send",
        contentArgs(QStringLiteral(R"("taskId":5,"operation":{"type":3,"ability":1},"body":"")")) },
    { "DoneAsText", "send",
        contentArgs(
            QStringLiteral(R"("operation":{"type":3,"ability":1},"body":"","done":"true")")) },
    { "ChannelTypeBeyond64Bits", "send",
        contentArgs(
            QStringLiteral(R"("operation":{"type":3,"ability":1},"body":"","channelType":1e30)")) },
    { "OperationWithoutType", "listenMessage", QStringLiteral(R"({"operation":{"ability":1}})") },
    { "OperationAsText", "listenMessage", QStringLiteral(R"({"operation":"3,1"})") },
    { "AbilityAsText", "listenMessage",
        QStringLiteral(R"({"operation":{"type":3,"ability":"1"}})") },
};

// gtest needs the generated names to be unique within the suite and made of letters, digits or
// underscores, so new rows should follow the naming of the existing ones.
INSTANTIATE_TEST_SUITE_P(JsApi, RefusedArguments, ::testing::ValuesIn(kRefusedCases), CaseName());

// Extra keys nested deeper than a reader goes: the record reader cannot read the device, or,
// deeper still, the kit does not take the page's argument text as an object at all.
struct DepthCase
{
    const char* name;
    int depth;
    bool refused;
    // False when the argument text itself is rejected, which shows as output in the
    // zavlite.webview log category.
    bool argumentsTaken;
};

class NestedArguments : public JsApiFixture, public ::testing::WithParamInterface<DepthCase>
{ };

TEST_P(NestedArguments, DeepNestingIsRefusedWithoutCrashing)
{
    const DepthCase& c = GetParam();
    // A depth of 3 gives [[[]]]: balanced, valid JSON whose only peculiarity is its nesting.
    const QString nested = QString(c.depth, QLatin1Char('[')) + QString(c.depth, QLatin1Char(']'));
    // Has to exist before the call, since the parser's complaint is logged while the call is being
    // made.
    LogCapture log;
    call("getDeviceInfo",
        QStringLiteral(R"({"device":{"app_id":"a","user_id":"u","device_id":"D1","x":%1}})")
            .arg(nested));
    EXPECT_EQ(log.texts(QStringLiteral("zavlite.webview")).isEmpty(), c.argumentsTaken);
    // Without a refusal there is nothing to wait for: the fake service is not told to answer, and
    // a count of 0 is met at once. The proof in that case is the single request on (2, 3) below.
    ASSERT_TRUE(waitForResults(c.refused ? 1 : 0));
    settle();
    EXPECT_EQ(bus().sends(2, 3).size(), c.refused ? 0 : 1);
    if (c.refused) {
        ASSERT_EQ(m_results.size(), 1);
        EXPECT_EQ(m_results.first().result.value(QStringLiteral("code")).toInt(), 3);
    }
}

// The arrays sit inside two objects, the device and the argument object, so the texts nest 902,
// 1012 and 2002 levels deep. The second and third rows end in the same code 3, and the log check
// is what tells the two reasons apart.
const DepthCase kDepthCases[] = {
    { "WithinTheReadersDepth", 900, false, true },
    { "BeyondTheRecordReader", 1010, true, true },
    { "BeyondThePageParser", 2000, true, false },
};

INSTANTIATE_TEST_SUITE_P(JsApi, NestedArguments, ::testing::ValuesIn(kDepthCases), CaseName());

// Arguments that are taken: what the request body then carries.
struct TakenCase
{
    const char* name;
    const char* method;
    QString arguments;
    int type;
    int ability;
    // Compared through containsJson, so a row names just the members it is about and the request
    // may carry more.
    QString requestBody;
};

class TakenArguments : public JsApiFixture, public ::testing::WithParamInterface<TakenCase>
{ };

TEST_P(TakenArguments, ReachTheServiceAsTheRequestBody)
{
    const TakenCase& c = GetParam();
    call(c.method, c.arguments);
    // Read without settling first: the request has reached the fake service by the time call()
    // returns. SetUp cleared the list, so a size of 1 means this call sent exactly one request.
    const QList<KFakeSoftBus::Request> sends = bus().sends(c.type, c.ability);
    ASSERT_EQ(sends.size(), 1);
    EXPECT_TRUE(containsJson(jsonObject(sends.first().body), jsonObject(c.requestBody)))
        << sends.first().body.toStdString();
}

const TakenCase kTakenCases[] = {
    { "SendMsgDefaults", "sendMsg", sendMsgArgs(QString()), 1, 4,
        QStringLiteral(
            R"({"routeType":1,"filePath":"","fileTransferEncrypt":true,"sendMode":1})") },
    { "SendMsgFractionsTowardZero", "sendMsg",
        sendMsgArgs(QStringLiteral(R"(,"routeType":2.7,"sendMode":-1.5)")), 1, 4,
        QStringLiteral(R"({"routeType":2,"sendMode":-1})") },
    { "UnsignedFractionsTowardZero", "handleMsg",
        QStringLiteral(R"({"req":{"cur":5.7,"lastCur":-0.5,"handleStatus":3.0,"queue":"q"}})"), 1,
        9, QStringLiteral(R"({"cur":5,"lastCur":0,"handleStatus":3})") },
    { "IdBeyondDoublePrecisionRange", "discoverServiceSearch",
        QStringLiteral(R"({"info":{"name":"s","type":1,"id":1e19,"operation":0}})"), 7, 0,
        QStringLiteral(R"({"id":10000000000000000000})") },
    { "AbilityVersionTowardZero", "appendDeviceAbility",
        QStringLiteral(R"({"ability":{"action":"jsapi.fraction","version":1.9}})"), 2, 5,
        QStringLiteral(R"({"version":1})") },
    { "StatusAbsent", "getDeviceInfoList", QStringLiteral("{}"), 2, 2,
        QStringLiteral(R"({"status":0})") },
    { "StatusTowardZero", "getDeviceInfoList", QStringLiteral(R"({"deviceStatus":-2.5})"), 2, 2,
        QStringLiteral(R"({"status":-2})") },
    { "StatusAsDecimalText", "getDeviceInfoList", QStringLiteral(R"({"deviceStatus":"3"})"), 2, 2,
        QStringLiteral(R"({"status":3})") },
    { "StatusBeyondIntIsZero", "getDeviceInfoList", QStringLiteral(R"({"deviceStatus":1e20})"), 2,
        2, QStringLiteral(R"({"status":0})") },
    { "StatusOtherTextIsZero", "getDeviceInfoList", QStringLiteral(R"({"deviceStatus":"two"})"), 2,
        2, QStringLiteral(R"({"status":0})") },
    { "StatusBooleanIsZero", "getDeviceInfoList", QStringLiteral(R"({"deviceStatus":true})"), 2, 2,
        QStringLiteral(R"({"status":0})") },
    { "PingTimeoutTowardZero", "pingNearFieldDevice",
        QStringLiteral(R"({"devices":{"devices":[]},"timeout":2999.9})"), 5, 0,
        QStringLiteral(R"({"devices":[],"timeout":2999})") },
    { "RenameWithoutNewName", "renameDevice", QStringLiteral(R"({"device":%1})").arg(kKey), 2, 7,
        QStringLiteral(R"({"name":""})") },
};

INSTANTIATE_TEST_SUITE_P(JsApi, TakenArguments, ::testing::ValuesIn(kTakenCases), CaseName());

// The envelope's task id travels as decimal text; absent or empty it is -1.
struct TaskIdCase
{
    const char* name;
    // Pasted in front of the operation member, so it is either empty or ends with a comma.
    QString taskIdMember;
    qint64 expected;
};

class EnvelopeTaskId : public JsApiFixture, public ::testing::WithParamInterface<TaskIdCase>
{ };

TEST_P(EnvelopeTaskId, IsSentAsItsDecimalValue)
{
    const TaskIdCase& c = GetParam();
    call("send",
        contentArgs(c.taskIdMember
            + QStringLiteral(
                R"("operation":{"type":3,"ability":1},"body":"{\"k\":1}","done":true,"channelType":2)")));
    // The envelope is read back from the channel's own argument rather than from the fake
    // service's request, which shows the task id as it was really written.
    SoftBus::Protocol::Internal::CommunicationContent sent;
    ASSERT_TRUE(SoftBus::Protocol::readFromText(lastSentContent(), sent)) << lastSentContent();
    EXPECT_EQ(sent.taskId, c.expected);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(sent.operation, (SoftBus::Protocol::Operation { 3, 1 }));
    // The body travels as text inside the envelope: the escaped quotes of the page's argument come
    // back as plain ones, and the body is not turned into a nested object.
    EXPECT_EQ(sent.body, QStringLiteral(R"({"k":1})"));
    EXPECT_TRUE(sent.done);
    EXPECT_EQ(sent.channelType, 2);
}

// Negative ids pass through as they are. The largest one has no exact double, the nearest being
// 9223372036854775808, so this row would fail if the id went through a JSON number on its way.
const TaskIdCase kTaskIdCases[] = {
    { "Absent", QString(), -1 },
    { "Empty", QStringLiteral(R"("taskId":"",)"), -1 },
    { "Decimal", QStringLiteral(R"("taskId":"42",)"), 42 },
    { "Negative", QStringLiteral(R"("taskId":"-7",)"), -7 },
    { "Largest", QStringLiteral(R"("taskId":"9223372036854775807",)"), 9223372036854775807LL },
};

INSTANTIATE_TEST_SUITE_P(JsApi, EnvelopeTaskId, ::testing::ValuesIn(kTaskIdCases), CaseName());

} // namespace
