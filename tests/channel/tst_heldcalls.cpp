// Calls the host makes while its channel has no connection: held and placed on the next one, or
// answered ok=false, never dropped without an answer.
#include "channelfixture.h"

#include "softbus/business/kcommunicatorproxy.h"
#include "support/casename.h"
#include "support/kserviceprocess.h"
#include "zavlite/kcoreapplication.h"

#include <QSignalSpy>

#include <algorithm>
#include <ostream>
#include <vector>

namespace ChannelTest {
namespace {

using zor::lumo::LumoIpcArg;

LumoIpcArg numbered(int n)
{
    LumoIpcArg arg;
    arg.method = "record";
    arg.argMap = { { "n", std::to_string(n) } };
    return arg;
}

TEST_F(ChannelFixture, CallMadeBeforeTheFirstConnectionIsPlacedOnIt)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    proxy = std::make_unique<KChannelCloudSvrProxy>(socketPath);
    const QString early = call(numbered(1));
    ASSERT_FALSE(early.isEmpty());
    EXPECT_EQ(proxy->heldCalls(), 1);

    proxy->start();
    CAT_TRY_ASSERT(seen.size() == 1, kWaitMs);
    EXPECT_EQ(QString::number(seen[0].requestId), early);
    EXPECT_EQ(proxy->heldCalls(), 0);
    server->reply(seen[0].session, seen[0].requestId, true, {});
    CAT_TRY_ASSERT(receiver.find(early), kWaitMs);
    EXPECT_TRUE(receiver.find(early)->ok);
}

TEST_F(ChannelFixture, HeldCallsGoFirstInTheOrderMadeBeforeCallsMadeOnHearingOfTheConnection)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    ASSERT_NO_FATAL_FAILURE(startProxy());
    server.reset();
    CAT_TRY_ASSERT(!proxy->isConnected(), kWaitMs);
    const QStringList held { call(numbered(1)), call(numbered(2)) };
    QString later;
    QObject::connect(proxy->lumoEventObject(), &KLumoEventObject::SocketConnected, proxy.get(),
        [&] { later = call(numbered(3)); });

    ASSERT_NO_FATAL_FAILURE(startServer());
    CAT_TRY_ASSERT(seen.size() == 3, kWaitMs);
    const QStringList expected { held[0], held[1], later };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(QString::number(seen[size_t(i)].requestId), expected[i]);
        EXPECT_EQ(seen[size_t(i)].arg.argMap.at("n"), std::to_string(i + 1));
    }
}

TEST_F(ChannelFixture, HeldCallsAreAnsweredFailedWhenTheChannelGoesAway)
{
    proxy = std::make_unique<KChannelCloudSvrProxy>(socketPath);
    const QString id = call(numbered(1));
    ASSERT_FALSE(id.isEmpty());
    proxy.reset();
    CAT_TRY_ASSERT(receiver.find(id), kWaitMs);
    EXPECT_FALSE(receiver.find(id)->ok);
}

// A real service is killed, the host calls it meanwhile, and it comes back or not.
struct HeldCase
{
    const char* name;
    int calls;
    int holdMs;
    bool serviceComesBack;
    // The first calls are answered by the service, the rest ok=false by the channel.
    int answeredByService;

    friend std::ostream& operator<<(std::ostream& os, const HeldCase& c) { return os << c.name; }
};

// A real service of the test's own, which a test may kill and start again.
class ServiceRestart : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        KServiceProcess::Options options;
        options.dataDir = dir.filePath(QStringLiteral("service"));
        options.discovery = false;
        options.multicastPort = KServiceProcess::uniquePort();
        service = std::make_unique<KServiceProcess>(options);
        ASSERT_TRUE(service->start()) << service->log().toStdString();
    }

    // Asks the service whether this device is online: answered with a task id, from 1 and in
    // the order the service took the calls.
    QString askOnline()
    {
        LumoIpcArg arg;
        arg.method = "requestSoftBusCommunicator";
        arg.argMap = {
            { "__method__", "send" },
            { "content",
                R"({"body":"","channelType":0,"done":false,"operation":{"ability":9,"type":2},"taskId":-1})" }
        };
        return proxy->asyncCall(QStringLiteral("lumoIpcCall"), QGenericArgument("LumoIpcArg", &arg),
            &receiver, QStringLiteral("onReply"));
    }

    QTemporaryDir dir;
    std::unique_ptr<KServiceProcess> service;
    std::unique_ptr<KChannelCloudSvrProxy> proxy;
    ReplyRecorder receiver;
};

