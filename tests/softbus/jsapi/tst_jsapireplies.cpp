// One-shot methods: what each asks of the service and what the page is told when it answers.

#include "jsapifixture.h"
#include "support/casename.h"

#include <QJsonDocument>

namespace {

// One row drives one full exchange: the call with its arguments, the request expected on the bus,
// the reply handed back and the result expected for the page. requestBody and published are
// compared through containsJson. An empty requestBody demands an empty body; it does not switch
// the check off.
struct ReplyCase
{
    // Two rows may share a method, as the getCurrentDeviceInfo rows do, but not a name.
    const char* name;
    const char* method;
    QString arguments;
    int type;
    // Together with type this picks the request out of what the bus received and addresses the
    // reply, so a wrong pair fails at the count before any reply is given.
    int ability;
    // What the request body holds; empty for a request without body.
    QString requestBody;
    QString replyBody;
    // Travels beside the body and can overrule it: with 7 here, the readable body
    // {"code":0,"msg":"ok"} is published as code 7 with success false and default data.
    int replyCode;
    // What the published result holds.
    QString published;
};

// Serves as the service's reply and, spliced in with arg(), as the expected data, so the page sees
// the whole reply with its own code inside the outer one. Both strings must stay above
// kReplyCases, because objects in one source file are initialized in the order of their
// definition.
const QString kLastModified
    = QStringLiteral(R"({"code":0,"msg":"ok","data":{"last_modified_time":5}})");
// The same key is argument and expected request. getDeviceInfo and deleteDeviceInfo receive it
// under "device" and send it bare, while renameDevice keeps it under "device" and turns newName
// into name.
const QString kKey = QStringLiteral(R"({"app_id":"a","user_id":"u","device_id":"D1"})");

// WithParamInterface adds only the parameter, since the GoogleTest base comes from JsApiFixture.
// TestWithParam would bring in a second testing::Test base.
class OneShotReplies : public JsApiFixture, public ::testing::WithParamInterface<ReplyCase>
{ };

TEST_P(OneShotReplies, SendTheRequestAndPublishTheReplyRecord)
{
    const ReplyCase& c = GetParam();
    call(c.method, c.arguments);
    const QList<KFakeSoftBus::Request> sends = bus().sends(c.type, c.ability);
    // The ASSERT also ends the test before first(), which must not be called on an empty list.
    ASSERT_EQ(sends.size(), 1);
    if (c.requestBody.isEmpty()) {
        EXPECT_TRUE(sends.first().body.isEmpty()) << sends.first().body.toStdString();
    } else {
        EXPECT_TRUE(containsJson(jsonObject(sends.first().body), jsonObject(c.requestBody)))
            << sends.first().body.toStdString();
    }

    // Body and code are passed separately, so a row can pair a readable body with a failing code.
    answerLatest(c.type, c.ability, c.replyBody, c.replyCode);
    ASSERT_TRUE(waitForResults(1));
    // The wait for one result cannot show a duplicate, so the count is taken only after settle().
    settle();
    ASSERT_EQ(m_results.size(), 1) << "a reply is published once";
    EXPECT_EQ(m_results.first().method, QString::fromLatin1(c.method));
    EXPECT_TRUE(containsJson(m_results.first().result, jsonObject(c.published)))
        << compactText(m_results.first().result).toStdString();
}

// A reply record is published under data with the members it left out at their defaults: sendMsg
// gains invalid_devices [] and receive_time 0. Three methods publish a bare value instead:
// {"online":true} and {"success":true} become true, and {"discoverId":77} becomes 77. In the
// failing rows, code 4 marks a reply that came with code 0 but cannot be used: the handleMsg reply
// has no client_id, and discoverId 0 counts as a refusal. The data then holds defaults, such as
// client_id 0 with status code -1.
const ReplyCase kReplyCases[] = {
    { "IsDeviceOnline", "isDeviceOnline", QStringLiteral("{}"), 2, 9, QString(),
        QStringLiteral(R"({"online":true})"), 0,
        QStringLiteral(R"({"code":0,"success":true,"data":true})") },
    { "AppendDeviceAbility", "appendDeviceAbility",
        QStringLiteral(R"({"ability":{"action":"jsapi.ability","version":2}})"), 2, 5,
        QStringLiteral(R"({"action":"jsapi.ability","version":2})"), kLastModified, 0,
        QStringLiteral(R"({"code":0,"success":true,"data":%1})").arg(kLastModified) },
    { "GetDeviceInfoList", "getDeviceInfoList", QStringLiteral(R"({"deviceStatus":1})"), 2, 2,
        QStringLiteral(R"({"status":1,"ability":0,"app_id":""})"),
        QStringLiteral(R"({"code":0,"msg":"ok","data":{"devices":[%1]}})").arg(deviceText("L1")), 0,
        QStringLiteral(
            R"({"code":0,"success":true,"data":{"code":0,"msg":"ok","data":{"devices":[{"identify_info":{"device_id":"L1"},"net_info":{"ports":[7000]}}]}}})") },
    { "GetDeviceInfo", "getDeviceInfo", QStringLiteral(R"({"device":%1})").arg(kKey), 2, 3, kKey,
        QStringLiteral(R"({"code":0,"msg":"ok","data":%1})").arg(deviceText("D1")), 0,
        QStringLiteral(
            R"({"code":0,"success":true,"data":{"code":0,"msg":"ok","data":{"identify_info":{"device_id":"D1"},"register_time":1}}})") },
    { "GetCurrentDeviceInfo", "getCurrentDeviceInfo", QStringLiteral("{}"), 2, 8, QString(),
        QStringLiteral(R"({"code":0,"msg":"ok"})"), 0,
        QStringLiteral(
            R"({"code":0,"success":true,"data":{"code":0,"msg":"ok","data":{"ext":""}}})") },
    { "RenameDevice", "renameDevice", QStringLiteral(R"({"device":%1,"newName":"Desk"})").arg(kKey),
        2, 7, QStringLiteral(R"({"device":%1,"name":"Desk"})").arg(kKey), kLastModified, 0,
        QStringLiteral(R"({"code":0,"success":true,"data":%1})").arg(kLastModified) },
    { "DeleteDeviceInfo", "deleteDeviceInfo", QStringLiteral(R"({"device":%1})").arg(kKey), 2, 4,
        kKey, kLastModified, 0,
        QStringLiteral(R"({"code":0,"success":true,"data":%1})").arg(kLastModified) },
    { "SendMsg", "sendMsg",
        QStringLiteral(
            R"({"req":{"targets":[%1],"body":{"action":"a","version":1,"content":"c"},"routeType":2,"filePath":"/f","fileTransferEncrypt":false,"sendMode":3}})")
            .arg(deviceText("T1")),
        1, 4,
        QStringLiteral(
            R"({"targets":[{"identify_info":{"device_id":"T1"}}],"body":{"action":"a","version":1,"content":"c"},"routeType":2,"filePath":"/f","fileTransferEncrypt":false,"sendMode":3})"),
        QStringLiteral(R"({"client_id":9,"status_info":{"code":0,"msg":"ok"}})"), 0,
        QStringLiteral(
            R"({"code":0,"success":true,"data":{"client_id":9,"status_info":{"code":0,"msg":"ok"},"invalid_devices":[],"receive_time":0}})") },
    { "HandleMsg", "handleMsg",
        QStringLiteral(R"({"req":{"cur":1,"lastCur":2,"handleStatus":3,"queue":"q"}})"), 1, 9,
        QStringLiteral(R"({"cur":1,"lastCur":2,"handleStatus":3,"queue":"q"})"),
        QStringLiteral(R"({"client_id":4,"status_info":{"code":0,"msg":""}})"), 0,
        QStringLiteral(
            R"({"code":0,"success":true,"data":{"client_id":4,"status_info":{"code":0}}})") },
    { "QueryOfflineMsg", "queryOfflineMsg",
        QStringLiteral(R"({"req":{"lastCur":1,"lastMaxCur":2,"count":3,"action":"a"}})"), 1, 14,
        QStringLiteral(R"({"lastCur":1,"lastMaxCur":2,"count":3,"action":"a"})"),
        QStringLiteral(
            R"({"client_id":1,"status_info":{"code":0,"msg":""},"queue":"q","next_cur":8})"),
        0,
        QStringLiteral(
            R"({"code":0,"success":true,"data":{"client_id":1,"msgs":[],"queue":"q","next_cur":8}})") },
    { "PingNearFieldDevice", "pingNearFieldDevice",
        QStringLiteral(R"({"devices":{"devices":[%1]},"timeout":3000})").arg(deviceText("P1")), 5,
        0, QStringLiteral(R"({"devices":[{"identify_info":{"device_id":"P1"}}],"timeout":3000})"),
        QStringLiteral(R"({"devices":[],"ports":[7000,7001]})"), 0,
        QStringLiteral(R"({"code":0,"success":true,"data":{"devices":[],"ports":[7000,7001]}})") },
    { "RecoverTaskByOwnerId", "recoverTaskByOwnerId",
        QStringLiteral(R"({"ownerId":"o1","isSender":true,"deviceInfo":%1})").arg(deviceText("R1")),
        5, 2,
        QStringLiteral(R"({"ownerId":"o1","isSender":true,"deviceId":"R1","host":"","ports":[]})"),
        QStringLiteral(R"({"success":true})"), 0,
        QStringLiteral(R"({"code":0,"success":true,"data":true})") },
    { "DiscoverServiceSearch", "discoverServiceSearch",
        QStringLiteral(R"({"info":{"name":"svc","type":1,"id":0,"operation":0}})"), 7, 0,
        QStringLiteral(R"({"name":"svc","type":1,"id":0,"operation":0})"),
        QStringLiteral(R"({"discoverId":77})"), 0,
        QStringLiteral(R"({"code":0,"success":true,"data":77})") },
    // Failures of the soft-bus path reach the page unchanged, with the default record.
    { "ServiceCodePassesThrough", "getCurrentDeviceInfo", QStringLiteral("{}"), 2, 8, QString(),
        QStringLiteral(R"({"code":0,"msg":"ok"})"), 7,
        QStringLiteral(R"({"code":7,"success":false,"data":{"code":-1,"msg":""}})") },
    { "UnreadableReplyIsCodeFour", "handleMsg",
        QStringLiteral(R"({"req":{"cur":1,"lastCur":2,"handleStatus":3,"queue":"q"}})"), 1, 9,
        QStringLiteral(R"({"cur":1})"), QStringLiteral(R"({"status_info":{}})"), 0,
        QStringLiteral(
            R"({"code":4,"success":false,"data":{"client_id":0,"status_info":{"code":-1}}})") },
    { "RefusedDiscoveryIsCodeFourWithZero", "discoverServiceSearch",
        QStringLiteral(R"({"info":{"name":"svc","type":1,"id":5,"operation":1}})"), 7, 1,
        QStringLiteral(R"({"discoverId":5})"), QStringLiteral(R"({"discoverId":0})"), 0,
        QStringLiteral(R"({"code":4,"success":false,"data":0})") },
};

// CaseName() supplies the last part of each test's name. GoogleTest requires these parts to be
// unique and made of letters, digits and underscores, which binds the names of new rows.
INSTANTIATE_TEST_SUITE_P(JsApi, OneShotReplies, ::testing::ValuesIn(kReplyCases), CaseName());

} // namespace
