/*
 * Drives KSoftBusNotice through the process's fake soft bus and checks which signals come out. The
 * fixture creates a notice, clears the bus and calls init(), which announces the ability and
 * subscribes. A test then raises a raw event with emitListen() and runs the event loop so that it
 * arrives. Message events come out as a transfer record with the sender's device, device events as
 * a status with the changed devices. The bus is shared by the tests of the process, while the
 * notice and its spy are new for each one.
 */
#include "support/casename.h"
#include "support/logcapture.h"
#include "support/processchannel.h"
#include "transfer/ksoftbusnotice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using CrossAccountTransFile::Protocol::CrossAccountTransFileData;
using SoftBus::Protocol::DeviceInfo;

QJsonObject identity(const QString& deviceId)
{
    // The other members derive from the id: "D" gives the user "user-D" and the name "PC of D",
    // which the tests below expect literally.
    return { { QStringLiteral("app_id"), QStringLiteral("app") },
        { QStringLiteral("user_id"), QStringLiteral("user-") + deviceId },
        { QStringLiteral("device_id"), deviceId },
        { QStringLiteral("device_name"), QStringLiteral("PC of ") + deviceId } };
}

// The body of a message event carrying one message of the action.
QString messageEvent(const QString& content, const QString& action = KSoftBusNotice::Ability,
    const QString& fromExt = QString())
{
    // The content is JSON held as a string inside the event's JSON, so the listener has to parse
    // twice, and text that is not JSON can still be delivered.
    QJsonObject message {
        { QStringLiteral("from"), identity(QStringLiteral("D")) },
        { QStringLiteral("to"), identity(QStringLiteral("me")) },
        { QStringLiteral("body"),
            QJsonObject { { QStringLiteral("action"), action }, { QStringLiteral("version"), 1 },
                { QStringLiteral("content"), content } } },
        { QStringLiteral("ip"), QStringLiteral("192.0.2.7") },
        { QStringLiteral("port"), 7000 },
    };
    // The member is left out, not sent empty, when there is no text. The notice then builds the
    // device's ext from the user id.
    if (!fromExt.isEmpty())
        message.insert(QStringLiteral("from_ext"), fromExt);
    const QJsonObject body { { QStringLiteral("msgs"), QJsonArray { message } } };
    return QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
}

class SoftBusNotice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_notice = std::make_unique<KSoftBusNotice>();
        m_spy = std::make_unique<QSignalSpy>(m_notice.get(), &KSoftBusNotice::sigTaskStatusChange);
        // Clearing must come before init(): the bus is shared, and the first test counts the
        // announcements sent since then. The spy is in place by then too, so no early signal is
        // missed.
        m_bus.clear();
        m_notice->init();
        // Let the channel's replies register the listens before events are raised.
        QTest::qWait(0);
        QCoreApplication::processEvents();
    }

    // Raises a message event and lets it be delivered.
    void deliver(const QString& content, int code = 0,
        const QString& action = KSoftBusNotice::Ability, const QString& fromExt = QString())
    {
        // 1 and 6 select the message event; the device test below raises 1 and 3.
        m_bus.emitListen(1, 6, messageEvent(content, action, fromExt), code);
        QCoreApplication::processEvents();
    }

    KFakeSoftBus& m_bus = processSoftBus();
    std::unique_ptr<KSoftBusNotice> m_notice;
    // Declared after m_notice, so it is destroyed before the object it watches.
    std::unique_ptr<QSignalSpy> m_spy;
};

TEST_F(SoftBusNotice, InitAnnouncesTheAbilityAndSubscribes)
{
    const auto abilities = m_bus.sends(2, 5);
    ASSERT_EQ(abilities.size(), 1);
    EXPECT_EQ(abilities.first().body,
        QStringLiteral(R"({"action":"CrossAccountTransFile","version":1})"));

    LogCapture log;
    // The answer is matched to the call by its task id. In the expected line errorCode belongs to
    // the call and stays 0, while code 3 and "busy" come from the answer's body. The list is
    // compared whole, so exactly this one line may be logged.
    m_bus.answer(abilities.first().taskId, QStringLiteral(R"({"code":3,"msg":"busy"})"));
    QCoreApplication::processEvents();
    EXPECT_EQ(log.texts(),
        QStringList {
            QStringLiteral("KSoftBusNotice::init::operator(): errorCode:0,code:3,msg:busy") });
}

TEST_F(SoftBusNotice, RequestBecomesARecordAndTheSendersDevice)
{
    LogCapture log;
    // The message has no data member, so the file's members must come out as their "not named"
    // values: an empty name and UnknownFileSize, not 0.
    deliver(QStringLiteral(R"({"cmd":"request_transFile","taskId":"5"})"));
    ASSERT_EQ(m_spy->count(), 1);
    const auto record = m_spy->first().at(0).value<CrossAccountTransFileData>();
    const auto device = m_spy->first().at(1).value<DeviceInfo>();
    EXPECT_EQ(record.taskType, 30);
    EXPECT_EQ(record.taskId, QStringLiteral("5"));
    EXPECT_EQ(record.data.fname, QString());
    EXPECT_EQ(record.data.fsize, CrossAccountTransFile::Protocol::UnknownFileSize)
        << "a request that names no size has none";
    EXPECT_EQ(device.identify_info.app_id, QStringLiteral("app"));
    EXPECT_EQ(device.identify_info.user_id, QStringLiteral("user-D"));
    EXPECT_EQ(device.identify_info.device_id, QStringLiteral("D"));
    EXPECT_EQ(device.identify_info.device_name, QStringLiteral("PC of D"));
    EXPECT_EQ(device.net_info.ip, QStringLiteral("192.0.2.7"));
    // The sender's port arrives in the list; the single port member stays at 0.
    EXPECT_EQ(device.net_info.ports, QList<int> { 7000 });
    EXPECT_EQ(device.net_info.port, 0);
    // The service named the account, so its cloud vouches for it; the name is not known yet.
    EXPECT_EQ(
        device.ext, QStringLiteral(R"({"account":"user-D","accountName":"","vouched":true})"));
    EXPECT_TRUE(log.texts().contains(
        QStringLiteral("KSoftBusNotice::onProcessOnlineMsg: from:D,cmd:request_transFile,taskId:5 "
                       "ip:192.0.2.7 port:7000")));
}

