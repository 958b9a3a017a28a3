/*
 * Stops and starts the services while the rest keeps running, and checks what must survive: the
 * device id, a chosen name, the module's registrations and a message not yet delivered. The test
 * process and its channel to A live on through a restart, so the channel has to reconnect by
 * itself. Requests from B are placed through a KSoftBusClient on B's service, and their arrival is
 * read from the log of this process, where A's module runs.
 */
#include "networkfixture.h"
#include "processservicechannel.h"
#include "softbus/business/kcommunicatorproxy.h"
#include "softbus/protocol/jsonfields.h"
#include "softbus/protocol/messagerecords.h"
#include "softbus/protocol/requestrecords.h"
#include "support/casename.h"
#include "support/logcapture.h"
#include "support/waituntil.h"
#include "zavlite/channel/kchannelcloudsvrproxy.h"

#include <QDir>

#include <algorithm>
#include <memory>

namespace {

using SoftBus::Protocol::DeviceInfo;

const QString TransferAbility = QStringLiteral("CrossAccountTransFile");

bool hasTransferAbility(const DeviceInfo& device)
{
    for (const SoftBus::Protocol::Ability& ability : device.ability_info) {
        if (ability.action == TransferAbility)
            return true;
    }
    return false;
}

class ServiceRestarts : public NetworkFixture
{
protected:
    void restartServiceA()
    {
        m_serviceA->stop();
        // The channel must have noticed the loss before the service starts again. Otherwise
        // waitForChannelA could be satisfied by the state of the old connection and return too
        // early.
        CAT_TRY_ASSERT(!processServiceChannel().isConnected(), StepTimeoutMs);
        // The same object is started again, so its options stay as they were, including the data
        // directory and the socket path the channel looks for.
        startService(*m_serviceA);
        waitForChannelA();
    }

    // A as B's service lists it, once it lists it at A's current peer port.
    std::optional<DeviceInfo> deviceABySeenB(KSoftBusClient& clientB)
    {
        std::optional<DeviceInfo> found;
        waitUntil(
            [&] {
                const KSoftBusClient::Answer answer = clientB.request(
                    2, 2, R"({"status":1,"ability":0,"app_id":""})", StepTimeoutMs);
                SoftBus::Protocol::DeviceResponse<SoftBus::Protocol::DeviceInfoList> list;
                // No answer and an unreadable one are treated alike: the poll returns false and
                // the list is requested again.
                if (!answer.answered
                    || !SoftBus::Protocol::readFromText(answer.body.toStdString(), list))
                    return false;
                for (const DeviceInfo& device : list.data.devices) {
                    // The id alone is not enough, because B may still list A with the port from
                    // before the restart, and a request built from that record would go to the
                    // wrong place.
                    if (device.identify_info.device_id == m_serviceA->deviceId()
                        && device.net_info.ports.contains(m_serviceA->peerPort()))
                        found = device;
                }
                return found.has_value();
            },
            StepTimeoutMs);
        return found;
    }

    // B's client sends A a transfer request, as B's module would.
    bool sendRequestFromB(KSoftBusClient& clientB, const DeviceInfo& a, const QString& taskId)
    {
        SoftBus::Protocol::SendMsgRequest request;
        // The whole device record travels with the request, ports included, which is why the
        // caller takes a fresh one from deviceABySeenB.
        request.targets = { a };
        request.body.action = TransferAbility;
        request.body.version = 1;
        request.body.content = QStringLiteral(
            R"({"cmd":"request_transFile","taskId":"%1","data":{"fname":"b.docx"}})")
                                   .arg(taskId);
        request.routeType = 1;
        request.fileTransferEncrypt = true;
        request.sendMode = 2;
        const KSoftBusClient::Answer answer
            = clientB.request(1, 4, SoftBus::Protocol::writeToText(request), StepTimeoutMs);
        // Both parts are needed: answered is false when the time ran out, and a code other than 0
        // means the service answered but did not accept the request.
        return answer.answered && answer.code == 0;
    }
};

TEST_F(ServiceRestarts, theModuleRegistersAgainAndMessagesFlowBothWaysAfterARestartOfItsService)
{
    startBoth(Lan::Loopback);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(deviceSeenByA(m_serviceB->deviceId()));
    const QString idBefore = m_serviceA->deviceId();

    restartServiceA();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(m_serviceA->deviceId(), idBefore);
    const auto current = currentDeviceOfA();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->identify_info.device_id, idBefore);
    // A working channel does not yet mean that the module has registered again, so the record is
    // fetched repeatedly until it carries the ability.
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto device = currentDeviceOfA();
            return device && hasTransferAbility(*device);
        },
        StepTimeoutMs))
        << "the module's ability was not announced again";

    // B's messages reach A's module again: its listeners were registered anew.
    LogCapture log;
    KSoftBusClient clientB(m_serviceB->socketPath());
    ASSERT_TRUE(clientB.waitForConnection(StepTimeoutMs));
    const auto a = deviceABySeenB(clientB);
    ASSERT_TRUE(a) << "B never saw A at its new port\n" << m_serviceB->log().toStdString();
    // The log capture began before this send, so the arrival line cannot slip by before anyone is
    // listening.
    ASSERT_TRUE(sendRequestFromB(clientB, *a, QStringLiteral("72002")));
    // Contains B's id, so a request from another sender would not match. The text is compared from
    // its start and may go on after the command.
    const QString fromB
        = QStringLiteral("KSoftBusNotice::onProcessOnlineMsg: from:%1,cmd:request_transFile")
              .arg(m_serviceB->deviceId());
    const auto arrivedFromB = [&] {
        const QStringList texts = log.texts();
        return std::any_of(texts.begin(), texts.end(),
            [&](const QString& text) { return text.startsWith(fromB); });
    };
    CAT_TRY_EXPECT(arrivedFromB(), StepTimeoutMs)
        << "\nA's service:\n"
        << m_serviceA->log().toStdString() << "\nB's service:\n"
        << m_serviceB->log().toStdString();

    // Asked for again after the restart, so that the request uses what the restarted service knows
    // about B and not a record from its earlier run.
    const auto b = deviceSeenByA(m_serviceB->deviceId());
    ASSERT_TRUE(b);
    sendRequestFromA(*b, QStringLiteral("72001"));
    EXPECT_TRUE(requestArrivedAtB(QStringLiteral("72001"), StepTimeoutMs))
        << m_hostB->output().toStdString();
}

