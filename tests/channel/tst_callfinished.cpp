// The host learns of every answered call through callFinished, whoever asked and however the
// call ended: the named slot first, then the signal.
#include "channelfixture.h"

#include "support/casename.h"

#include <ostream>

namespace ChannelTest {
namespace {

using zor::lumo::LumoIpcArg;
using zor::lumo::LumoIpcResult;
using zor::lumo::OpenCloudDiskArg;

// Which argument record the call carries, and so which of the two server handlers gets to see it.
enum class Record { Lumo, OpenCloudDisk };
// The first two are replies the test sends itself, with ok true or false. ChannelAnswers is a
// reply that comes without any handler of the test being called, and ConnectionDrops destroys the
// server while the call is still waiting.
enum class Ending { ServiceAnswers, ServiceAnswersFailed, ChannelAnswers, ConnectionDrops };

struct FinishedCase
{
    const char* name;
    const char* function;
    Record record;
    // The LumoIpcArg's method; "record" waits for the test to answer.
    const char* method;
    bool withReceiver;
    Ending ending;
    // What the signal must carry. For the endings where the test replies, code is also the value
    // it puts into the reply.
    bool ok;
    int code;

    friend std::ostream& operator<<(std::ostream& os, const FinishedCase& c)
    {
        return os << c.name;
    }
};

// One emission of callFinished, copied so that it can be checked after the signal has returned.
struct Finished
{
    QString function;
    QString method;
    QString requestId;
    bool ok = false;
    LumoIpcResult result;
    // Whether the named slot had the answer when the signal came.
    bool slotServed = false;
};

class CallFinished : public ChannelFixture, public ::testing::WithParamInterface<FinishedCase>
{
protected:
    void startAll()
    {
        // ASSERT_NO_FATAL_FAILURE is needed around helpers like this one: a failed ASSERT returns
        // only from the helper, and the test would otherwise carry on without a server.
        ASSERT_NO_FATAL_FAILURE(startServer());
        server->setOpenCloudDiskHandler(
            [this](quint64 session, qint64 requestId, const OpenCloudDiskArg& arg) {
                // The empty LumoIpcArg is a filler: seen then grows by one for either record, and
                // end() can take the session and request id from seen[0] in both cases.
                seen.push_back({ session, requestId, LumoIpcArg() });
                opened.push_back(arg);
            });
        ASSERT_NO_FATAL_FAILURE(startProxy());
        QObject::connect(proxy.get(), &KChannelCloudSvrProxy::callFinished,
            [this](const QString& function, const QString& method, const QString& requestId,
                bool ok, const LumoIpcResult& result) {
                // The search runs while the signal is being emitted, so it records whether the
                // slot had already been called at that moment. Looking after the wait could not
                // tell the order.
                finished.push_back({ function, method, requestId, ok, result,
                    receiver.find(requestId) != nullptr });
            });
    }

    // Makes the case's call and returns its request id. Q_ARG keeps a pointer to the record and
    // the type name as spelled here, so the record stays a local that lives through asyncCall.
    QString place(const FinishedCase& c)
    {
        QObject* to = c.withReceiver ? &receiver : nullptr;
        const QString slot = c.withReceiver ? QStringLiteral("onReply") : QString();
        if (c.record == Record::OpenCloudDisk) {
            OpenCloudDiskArg arg;
            arg.fileId = "42";
            arg.openFrom = "CrossAccountTrans";
            return proxy->asyncCall(
                QString::fromUtf8(c.function), Q_ARG(OpenCloudDiskArg, arg), to, slot);
        }
        LumoIpcArg arg;
        arg.method = c.method;
        return proxy->asyncCall(QString::fromUtf8(c.function), Q_ARG(LumoIpcArg, arg), to, slot);
    }

    void end(const FinishedCase& c)
    {
        // No handler runs for this ending, so seen stays empty and the wait below would run into
        // its timeout.
        if (c.ending == Ending::ChannelAnswers)
            return;
        // The call must have reached the service before it is answered or cut off; otherwise the
        // drop would not be testing a call that the service already holds.
        CAT_TRY_ASSERT(seen.size() == 1, kWaitMs);
        if (c.ending == Ending::ConnectionDrops) {
            server.reset();
            return;
        }
        LumoIpcResult result;
        result.code = c.code;
        result.resultMap = { { "apiResult", "ok" } };
        server->reply(
            seen[0].session, seen[0].requestId, c.ending == Ending::ServiceAnswers, result);
    }