class HeldDuringRestart : public ServiceRestart, public ::testing::WithParamInterface<HeldCase>
{ };

TEST_P(HeldDuringRestart, EveryCallIsAnsweredOnceByTheServiceOrFailedByTheChannel)
{
    const HeldCase& c = GetParam();
    proxy = std::make_unique<KChannelCloudSvrProxy>(service->socketPath());
    proxy->setHoldMs(c.holdMs);
    proxy->start();
    CAT_TRY_ASSERT(proxy->isConnected(), kWaitMs);
    service->kill();
    CAT_TRY_ASSERT(!proxy->isConnected(), kWaitMs);

    QStringList ids;
    for (int i = 0; i < c.calls; ++i)
        ids.append(askOnline());
    for (const QString& id : qAsConst(ids))
        ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(proxy->heldCalls(), std::min(c.calls, KChannelCloudSvrProxy::maxHeldCalls));

    // Those the channel fails come first: beyond the bound at once, the others at their time.
    const int failed = c.calls - c.answeredByService;
    CAT_TRY_ASSERT(receiver.replies.size() >= failed, kWaitMs);
    if (c.serviceComesBack) {
        ASSERT_TRUE(service->start()) << service->log().toStdString();
    }
    CAT_TRY_ASSERT(receiver.replies.size() >= c.calls, 3 * kWaitMs);
    ASSERT_EQ(receiver.replies.size(), c.calls) << "one answer each";

    qint64 lastTask = 0;
    for (int i = 0; i < c.calls; ++i) {
        const ReplyRecorder::Reply* reply = receiver.find(ids[i]);
        ASSERT_NE(reply, nullptr) << i;
        if (i >= c.answeredByService) {
            EXPECT_FALSE(reply->ok) << i;
            continue;
        }
        ASSERT_TRUE(reply->ok) << i;
        EXPECT_EQ(reply->result.code, 0) << i;
        const auto task = reply->result.resultMap.find("__return__");
        ASSERT_NE(task, reply->result.resultMap.end()) << i;
        // Placed in the order they were made.
        const qint64 taskId = std::stoll(task->second);
        EXPECT_GT(taskId, lastTask) << i;
        lastTask = taskId;
    }
    EXPECT_EQ(proxy->heldCalls(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, HeldDuringRestart,
    ::testing::Values(HeldCase { "serviceBackWithinTheDeadline", 3, 60000, true, 3 },
        HeldCase { "serviceAwayPastTheDeadline", 3, 300, false, 0 },
        HeldCase { "callsBeyondTheBound", KChannelCloudSvrProxy::maxHeldCalls + 2, 60000, true,
            KChannelCloudSvrProxy::maxHeldCalls }),
    CaseName());

// The host's channel the module finds, for the life of this object.
class InstalledChannel
{
public:
    explicit InstalledChannel(KCloudSvrProxy* channel)
        : m_before(KCoreApplication::currentCloudSvrProxy())
    {
        application()->setCloudSvrProxy(channel);
    }
    ~InstalledChannel() { application()->setCloudSvrProxy(m_before); }
    InstalledChannel(const InstalledChannel&) = delete;
    InstalledChannel& operator=(const InstalledChannel&) = delete;

private:
    static KCoreApplication* application()
    {
        return qobject_cast<KCoreApplication*>(QCoreApplication::instance());
    }

    KCloudSvrProxy* m_before;
};

// The module over the real channel: a request made while the service restarts reaches its
// callback with the service's answer.
TEST_F(ServiceRestart, ModuleRequestMadeWhileTheServiceIsDownIsAnsweredOnceItIsBack)
{
    proxy = std::make_unique<KChannelCloudSvrProxy>(service->socketPath());
    const InstalledChannel installed(proxy.get());
    proxy->start();
    CAT_TRY_ASSERT(proxy->isConnected(), kWaitMs);
    auto module = std::make_unique<SoftBus::Business::KCommunicatorProxy>();
    service->kill();
    CAT_TRY_ASSERT(!proxy->isConnected(), kWaitMs);

    std::vector<int> codes;
    EXPECT_EQ(module->isDeviceOnline([&codes](int code, bool) { codes.push_back(code); }),
        SoftBus::Export::CobLifeState::Alive);
    ASSERT_TRUE(service->start()) << service->log().toStdString();
    CAT_TRY_EXPECT(!codes.empty(), 3 * kWaitMs);
    EXPECT_EQ(codes, std::vector<int> { 0 });
}

} // namespace
} // namespace ChannelTest