TEST_F(ServiceRestarts, aRenamedDeviceKeepsItsNameAndItsIdAcrossARestart)
{
    // Needs only A's service and its channel, so the parts of startBoth that concern B and the
    // manager are left out.
    buildLan(Lan::Loopback);
    KServiceProcess::Options options = serviceOptions(0);
    // The name given at start would win over the one the user chose.
    options.deviceName.clear();
    m_serviceA = std::make_unique<KServiceProcess>(options);
    startService(*m_serviceA);
    waitForChannelA();
    ASSERT_FALSE(HasFatalFailure());
    const auto before = currentDeviceOfA();
    ASSERT_TRUE(before);

    SoftBus::Protocol::DeviceNameRequest rename;
    rename.device.app_id = before->identify_info.app_id;
    rename.device.user_id = before->identify_info.user_id;
    rename.device.device_id = before->identify_info.device_id;
    // The accented letter also checks that a name beyond ASCII survives being sent, stored and
    // read back.
    rename.name = QStringLiteral("Renamed \u00e9 A");
    // Here -1 means that no reply has come yet. The value is shared because the callback may still
    // run after a failed wait has ended the test.
    auto code = std::make_shared<int>(-1);
    SoftBus::Business::KCommunicatorProxy::instance()->renameDevice(
        rename, [code](int error, const auto& reply) { *code = error == 0 ? reply.code : error; });
    CAT_TRY_ASSERT(*code != -1, StepTimeoutMs);
    ASSERT_EQ(*code, 0);

    restartServiceA();
    ASSERT_FALSE(HasFatalFailure());
    const auto after = currentDeviceOfA();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->identify_info.device_name, rename.name);
    EXPECT_EQ(after->identify_info.device_id, before->identify_info.device_id);
    EXPECT_EQ(m_serviceA->deviceId(), before->identify_info.device_id);
}

struct AwayCase
{
    const char* name;
    // When false, the service that accepted the message runs on until B is back; when true, the
    // message must also outlive that process.
    bool restartSenderWhileAway;
};

void PrintTo(const AwayCase& c, std::ostream* out)
{
    *out << c.name;
}

class MessageWhileAway : public ServiceRestarts, public ::testing::WithParamInterface<AwayCase>
{ };

TEST_P(MessageWhileAway, isKeptAndDeliveredWhenTheReceiverComesBack)
{
    startBoth(Lan::Loopback);
    ASSERT_FALSE(HasFatalFailure());
    // Fetched while B is still online, because the send needs B's record and a stopped B may drop
    // out of the list.
    const auto b = deviceSeenByA(m_serviceB->deviceId());
    ASSERT_TRUE(b);

    m_serviceB->stop();
    LogCapture log;
    sendRequestFromA(*b, QStringLiteral("73001"));
    // The service answers the send once it has kept the message.
    CAT_TRY_ASSERT(
        log.texts().filter(QStringLiteral("sendMsg result errorCode:")).size() == 1, StepTimeoutMs);
    if (GetParam().restartSenderWhileAway) {
        restartServiceA();
        ASSERT_FALSE(HasFatalFailure());
    }

    // Only the service is started again. B's host is still the process from startBoth, so it has
    // to find its service again before it can show the message.
    startService(*m_serviceB);
    EXPECT_TRUE(requestArrivedAtB(QStringLiteral("73001"), StepTimeoutMs))
        << m_hostB->output().toStdString() << "\nA's service:\n"
        << m_serviceA->log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Away, MessageWhileAway,
    ::testing::Values(AwayCase { "receiverStopped", false },
        AwayCase { "receiverStoppedAndSenderRestarted", true }),
    CaseName());

} // namespace
