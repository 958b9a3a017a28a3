#include "limitsfixture.h"

#include "softbus/protocol/jsonfields.h"
#include "softbus/protocol/messagerecords.h"
#include "softbus/protocol/requestrecords.h"
#include "softbus/protocol/transferrecords.h"
#include "support/waituntil.h"

#include <QDir>

namespace {

using namespace SoftBus::Protocol;

constexpr int OnlineDevices = 1;
constexpr int PingTimeoutMs = 3000;
// The second address of loopback the attacker comes from.
const QString LoopbackAttacker = QStringLiteral("127.0.0.2");

} // namespace

void LimitsFixture::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    m_multicastPort = KServiceProcess::uniquePort();
    if (lan() == Lan::Loopback)
        return;
    QString why;
    if (!KNetworkNamespaces::isAvailable(&why))
        GTEST_SKIP() << why.toStdString();
    m_namespaces = std::make_unique<KNetworkNamespaces>(ComputerCount, QStringLiteral("catnl"));
    ASSERT_TRUE(m_namespaces->setUp(&why)) << why.toStdString();
}

void LimitsFixture::TearDown()
{
    m_clientA.reset();
    m_clientB.reset();
    m_serviceA.reset();
    m_serviceB.reset();
    m_namespaces.reset();
}

std::unique_ptr<KServiceProcess> LimitsFixture::makeService(
    const QString& name, Computer computer, const QStringList& extraArgs, User user)
{
    KServiceProcess::Options options;
    options.dataDir = QDir(m_dir.path()).filePath(name);
    options.socketPath = QDir(m_dir.path()).filePath(name + QStringLiteral(".sock"));
    options.userId = user == User::SignedIn ? QStringLiteral("user-") + name : QString();
    options.userName = QStringLiteral("User ") + name.toUpper();
    options.deviceName = QStringLiteral("Computer ") + name.toUpper();
    options.multicastPort = m_multicastPort;
    options.extraArgs = extraArgs;
    if (m_namespaces) {
        options.netns = netnsOf(computer);
        options.interfaceName = lanInterface();
        options.peerAddress = addressOf(computer).toString();
    }
    return std::make_unique<KServiceProcess>(options);
}

QHostAddress LimitsFixture::addressOf(Computer computer) const
{
    if (m_namespaces)
        return QHostAddress(m_namespaces->address(computer));
    return QHostAddress(computer == Attacker ? LoopbackAttacker : QStringLiteral("127.0.0.1"));
}

QString LimitsFixture::netnsOf(Computer computer) const
{
    return m_namespaces ? m_namespaces->name(computer) : QString();
}

QString LimitsFixture::lanInterface() const
{
    return m_namespaces ? QString::fromLatin1(KNetworkNamespaces::InterfaceName)
                        : QStringLiteral("lo");
}

std::unique_ptr<KFloodPeer> LimitsFixture::peerOn(
    Computer computer, const KServiceIdentity& identity) const
{
    return std::make_unique<KFloodPeer>(identity, addressOf(computer), netnsOf(computer));
}

void LimitsFixture::startToB(KFloodPeer& peer) const
{
    peer.start(addressOf(ComputerB), m_serviceB->peerPort());
}

bool LimitsFixture::connectToB(KFloodPeer& peer) const
{
    return peer.connectTo(addressOf(ComputerB), m_serviceB->peerPort(), StepTimeoutMs);
}

void LimitsFixture::startBoth(const QStringList& extraArgsOfB)
{
    m_serviceA = makeService(QStringLiteral("a"), ComputerA, {});
    m_serviceB = makeService(QStringLiteral("b"), ComputerB, extraArgsOfB);
    ASSERT_TRUE(m_serviceA->start(StartTimeoutMs)) << m_serviceA->log().toStdString();
    ASSERT_TRUE(m_serviceB->start(StartTimeoutMs)) << m_serviceB->log().toStdString();
    m_clientA = std::make_unique<KSoftBusClient>(m_serviceA->socketPath());
    m_clientB = std::make_unique<KSoftBusClient>(m_serviceB->socketPath());
    ASSERT_TRUE(m_clientA->waitForConnection(StepTimeoutMs));
    ASSERT_TRUE(m_clientB->waitForConnection(StepTimeoutMs));
    m_bSeenByA = listed(*m_clientA, m_serviceB->deviceId());
    ASSERT_TRUE(m_bSeenByA) << m_serviceA->log().toStdString();
    ASSERT_TRUE(listed(*m_clientB, m_serviceA->deviceId())) << m_serviceB->log().toStdString();
}

