/*
 * Tests the messages KCrossAccountTransferMgr sends to other devices, using a fake soft bus that
 * records each send and lets a test answer it. A transfer request first pings the chosen device,
 * and only a fitting answer leads to the actual message. Tests therefore place a request, look up
 * the ping's task, reply through answer(), and then inspect messages() and the captured log.
 * Sending and cancelling go out without a ping. The bus and the channel are shared by the whole
 * process, so the fixture resets them around each test.
 */
#include "core/kcrossaccounttransfermgr.h"
#include "softbus/protocol/jsonfields.h"
#include "support/casename.h"
#include "support/logcapture.h"
#include "support/processchannel.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kSendMsg = QStringLiteral("KCrossAccountTransferMgr::sendMsg: ");
// The ping's answer is handled in a nested function, so its log lines carry a longer prefix than
// the request's own line.
const QString kPing
    = QStringLiteral("KCrossAccountTransferMgr::requestTransFileToNearfieldDevice::onPingReply: ");

// Text that is not JSON, or whose top level is not an object, gives an empty object and no error,
// so a mistyped literal shows up only in a later comparison.
QJsonObject parsed(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// QJsonObject keeps its keys sorted, so equal objects give equal text whatever order they were
// filled in.
QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A device in its soft-bus form.
QJsonObject device(const QString& id, const QString& ip, const QJsonArray& ports = { 7000 })
{
    // A complete device, in which only the id, the name, the address and the ports are replaced
    // per call. "D1" gets the name "PC D1".
    QJsonObject d = parsed(QStringLiteral(
        R"({"identify_info":{"app_id":"a","user_id":"u","device_id":"","device_name":""},
        "ability_info":[],"client_info":{"version":"1","channel":"c","type":"pc"},
        "additional_info":{},"ext":"","os_info":{"type":"linux"},"net_info":{"type":"lan","ip":""},
        "status":1,"register_time":1,"last_modified_time":2})"));
    // value() returns a copy, so the changed object has to be inserted back; the same goes for
    // net_info below.
    QJsonObject identity = d.value(QStringLiteral("identify_info")).toObject();
    identity.insert(QStringLiteral("device_id"), id);
    identity.insert(QStringLiteral("device_name"), QStringLiteral("PC ") + id);
    d.insert(QStringLiteral("identify_info"), identity);
    QJsonObject net = d.value(QStringLiteral("net_info")).toObject();
    net.insert(QStringLiteral("ip"), ip);
    net.insert(QStringLiteral("ports"), ports);
    d.insert(QStringLiteral("net_info"), net);
    return d;
}

// A device as the plug-in writes it: every member, whatever the page left out.
QJsonObject written(const QJsonObject& deviceObject)
{
    // Reading into the protocol's type and writing it out again fills in what the input left out.
    // Expected devices go through this, because the manager's output is compared as whole objects.
    SoftBus::Protocol::DeviceInfo info;
    SoftBus::Protocol::readFromText(compact(deviceObject).toStdString(), info);
    return parsed(QString::fromStdString(SoftBus::Protocol::writeToText(info)));
}

class Outgoing : public ::testing::Test
{
protected:
    // Whatever creating the manager puts on the bus is delivered and then cleared, so that each
    // test counts only the sends it causes itself.
    void SetUp() override
    {
        m_manager = std::make_unique<KCrossAccountTransferMgr>();
        QCoreApplication::processEvents();
        m_bus.clear();
    }
    // The channel outlives the test, so a refusal left switched on would make the calls of the
    // next test fail. This runs after a failed assertion too.
    void TearDown() override { processChannel().setRefuseCalls(false); }

    // The transfer messages sent so far: each send request's body.
    QList<QJsonObject> messages() const
    {
        QList<QJsonObject> result;
        // The two numbers pick out the transfer messages; pings are found under 5 and 0 instead. A
        // ping therefore never counts as a message here.
        for (const auto& request : m_bus.sends(1, 4))
            result.append(parsed(request.body));
        return result;
    }
    static QJsonObject content(const QJsonObject& sendRequest)
    {
        // The content is JSON packed as a string inside the body, so it has to be parsed a second
        // time.
        return parsed(sendRequest.value(QStringLiteral("body"))
                          .toObject()
                          .value(QStringLiteral("content"))
                          .toString());
    }
    // value(0) gives a default entry when no ping was sent, where first() would be undefined on an
    // empty list.
    qint64 pingTask() const { return m_bus.sends(5, 0).value(0).taskId; }
    // Answers a request once the channel's reply to it has been delivered.
    void answer(qint64 taskId, const QJsonObject& body, int code = 0)
    {
        // The order matters: the reply to placing the call has to arrive before the answer to it.
        // The rounds afterwards let the manager handle the answer and whatever that queues in
        // turn.
        QCoreApplication::processEvents();
        m_bus.answer(taskId, compact(body), code);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Belongs to the process and not to the fixture, so it is still there after a test has
    // destroyed the manager.
    KFakeSoftBus& m_bus = processSoftBus();
    // Held by pointer so that a test can destroy the manager while a ping is still open.
    std::unique_ptr<KCrossAccountTransferMgr> m_manager;
};

TEST_F(Outgoing, RequestPingsTheDeviceAndSendsToItWhereTheServiceAnswered)
{
    const QJsonObject picked = device(QStringLiteral("D1"), QStringLiteral("192.0.2.1"));
    ASSERT_TRUE(m_manager->requestTransFileToNearfieldDevice(
        compact(picked), QStringLiteral("7"), QStringLiteral("a.docx")));
    const auto pings = m_bus.sends(5, 0);
    ASSERT_EQ(pings.size(), 1);
    const QJsonObject ping = parsed(pings.first().body);
    EXPECT_EQ(ping.value(QStringLiteral("timeout")).toInt(), 3000);
    ASSERT_EQ(ping.value(QStringLiteral("devices")).toArray().size(), 1);
    EXPECT_EQ(ping.value(QStringLiteral("devices")).toArray().first().toObject(), written(picked));
    // Nothing may go out until the ping is answered.
    EXPECT_TRUE(messages().isEmpty());

    // Capturing starts after the request was placed, so only lines caused by the answer are looked
    // at.
    LogCapture log;
    const QJsonObject first = device(QStringLiteral("D1"), QStringLiteral("192.0.2.11"));
    const QJsonObject second = device(QStringLiteral("D2"), QStringLiteral("192.0.2.12"));
    // Two devices and two ports come back, but only the first of each is used: D1 with port 7001.
    answer(pingTask(),
        { { QStringLiteral("devices"), QJsonArray { first, second } },
            { QStringLiteral("ports"), QJsonArray { 7001, 7002 } } });

    const QStringList lines = log.texts();
    EXPECT_TRUE(lines.contains(kPing + QStringLiteral("errorCode:0")));
    EXPECT_TRUE(lines.contains(kPing + QStringLiteral("ip:192.0.2.11,port:7001,deviceId:D1")));
    EXPECT_TRUE(lines.contains(QStringLiteral(
        "KCrossAccountTransferMgr::requestTransFileToNearfieldDevice: taskId:7,fileName:a.docx")));
    ASSERT_EQ(messages().size(), 1);
    const QJsonObject request = messages().first();
    EXPECT_EQ(request.value(QStringLiteral("targets")).toArray(), QJsonArray { written(first) });
    EXPECT_EQ(request.value(QStringLiteral("routeType")).toInt(), 1);
    EXPECT_EQ(request.value(QStringLiteral("filePath")).toString(), QString());
    EXPECT_EQ(request.value(QStringLiteral("fileTransferEncrypt")).toBool(), true);
    EXPECT_EQ(request.value(QStringLiteral("sendMode")).toInt(), 2);
    const QJsonObject body = request.value(QStringLiteral("body")).toObject();
    EXPECT_EQ(
        body.value(QStringLiteral("action")).toString(), QStringLiteral("CrossAccountTransFile"));
    EXPECT_EQ(body.value(QStringLiteral("version")).toInt(), 1);
    const QJsonObject message = content(request);
    // The task id given to the request comes back here as text, and the file name sits in the
    // data; the file itself is not part of this message.
    EXPECT_EQ(message.value(QStringLiteral("cmd")).toString(), QStringLiteral("request_transFile"));
    EXPECT_EQ(message.value(QStringLiteral("taskId")).toString(), QStringLiteral("7"));
    EXPECT_EQ(
        message.value(QStringLiteral("data")).toObject().value(QStringLiteral("fname")).toString(),
        QStringLiteral("a.docx"));
}

// The request would otherwise go, with the file's name, to whichever computer the answer names.
TEST_F(Outgoing, PingAnsweredForAnotherDeviceSendsNothing)
{
    ASSERT_TRUE(m_manager->requestTransFileToNearfieldDevice(
        compact(device(QStringLiteral("D0"), QStringLiteral("192.0.2.1"))), QStringLiteral("7"),
        QStringLiteral("a.docx")));
    LogCapture log;
    // The answer is complete and has code 0; only the id differs, D1 where D0 was asked. The id
    // alone has to be enough to stop the message.
    answer(pingTask(),
        { { QStringLiteral("devices"),
              QJsonArray { device(QStringLiteral("D1"), QStringLiteral("192.0.2.11")) } },
            { QStringLiteral("ports"), QJsonArray { 7001 } } });
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_TRUE(log.texts().contains(
        kPing + QStringLiteral("taskId:7 the ping answered for another device, nothing sent")));
}

struct PingCase
{
    const char* name;
    // The code with which the bus ends the ping, passed on to answer().
    int code;
    const char* reply;
    // The code expected in the log. It differs from the one above when the reply arrives with 0
    // but cannot be read, which is reported as 4.
    int reportedCode;
    friend std::ostream& operator<<(std::ostream& os, const PingCase& c) { return os << c.name; }
};

class OutgoingUnreachable : public Outgoing, public ::testing::WithParamInterface<PingCase>
{ };

TEST_P(OutgoingUnreachable, PingWithoutAnAnswerSendsNothing)
{
    // True only says that the ping was placed; that nobody can be reached turns out later and
    // shows in the log alone.
    ASSERT_TRUE(m_manager->requestTransFileToNearfieldDevice(
        compact(device(QStringLiteral("D"), QStringLiteral("192.0.2.1"))), QStringLiteral("7"),
        QStringLiteral("a.docx")));
    LogCapture log;
    answer(pingTask(), parsed(QString::fromUtf8(GetParam().reply)), GetParam().code);
    EXPECT_TRUE(messages().isEmpty());
    // The whole list is compared, so the line with the code has to be the only one from the
    // manager: no device line and no request line.
    EXPECT_EQ(log.textsOf({ QStringLiteral("KCrossAccountTransferMgr::") }),
        QStringList { kPing + QStringLiteral("errorCode:%1").arg(GetParam().reportedCode) });
}

// A device without a port and a port without a device are each too little to send to, although the
// code is 0. In the last row "devices" is an object where a list is expected.
INSTANTIATE_TEST_SUITE_P(Replies, OutgoingUnreachable,
    ::testing::Values(PingCase { "errorCode", 16, R"({"devices":[],"ports":[]})", 16 },
        PingCase { "noDevice", 0, R"({"devices":[],"ports":[7001]})", 0 },
        PingCase { "noPort", 0, R"({"devices":[{}],"ports":[]})", 0 },
        PingCase { "unreadableReply", 0, R"({"devices":{}})", 4 }),
    CaseName());

TEST_F(Outgoing, PingThatCannotBePlacedReportsFalse)
{
    // TearDown switches this off again, so the test does not have to.
    processChannel().setRefuseCalls(true);
    EXPECT_FALSE(m_manager->requestTransFileToNearfieldDevice(
        QStringLiteral("{}"), QStringLiteral("7"), QStringLiteral("a.docx")));
}

TEST_F(Outgoing, PingReplyAfterTheManagerIsGoneIsDropped)
{
    m_manager->requestTransFileToNearfieldDevice(
        compact(device(QStringLiteral("D"), QStringLiteral("ip"))), QStringLiteral("7"),
        QStringLiteral("a.docx"));
    // Kept so that the ping can still be answered once the manager is gone.
    const qint64 task = pingTask();
    m_manager.reset();
    // Starts after the manager was destroyed, so anything it logs while going away is not counted
    // against the late reply.
    LogCapture log;
    answer(task,
        { { QStringLiteral("devices"),
              QJsonArray { device(QStringLiteral("D"), QStringLiteral("ip")) } },
            { QStringLiteral("ports"), QJsonArray { 1 } } });
    // The reply is a good one that would otherwise lead to a message, so silence here means that
    // the destroyed manager was not called back.
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_TRUE(log.texts().isEmpty());
}

TEST_F(Outgoing, SendCarriesThePagesDescriptionAndCancelCarriesDefaults)
{
    const QString target = compact(device(QStringLiteral("D"), QStringLiteral("192.0.2.1")));
    // The overload for a ready device is used here, with nothing but the id set, since the later
    // sends are checked against the id asked.
    SoftBus::Protocol::DeviceInfo asked;
    asked.identify_info.device_id = QStringLiteral("D");
    // Sending is tied to an earlier request with the same task id, so both tasks are requested
    // from D first. Neither ping is answered, and the sends below still go through.
    for (const QString& taskId : { QStringLiteral("8"), QStringLiteral("9") })
        m_manager->requestTransFileToNearfieldDevice(asked, taskId, QStringLiteral("b.xlsx"));
    m_bus.clear();
    EXPECT_FALSE(m_manager->sendTransFileToNearfieldDevice(
        compact(device(QStringLiteral("E"), QStringLiteral("192.0.2.2"))), QStringLiteral("8"),
        QStringLiteral(R"({"cid":"c"})")))
        << "the request for 8 went to D";
    EXPECT_TRUE(m_manager->sendTransFileToNearfieldDevice(target, QStringLiteral("8"),
        QStringLiteral(R"({"fid":"f1","fname":"b.xlsx","fsize":12,"reason":0})")));
    // A description that cannot be read does not stop the send; the message then carries the
    // defaults.
    EXPECT_TRUE(m_manager->sendTransFileToNearfieldDevice(
        target, QStringLiteral("9"), QStringLiteral("not json")));
    EXPECT_TRUE(m_manager->cancelTransFileToNearfieldDevice(target, QStringLiteral("8")));
    const auto sent = messages();
    // Two sends and one cancel. The refused send to E left nothing on the bus.
    ASSERT_EQ(sent.size(), 3);
    // What the data looks like with nothing filled in: every member is written, with empty texts
    // and zeros, instead of being left out.
    const QJsonObject emptyData { { QStringLiteral("cid"), QString() },
        { QStringLiteral("fid"), QString() }, { QStringLiteral("fname"), QString() },
        { QStringLiteral("fsize"), 0 }, { QStringLiteral("reason"), 0 } };
    // The description had no cid, yet the message has an empty one; the other members pass through
    // unchanged.
    EXPECT_EQ(content(sent.at(0)),
        parsed(QStringLiteral(R"({"cmd":"send_transFile","taskId":"8","data":{"cid":"","fid":"f1",
                  "fname":"b.xlsx","fsize":12,"reason":0}})")));
    EXPECT_EQ(content(sent.at(1)).value(QStringLiteral("data")).toObject(), emptyData);
    // The outer parentheses are needed because the preprocessor would take the commas inside the
    // braces as further macro arguments.
    EXPECT_EQ(content(sent.at(2)),
        (QJsonObject { { QStringLiteral("cmd"), QStringLiteral("cancel_transFile") },
            { QStringLiteral("taskId"), QStringLiteral("8") },
            { QStringLiteral("data"), emptyData } }));
    EXPECT_EQ(sent.at(0).value(QStringLiteral("targets")).toArray().first().toObject(),
        written(parsed(target)));
}

TEST_F(Outgoing, SendMsgLogsPortZeroWithoutPortsAndLogsTheAcknowledgement)
{
    LogCapture log;
    SoftBus::Protocol::DeviceInfo target;
    target.identify_info.device_id = QStringLiteral("D");
    // The name contains a placeholder of QString::arg. It has to reach the log as it is; filling
    // in the values one after another would replace the %1 with the next of them.
    target.identify_info.device_name = QStringLiteral("PC %1");
    target.net_info.ip = QStringLiteral("192.0.2.1");
    m_manager->sendMsg(target,
        QStringLiteral(R"({"cmd":"send_transFile","taskId":"8","data":{"cid":"secret-cid"}})"));
    // The whole list is compared, so the data cannot turn up in any other line either. Without
    // ports the line says port:0.
    EXPECT_EQ(log.texts(),
        QStringList { kSendMsg
            + QStringLiteral(
                "deviceId:D,deviceName:PC %1,ip:192.0.2.1,port:0,cmd:send_transFile,taskId:8") })
        << "the share id stays out of the log";
    ASSERT_EQ(messages().size(), 1);

    // The acknowledgement arrives as the answer to the send's own task, like the reply to a ping.
    answer(m_bus.sends(1, 4).first().taskId,
        parsed(QStringLiteral(
            R"({"client_id":3,"status_info":{"code":0,"msg":"ok"},"invalid_devices":[]})")));
    // The logged text is the acknowledgement written out again and not the one received:
    // receive_time was absent and appears as 0, and invalid_devices now comes before status_info.
    EXPECT_EQ(log.texts().last(),
        QStringLiteral(
            "KCrossAccountTransferMgr::sendMsg::operator(): sendMsg result errorCode:0 ack:"
            R"({"client_id":3,"invalid_devices":[],"receive_time":0,"status_info":{"code":0,"msg":"ok"}})"));
}

} // namespace
