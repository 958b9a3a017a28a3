#include "campaignsize.h"
#include "processcampaign.h"
#include "support/waituntil.h"

#include <ostream>
#include <random>

namespace {

enum class Victim { SenderService, ReceiverService };

struct KillCase
{
    const char* campaign;
    Victim victim;
    // The receiver's service is down for the whole campaign: every message waits in the
    // sender's outbox, which the kills hit.
    bool receiverOffline;
    // The receiver's host stops reading while large messages arrive, so that what its service
    // acked is still waiting to be written to the host when the service is killed.
    bool busyHost;
};

void PrintTo(const KillCase& c, std::ostream* out)
{
    *out << c.campaign;
}

class KillCampaign : public ProcessCampaign, public ::testing::WithParamInterface<KillCase>
{
protected:
    KServiceProcess& victim()
    {
        return GetParam().victim == Victim::SenderService ? *m_sender : *m_receiver;
    }
};

// Messages stream from the sender's host while one service is killed with SIGKILL again and
// again, each time a random few milliseconds after more messages were acked; at the end every
// acked message reaches the receiver's listener once. With the receiver away, each round lets
// the sender's service meet it once, sends it away and has messages acked into the outbox
// before the kill.
TEST_P(KillCampaign, losesNoAckedMessageAndHandsNoneTwice)
{
    const KillCase& c = GetParam();
    const int kills = campaignSize(12, 1000);
    const quint32 seed = campaignSeed();
    std::mt19937 random(seed);
    if (c.busyHost)
        m_senderHostArguments
            = QStringList { QStringLiteral("--pad-bytes"), QStringLiteral("60000") };
    startAll();
    ASSERT_FALSE(HasFatalFailure());
    m_senderHost->command("stream");
    int done = 0;
    for (; done < kills; ++done) {
        if (c.receiverOffline) {
            if (done > 0)
                startService(*m_receiver);
            ASSERT_FALSE(HasFatalFailure());
            // Met again: a message reaches it, then it goes.
            const int met = acks();
            if (!waitUntil([&] { return acks() > met; }, StepTimeoutMs))
                break;
            m_receiver->stop();
        }
        if (c.busyHost)
            m_receiverHost->pause();
        const int before = acks();
        const bool acked
            = waitUntil([&] { return acks() >= before + (c.busyHost ? 4 : 2); }, StepTimeoutMs);
        if (!acked) {
            m_receiverHost->resume();
            break;
        }
        QTest::qWait(std::uniform_int_distribution<int>(0, 40)(random));
        killAndRestart(victim());
        m_receiverHost->resume();
        ASSERT_FALSE(HasFatalFailure()) << "after " << done << " kills";
        // A host that never catches up fills its inbox, and the sender then hears 1006 (the
        // service is right to refuse): the busy host reads what it was handed before it
        // stalls again.
        if (c.busyHost)
            waitUntil([&] { return tally().allAckedHanded(); }, StepTimeoutMs);
    }
    EXPECT_EQ(done, kills) << "the sender's host stopped getting acks";
    if (c.receiverOffline)
        startService(*m_receiver);
    const KDeliveryTally result = finish();
    printFigures(QLatin1String(c.campaign),
        QStringLiteral("seed=%1 kills=%2 ").arg(seed).arg(done) + result.figures());
    expectNoLossNoRepeat(result);
}

const KillCase KillCases[] = {
    { "receiver-kill", Victim::ReceiverService, false, false },
    { "receiver-kill-busy-host", Victim::ReceiverService, false, true },
    { "sender-kill", Victim::SenderService, false, false },
    { "sender-kill-outbox", Victim::SenderService, true, false },
};

INSTANTIATE_TEST_SUITE_P(Processes, KillCampaign, ::testing::ValuesIn(KillCases), CampaignName());

struct RestartCase
{
    const char* campaign;
    Victim victim;
};

void PrintTo(const RestartCase& c, std::ostream* out)
{
    *out << c.campaign;
}

class RestartInFlight : public ProcessCampaign, public ::testing::WithParamInterface<RestartCase>
{ };

// A clean restart of a service while both hosts are connected and a message has just left the
// sender's host: the call is answered (never dropped), and an acked message is handed once.
// After each restart the next message is acked again.
TEST_P(RestartInFlight, answersTheCallAndHandsAnAckedMessageOnce)
{
    const RestartCase& c = GetParam();
    const int rounds = campaignSize(5, 100);
    startAll();
    ASSERT_FALSE(HasFatalFailure());
    KServiceProcess& service = c.victim == Victim::SenderService ? *m_sender : *m_receiver;
    for (int round = 0; round < rounds; ++round) {
        const int before = answers();
        m_senderHost->command("one");
        restartService(service);
        ASSERT_FALSE(HasFatalFailure()) << "round " << round;
        ASSERT_TRUE(waitUntil([&] { return answers() > before; }, StepTimeoutMs))
            << "round " << round << ": the sender's host never heard of its call";
        // The next message goes through again once both services have met.
        ASSERT_TRUE(sendUntilAcked(StepTimeoutMs)) << "round " << round;
    }
    const KDeliveryTally result = finish();
    printFigures(
        QLatin1String(c.campaign), QStringLiteral("restarts=%1 ").arg(rounds) + result.figures());
    expectNoLossNoRepeat(result);
    EXPECT_EQ(result.unanswered(), 0) << "calls the host never got an answer to";
}

const RestartCase RestartCases[] = {
    { "sender-restart-in-flight", Victim::SenderService },
    { "receiver-restart-in-flight", Victim::ReceiverService },
};

INSTANTIATE_TEST_SUITE_P(
    Processes, RestartInFlight, ::testing::ValuesIn(RestartCases), CampaignName());

} // namespace