std::optional<DeviceInfo> LimitsFixture::listed(
    KSoftBusClient& client, const QString& deviceId, int timeoutMs)
{
    std::optional<DeviceInfo> found;
    const std::string body = QStringLiteral(R"({"status":%1})").arg(OnlineDevices).toStdString();
    waitUntil(
        [&] {
            const KSoftBusClient::Answer answer = client.request(2, 2, body, PingTimeoutMs);
            DeviceResponse<DeviceInfoList> reply;
            if (!answer.answered || answer.code != 0
                || !readFromText(answer.body.toStdString(), reply))
                return false;
            for (const DeviceInfo& device : reply.data.devices) {
                if (device.identify_info.device_id == deviceId)
                    found = device;
            }
            return found.has_value();
        },
        timeoutMs);
    return found;
}

bool LimitsFixture::isListed(KSoftBusClient& client, const QString& deviceId)
{
    return listed(client, deviceId, 1).has_value();
}

bool LimitsFixture::messageFromAReachesB(const QString& content)
{
    // A host that comes now and listens, whatever happened to the sessions before.
    KSoftBusClient listener(m_serviceB->socketPath());
    if (!listener.waitForConnection(StepTimeoutMs) || !listener.listen(1, 6, StepTimeoutMs))
        return false;
    SendMsgRequest send;
    send.targets = { *m_bSeenByA };
    send.body.action = QStringLiteral("limits");
    send.body.version = 1;
    send.body.content = content;
    const KSoftBusClient::Answer answer
        = m_clientA->request(1, 4, writeToText(send), StepTimeoutMs);
    if (!answer.answered || answer.code != 0)
        return false;
    return waitUntil(
        [&] {
            for (const KSoftBusClient::Event& event : listener.events()) {
                if (event.type == 1 && event.ability == 6 && event.body.contains(content))
                    return true;
            }
            return false;
        },
        StepTimeoutMs);
}

bool LimitsFixture::aSendsToB(const QString& content, const QString& action)
{
    SendMsgRequest send;
    send.targets = { *m_bSeenByA };
    send.body.action = action;
    send.body.version = 1;
    send.body.content = content;
    const KSoftBusClient::Answer answer
        = m_clientA->request(1, 4, writeToText(send), StepTimeoutMs);
    AckMsg ack;
    return answer.answered && answer.code == 0 && readFromText(answer.body.toStdString(), ack)
        && ack.invalid_devices.isEmpty();
}

bool LimitsFixture::aPingsB()
{
    Json::Value body(Json::objectValue);
    body["devices"].append(JsonFields::toJsonValue(*m_bSeenByA));
    body["timeout"] = PingTimeoutMs;
    const KSoftBusClient::Answer answer
        = m_clientA->request(5, 0, JsonFields::writeCompact(body), StepTimeoutMs);
    PingNearFieldResult result;
    if (!answer.answered || answer.code != 0 || !readFromText(answer.body.toStdString(), result))
        return false;
    for (const DeviceInfo& device : result.devices) {
        if (device.identify_info.device_id == m_serviceB->deviceId())
            return true;
    }
    return false;
}

KServiceIdentity LimitsFixture::makeIdentity(const QString& name)
{
    KServiceIdentity identity;
    QString error;
    EXPECT_TRUE(identity.loadOrCreate(QDir(m_dir.path()).filePath(name), &error))
        << error.toStdString();
    return identity;
}

int LimitsFixture::linesOf(const KServiceProcess& service, const QString& needle) const
{
    return service.log().count(needle);
}
