#include "networkfixture.h"

#include "core/kcrossaccounttransfermgr.h"
#include "core/moduleentry.h"
#include "processservicechannel.h"
#include "softbus/business/kcommunicatorproxy.h"
#include "support/waituntil.h"
#include "zavlite/channel/kchannelcloudsvrproxy.h"

#include <QDir>
#include <QElapsedTimer>

#include <memory>

namespace {

using SoftBus::Business::KCommunicatorProxy;
using SoftBus::Protocol::DeviceInfo;

constexpr int OnlineDevices = 1;
// A request the service lost with a reconnect is never answered; it is asked again after this.
constexpr int AskAgainAfterMs = 3000;

const QString UserA = QStringLiteral("user-a");
const QString UserB = QStringLiteral("user-b");

// Asks the service the same question again and again until the answer satisfies take, or the
// time is up. Each answer goes to a shared state, so a late one after the test went on is
// harmless.
template<typename Answer, typename Ask, typename Take>
bool askUntil(Ask ask, Take take, int timeoutMs)
{
    struct State
    {
        bool inFlight = false;
        bool done = false;
    };
    // Shared rather than local, because the callbacks copy the pointer and one of them may run
    // after this function has returned.
    const auto state = std::make_shared<State>();
    QElapsedTimer asked;
    return waitUntil(
        [&] {
            // The first poll asks at once, and inFlight then holds back further questions. An
            // answer that take refuses clears inFlight, so the next poll asks again; with no
            // answer at all the question is repeated once 3000 ms have passed.
            if (!state->done && (!state->inFlight || asked.hasExpired(AskAgainAfterMs))) {
                state->inFlight = true;
                asked.start();
                ask([state, take](int code, const Answer& answer) {
                    state->inFlight = false;
                    // A late answer can still run take after the wait is over, so take has to own
                    // or share whatever it writes to.
                    if (code == 0 && take(answer))
                        state->done = true;
                });
            }
            return state->done;
        },
        timeoutMs);
}

} // namespace

void NetworkFixture::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    // Both services get this one port through serviceOptions, so it must be chosen before either
    // set of options is built.
    m_multicastPort = KServiceProcess::uniquePort();
}

void NetworkFixture::TearDown()
{
    // The manager goes while A's service still runs, B's host before the service it is connected
    // to, and the namespaces last because the services run inside them. Each step accepts a null
    // pointer, so this also works after a start that stopped halfway.
    deleteManagerA();
    m_hostB.reset();
    m_serviceB.reset();
    m_serviceA.reset();
    m_namespaces.reset();
}

bool NetworkFixture::lanAvailable(Lan lan, QString* why)
{
    return lan == Lan::Loopback || KNetworkNamespaces::isAvailable(why);
}

void NetworkFixture::startBoth(Lan lan)
{
    buildLan(lan);
    m_serviceA = std::make_unique<KServiceProcess>(serviceOptions(0));
    m_serviceB = std::make_unique<KServiceProcess>(serviceOptions(1));
    startService(*m_serviceA);
    startService(*m_serviceB);
    waitForChannelA();
    createManagerA();
    startHostB();
}

void NetworkFixture::buildLan(Lan lan)
{
    m_lan = lan;
    if (lan == Lan::Loopback)
        return;
    // Index 0 belongs to A and index 1 to B, the same numbering serviceOptions uses.
    m_namespaces = std::make_unique<KNetworkNamespaces>(2);
    QString error;
    ASSERT_TRUE(m_namespaces->setUp(&error)) << error.toStdString();
}

KServiceProcess::Options NetworkFixture::serviceOptions(int index) const
{
    const bool isA = index == 0;
    KServiceProcess::Options options;
    options.dataDir = QDir(m_dir.path()).filePath(isA ? QStringLiteral("a") : QStringLiteral("b"));
    // A's host channel looks for its service at one place for the whole process.
    options.socketPath
        = isA ? processServiceSocket() : QDir(m_dir.path()).filePath(QStringLiteral("b.sock"));
    options.userId = isA ? UserA : UserB;
    options.userName = isA ? QStringLiteral("User A") : QStringLiteral("User B");
    options.deviceName = isA ? QStringLiteral("Computer A") : QStringLiteral("Computer B");
    options.multicastPort = m_multicastPort;
    // Needs buildLan to have run first, since m_namespaces is null until then. On loopback these
    // three options keep their defaults.
    if (m_lan == Lan::Namespaces) {
        options.netns = m_namespaces->name(index);
        options.interfaceName = QString::fromLatin1(KNetworkNamespaces::InterfaceName);
        options.peerAddress = m_namespaces->address(index);
    }
    return options;
}