TEST_F(SoftBusNotice, SendersDisplayNameIsTheOneTheServiceGivesWithTheMessage)
{
    const QString ext
        = QStringLiteral(R"({"vouched":true,"account":"user-D","accountName":"Dora"})");
    deliver(QStringLiteral(R"({"cmd":"request_transFile","taskId":"6"})"), 0,
        KSoftBusNotice::Ability, ext);
    ASSERT_EQ(m_spy->count(), 1);
    // The text is compared as it was sent. Its members are not in alphabetical order, so parsing
    // it and writing it again with QJsonObject would change it and fail here.
    EXPECT_EQ(m_spy->first().at(1).value<DeviceInfo>().ext, ext);
}

// Contents carry share ids, which let whoever reads them fetch the file.
TEST_F(SoftBusNotice, ContentStaysOutOfTheLog)
{
    LogCapture log;
    deliver(QStringLiteral(R"({"cmd":"send_transFile","taskId":"5","data":{"cid":"secret-cid"}})"));
    ASSERT_EQ(m_spy->count(), 1);
    EXPECT_EQ(m_spy->first().at(0).value<CrossAccountTransFileData>().data.cid,
        QStringLiteral("secret-cid"));
    // Without this check the loop would also pass when nothing was logged.
    ASSERT_FALSE(log.texts().isEmpty());
    for (const QString& line : log.texts())
        EXPECT_FALSE(line.contains(QStringLiteral("secret-cid"))) << line.toStdString();
}

TEST_F(SoftBusNotice, UnknownWordStillSignalsWithTypeZero)
{
    // Only the case differs from a known word. Such a message is passed on with type 0, unlike one
    // whose cmd is empty or missing, which is dropped below.
    deliver(QStringLiteral(R"({"cmd":"Request_TransFile","taskId":"5"})"));
    ASSERT_EQ(m_spy->count(), 1);
    EXPECT_EQ(m_spy->first().at(0).value<CrossAccountTransFileData>().taskType, 0);
}

struct DroppedCase
{
    const char* name;
    const char* content;
    int code;
    const char* action;
    friend std::ostream& operator<<(std::ostream& os, const DroppedCase& c) { return os << c.name; }
};

// The fixture already derives from ::testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in that base a second time.
class SoftBusNoticeDrops : public SoftBusNotice, public ::testing::WithParamInterface<DroppedCase>
{ };

TEST_P(SoftBusNoticeDrops, GivesNoSignal)
{
    deliver(QString::fromUtf8(GetParam().content), GetParam().code,
        QString::fromUtf8(GetParam().action));
    EXPECT_EQ(m_spy->count(), 0);
}

// The first case sends the same content that gives a signal in the request test, so only its error
// code 5 can be the reason for dropping it.
INSTANTIATE_TEST_SUITE_P(Messages, SoftBusNoticeDrops,
    ::testing::Values(DroppedCase { "errorCode", R"({"cmd":"request_transFile","taskId":"5"})", 5,
                          "CrossAccountTransFile" },
        DroppedCase { "contentNotJson", "request_transFile", 0, "CrossAccountTransFile" },
        DroppedCase { "cmdMissing", R"({"taskId":"5"})", 0, "CrossAccountTransFile" },
        DroppedCase { "cmdEmpty", R"({"cmd":"","taskId":"5"})", 0, "CrossAccountTransFile" },
        DroppedCase { "otherAbility", R"({"cmd":"request_transFile"})", 0, "OtherFeature" }),
    CaseName());

TEST_F(SoftBusNotice, MessageAfterTheListenerIsGoneRunsNoSlot)
{
    m_notice.reset();
    LogCapture log;
    deliver(QStringLiteral(R"({"cmd":"request_transFile","taskId":"5"})"));
    deliver(QStringLiteral(R"({"cmd":"request_transFile","taskId":"6"})"));
    // The spy cannot show this, as the sender of its signal is gone. The log can: a slot that ran
    // would have written its onProcessOnlineMsg line, as it does for the request above.
    EXPECT_TRUE(log.textsOf({ QStringLiteral("KSoftBusNotice::onProcessOnlineMsg") }).isEmpty());
}

TEST_F(SoftBusNotice, DeviceChangeIsSignalledUnlessItCarriesAnError)
{
    QSignalSpy changes(m_notice.get(), &KSoftBusNotice::sigDeviceInfoChange);
    const QString body = QStringLiteral(
        R"({"devices":[{"identify_info":{"app_id":"a","user_id":"u","device_id":"D"},"type":1,"update_keys":["name"]}]})");
    // The same body is raised twice, first with error code 9 and then without one, so the code
    // alone explains why the first gives no signal.
    m_bus.emitListen(1, 3, body, 9);
    QCoreApplication::processEvents();
    EXPECT_EQ(changes.count(), 0);
    m_bus.emitListen(1, 3, body);
    QCoreApplication::processEvents();
    ASSERT_EQ(changes.count(), 1);
    const auto status = changes.first().first().value<SoftBus::Protocol::NoticeStatus>();
    ASSERT_EQ(status.devices.size(), 1);
    EXPECT_EQ(status.devices.first().identify_info.device_id, QStringLiteral("D"));
}

} // namespace
