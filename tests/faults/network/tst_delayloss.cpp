// A slow, lossy LAN: every computer's link delays each frame by 200 +/- 100 ms and loses 5 % of
// them, each way (wirefilter between two bridges, since this kernel has no netem). TCP makes
// up for the loss, so every acked message must still reach the receiver's host once, and
// discovery must still list the other computer.
#include "faultlanfixture.h"
#include "kdelaylink.h"
#include "kfaultcommand.h"
#include "kmessagetally.h"
#include "kreceiverchannel.h"
#include "support/waituntil.h"

#include <cstdio>

namespace {

// A message crosses two slow links each way: its round trip alone is about 800 ms, and a lost
// segment costs a retransmission on top.
constexpr int SlowStepTimeoutMs = 120000;
constexpr int SendSpacingMs = 250;
constexpr int QuietMs = 5000;

class DelayLossTest : public FaultLanFixture
{
protected:
    void SetUp() override
    {
        requireTools(KDelayLink::tools());
        if (IsSkipped())
            return;
        buildLan(2);
        if (HasFatalFailure())
            return;
        QString error;
        ASSERT_TRUE(KDelayLink::pinNeighbours(*m_lan, &error)) << error.toStdString();
        for (int computer = 0; computer < m_lan->count(); ++computer) {
            m_delayLinks.push_back(
                std::make_unique<KDelayLink>(*m_lan, computer, KDelayLink::Shape {}));
            ASSERT_TRUE(m_delayLinks.back()->setUp(&error)) << error.toStdString();
        }
        startServices();
    }

    void TearDown() override
    {
        m_tally.reset();
        FaultLanFixture::TearDown();
    }

    std::unique_ptr<KMessageTally> m_tally;
};

TEST_F(DelayLossTest, everyAckedMessageArrivesOnceAndDiscoveryStillLists)
{
    const int count = KFaultCommand::longForm() ? 300 : 30;
    const std::optional<SoftBus::Protocol::DeviceInfo> target
        = listed(Sender, Receiver, SlowStepTimeoutMs);
    ASSERT_TRUE(target) << service(Sender).log().toStdString();
    ASSERT_TRUE(listed(Receiver, Sender, SlowStepTimeoutMs));
    m_tally = std::make_unique<KMessageTally>(
        QStringLiteral("faults.delayloss"), service(Sender).socketPath(), receiverSocket());
    ASSERT_TRUE(m_tally->waitReady(SlowStepTimeoutMs));
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(m_tally->send(*target, QStringLiteral("slow-%1").arg(i)));
        QTest::qWait(SendSpacingMs);
    }
    EXPECT_TRUE(waitUntil(
        [&] { return m_tally->allAnswered() && m_tally->allAckedHanded(); }, SlowStepTimeoutMs))
        << m_tally->line(QStringLiteral("delay-loss")).toStdString() << "\nsender:\n"
        << service(Sender).log().toStdString();
    QTest::qWait(QuietMs);
    const bool senderLists = listed(Sender, Receiver, SlowStepTimeoutMs).has_value();
    const bool receiverLists = listed(Receiver, Sender, SlowStepTimeoutMs).has_value();
    const KMessageTally::Figures f = m_tally->figures();
    std::printf("%s\n",
        qPrintable(m_tally->line(QStringLiteral("delay-loss"),
            QStringLiteral("delay-ms=200+-100 loss-percent=5 both-listed=%1")
                .arg(senderLists && receiverLists ? 1 : 0))));
    EXPECT_EQ(f.answered, f.sent);
    EXPECT_EQ(f.acked, f.sent) << "a message to a listed computer was refused";
    EXPECT_EQ(f.lost, 0);
    EXPECT_EQ(f.duplicated, 0);
    EXPECT_TRUE(senderLists);
    EXPECT_TRUE(receiverLists);
}

} // namespace