    std::vector<OpenCloudDiskArg> opened;
    std::vector<Finished> finished;
};

} // namespace

TEST_P(CallFinished, IsEmittedOnceWithTheCallsNamesAfterTheSlot)
{
    const FinishedCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startAll());

    const QString id = place(c);
    ASSERT_FALSE(id.isEmpty());
    ASSERT_NO_FATAL_FAILURE(end(c));

    CAT_TRY_ASSERT(!finished.empty(), kWaitMs);
    // Anything emitted twice would have been queued together with the first.
    QCoreApplication::processEvents();
    ASSERT_EQ(finished.size(), 1u);
    const Finished& f = finished.front();
    EXPECT_EQ(f.function, QString::fromUtf8(c.function));
    // An openCloudDisk call has no method to report, so the signal carries an empty one.
    EXPECT_EQ(f.method, c.record == Record::Lumo ? QString::fromUtf8(c.method) : QString());
    EXPECT_EQ(f.requestId, id);
    EXPECT_EQ(f.ok, c.ok);
    EXPECT_EQ(f.result.code, c.code);
    // With a receiver this proves that the slot came before the signal; without one no reply is
    // recorded, so it has to be false.
    EXPECT_EQ(f.slotServed, c.withReceiver);
    // The map is compared only where end() filled it in.
    if (c.ending == Ending::ServiceAnswers || c.ending == Ending::ServiceAnswersFailed) {
        EXPECT_EQ(
            f.result.resultMap, (std::map<std::string, std::string> { { "apiResult", "ok" } }));
    }
    EXPECT_EQ(receiver.replies.size(), c.withReceiver ? 1 : 0);
}

// ok says whether the call was answered as a success, code what the answer was. The unknown method
// gives ok true with code 8, the failed reply passes on false and 9 just as end() sent them, and a
// dropped connection gives false with code 0.
INSTANTIATE_TEST_SUITE_P(Calls, CallFinished,
    ::testing::Values(FinishedCase { "AnsweredCallWithAReceiver", "lumoIpcCall", Record::Lumo,
                          "record", true, Ending::ServiceAnswers, true, 0 },
        FinishedCase { "AnsweredCallWithoutAReceiver", "lumoIpcCall", Record::Lumo, "record", false,
            Ending::ServiceAnswers, true, 0 },
        FinishedCase { "CallAnsweredNotOk", "lumoIpcCall", Record::Lumo, "record", true,
            Ending::ServiceAnswersFailed, false, 9 },
        FinishedCase { "OpenCloudDiskWithoutAReceiverHasNoMethod", "openCloudDisk",
            Record::OpenCloudDisk, "", false, Ending::ServiceAnswers, true, 0 },
        FinishedCase { "CallTheServiceHasNothingFor", "lumoIpcCall", Record::Lumo, "noSuchMethod",
            false, Ending::ChannelAnswers, true, 8 },
        FinishedCase { "CallWithAReceiverPendingWhenTheConnectionDrops", "lumoIpcCall",
            Record::Lumo, "record", true, Ending::ConnectionDrops, false, 0 },
        FinishedCase { "CallWithoutAReceiverPendingWhenTheConnectionDrops", "openCloudDisk",
            Record::OpenCloudDisk, "", false, Ending::ConnectionDrops, false, 0 }),
    CaseName());

// Destroying the proxy still answers a waiting call's slot with ok false, but callFinished stays
// silent.
TEST_F(ChannelFixture, CallsStillWaitingWhenTheProxyGoesAwayAreNotReportedAfterIt)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    ASSERT_NO_FATAL_FAILURE(startProxy());
    int finished = 0;
    QObject::connect(
        proxy.get(), &KChannelCloudSvrProxy::callFinished, [&finished] { ++finished; });
    const QString id = call(recordArg());
    // Makes sure that the call is waiting at the service, unanswered, when the proxy is destroyed.
    CAT_TRY_ASSERT(seen.size() == 1, kWaitMs);

    proxy.reset();

    CAT_TRY_ASSERT(receiver.find(id), kWaitMs);
    EXPECT_FALSE(receiver.find(id)->ok);
    EXPECT_EQ(finished, 0);
}

} // namespace ChannelTest