void NetworkFixture::startService(KServiceProcess& service)
{
    ASSERT_TRUE(service.start(StartTimeoutMs)) << service.log().toStdString();
}

void NetworkFixture::waitForChannelA()
{
    KChannelCloudSvrProxy& channel = processServiceChannel();
    // The user is read only after sign-in; the comparison with user-a then shows that the channel
    // reached A's service with the options given here.
    CAT_TRY_ASSERT(channel.isConnected() && channel.isLogined(), StartTimeoutMs);
    KCloudUserInfo user;
    channel.getUserInfo(user);
    ASSERT_EQ(user.userId, UserA);
}

void NetworkFixture::createManagerA()
{
    m_manager = CreateManagerImpl();
    ASSERT_TRUE(m_manager);
}

void NetworkFixture::deleteManagerA()
{
    // The QPointer turns null by itself if the manager is destroyed elsewhere, so it is not
    // deleted a second time.
    if (m_manager)
        DeleteManagerImpl(m_manager.data());
    m_manager.clear();
}

void NetworkFixture::startHostB()
{
    m_hostB = std::make_unique<KHostProcess>(
        m_serviceB->socketPath(), QDir(m_dir.path()).filePath(QStringLiteral("hostb")));
    ASSERT_TRUE(m_hostB->start({}, StartTimeoutMs)) << m_hostB->output().toStdString();
}

std::optional<DeviceInfo> NetworkFixture::deviceSeenByA(const QString& deviceId)
{
    using Reply = SoftBus::Protocol::DeviceResponse<SoftBus::Protocol::DeviceInfoList>;
    auto found = std::make_shared<std::optional<DeviceInfo>>();
    askUntil<Reply>(
        [](auto reply) { KCommunicatorProxy::instance()->getDeviceInfoList(OnlineDevices, reply); },
        [found, deviceId](const Reply& reply) {
            // A list without the device is no error: B may not have been discovered yet, so
            // returning false makes askUntil ask again. After a timeout the result stays empty.
            for (const DeviceInfo& device : reply.data.devices) {
                if (device.identify_info.device_id == deviceId) {
                    *found = device;
                    return true;
                }
            }
            return false;
        },
        StepTimeoutMs);
    return *found;
}

std::optional<DeviceInfo> NetworkFixture::currentDeviceOfA()
{
    using Reply = SoftBus::Protocol::DeviceResponse<DeviceInfo>;
    auto found = std::make_shared<std::optional<DeviceInfo>>();
    askUntil<Reply>([](auto reply) { KCommunicatorProxy::instance()->getCurrentDeviceInfo(reply); },
        [found](const Reply& reply) {
            // Two codes can report a failure: askUntil has checked the one of the call, and this
            // is the one inside the service's reply.
            if (reply.code != 0)
                return false;
            *found = reply.data;
            return true;
        },
        StepTimeoutMs);
    return *found;
}

void NetworkFixture::sendRequestFromA(const DeviceInfo& device, const QString& taskId)
{
    auto* manager = qobject_cast<KCrossAccountTransferMgr*>(m_manager.data());
    ASSERT_TRUE(manager);
    manager->requestTransFileToNearfieldDevice(device, taskId, QStringLiteral("report.docx"));
}

bool NetworkFixture::requestLinesAtB(const QString& taskId) const
{
    // The module logs what it read of a message (its command, task and verified sender), never
    // its content, which carries share ids.
    const QString line = QStringLiteral("KSoftBusNotice::onProcessOnlineMsg: from:%1,cmd:"
                                        "request_transFile,taskId:%2 ")
                             .arg(m_serviceA->deviceId(), taskId);
    return m_hostB->output().contains(line);
}

bool NetworkFixture::requestArrivedAtB(const QString& taskId, int timeoutMs)
{
    // Each poll searches the host's whole output so far, so a request that arrived before this
    // call counts too, and a task id should be used once per test.
    return waitUntil([&] { return requestLinesAtB(taskId); }, timeoutMs);
}
