// Partitions between the sender and the receiver, made with nftables at the receiver: while
// messages are on their way, and after the two computers agreed on each other. A partition that
// heals must cost nothing: every acked message reaches the receiver's host once. One that does
// not heal must not leave a sender waiting without an end.
#include "faultlanfixture.h"
#include "kfaultcommand.h"
#include "kmessagetally.h"
#include "knftpartition.h"
#include "kreceiverchannel.h"
#include "softbus/protocol/jsonfields.h"
#include "softbus/protocol/requestrecords.h"
#include "softbus/protocol/transferrecords.h"
#include "support/waituntil.h"

#include <QElapsedTimer>

#include <cstdio>
#include <ostream>

namespace {

using SoftBus::Protocol::DeviceInfo;
using Drop = KNftPartition::Drop;

constexpr int DeliveryTimeoutMs = 90000;
constexpr int SendSpacingMs = 100;
// After the last message arrived, repeats of it still on their way get this long to show up.
constexpr int QuietMs = 3000;
constexpr int FlapEvery = 4;

struct PartitionCase
{
    const char* name;
    Drop drop;
    // How long the partition lasts: within the 7 to 8 s after which the sender takes the
    // receiver for gone, or past it.
    int cutMs;
    // The link comes and goes every FlapEvery messages while they go out, so that frames and
    // acks are cut at every stage of their way.
    bool flapping = false;
};

void PrintTo(const PartitionCase& c, std::ostream* out)
{
    *out << c.name;
}

const PartitionCase partitionCases[] = {
    { "bothWaysWhileStillListed", Drop::Both, 3000 },
    { "bothWaysUntilTakenForGone", Drop::Both, 12000 },
    // The receiver takes the messages, but its acks never reach the sender, which holds them
    // and sends them again once the link is back.
    { "acksLost", Drop::Outgoing, 8000 },
    { "bothWaysFlapping", Drop::Both, 8000, true },
};

class PartitionTest : public FaultLanFixture
{
protected:
    void SetUp() override
    {
        requireTools({ QStringLiteral("nft") });
        if (IsSkipped())
            return;
        startLan(2);
        if (HasFatalFailure())
            return;
        m_target = listed(Sender, Receiver);
        ASSERT_TRUE(m_target) << service(Sender).log().toStdString();
        ASSERT_TRUE(listed(Receiver, Sender)) << service(Receiver).log().toStdString();
        m_partition
            = std::make_unique<KNftPartition>(m_lan->name(Receiver), m_lan->address(Sender));
    }

    void TearDown() override
    {
        m_partition.reset();
        m_tally.reset();
        FaultLanFixture::TearDown();
    }

    // A tally for the campaign, and one message through before anything is cut, so that the
    // two are connected and the receiver's host listens.
    void openTally(const QString& campaign)
    {
        m_tally = std::make_unique<KMessageTally>(
            QStringLiteral("faults.") + campaign, service(Sender).socketPath(), receiverSocket());
        ASSERT_TRUE(m_tally->waitReady(StepTimeoutMs));
        ASSERT_TRUE(m_tally->send(*m_target, QStringLiteral("before")));
        ASSERT_TRUE(waitUntil(
            [&] {
                return m_tally->allAnswered() && m_tally->allAckedHanded()
                    && m_tally->figures().acked == 1;
            },
            StepTimeoutMs))
            << service(Sender).log().toStdString();
    }

    // count messages, SendSpacingMs apart, while the event loop runs; with flap, the link is
    // healed and cut again (that way) every FlapEvery messages. It ends cut.
    void sendSpaced(int count, const QString& prefix, std::optional<Drop> flap = std::nullopt)
    {
        QString error;
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(m_tally->send(*m_target, prefix + QString::number(i)));
            QTest::qWait(SendSpacingMs);
            if (flap && i % FlapEvery == FlapEvery - 1) {
                ASSERT_TRUE(m_partition->isCut() ? m_partition->heal(&error)
                                                 : m_partition->cut(*flap, &error))
                    << error.toStdString();
            }
        }
        if (flap && !m_partition->isCut()) {
            ASSERT_TRUE(m_partition->cut(*flap, &error)) << error.toStdString();
        }
    }

    std::optional<DeviceInfo> m_target;
    std::unique_ptr<KNftPartition> m_partition;
    std::unique_ptr<KMessageTally> m_tally;
};

class HealedPartitionTest : public PartitionTest,
                            public ::testing::WithParamInterface<PartitionCase>
{ };

TEST_P(HealedPartitionTest, everyAckedMessageArrivesOnceAfterTheLinkIsBack)
{
    const PartitionCase& c = GetParam();
    const int rounds = KFaultCommand::longForm() ? 5 : 1;
    const int perRound = KFaultCommand::longForm() ? 40 : 20;
    openTally(QString::fromLatin1(c.name));
    QString error;
    int throughTheCut = 0;
    // Acked per round: a round that acks fewer than it sent was refused (for instance by an
    // outbox still full of messages from the round before).
    QStringList ackedPerRound;
    int ackedBefore = m_tally->figures().acked;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer cut;
        cut.start();
        const int handedBefore = m_tally->handedCount();
        ASSERT_TRUE(m_partition->cut(c.drop, &error)) << error.toStdString();
        sendSpaced(perRound, QStringLiteral("r%1-").arg(round),
            c.flapping ? c.drop : std::optional<Drop>());
        QTest::qWait(int(std::max<qint64>(0, c.cutMs - cut.elapsed())));
        throughTheCut += m_tally->handedCount() - handedBefore;
        ASSERT_TRUE(m_partition->heal(&error)) << error.toStdString();
        EXPECT_TRUE(waitUntil(
            [&] { return m_tally->allAnswered() && m_tally->allAckedHanded(); }, DeliveryTimeoutMs))
            << m_tally->line(QStringLiteral("partition")).toStdString() << "\nsender:\n"
            << service(Sender).log().toStdString();
        ackedPerRound << QString::number(m_tally->figures().acked - ackedBefore);
        ackedBefore = m_tally->figures().acked;
    }
    QTest::qWait(QuietMs);
    const KMessageTally::Figures f = m_tally->figures();
    std::printf("%s\n",
        qPrintable(m_tally->line(QStringLiteral("partition-%1").arg(QLatin1String(c.name)),
            QStringLiteral("rounds=%1 per-round=%2 acked-per-round=%3 cut-ms=%4 "
                           "handed-during-cut=%5")
                .arg(rounds)
                .arg(perRound)
                .arg(ackedPerRound.join(QLatin1Char(',')))
                .arg(c.cutMs)
                .arg(throughTheCut))));
    // The partition is real: with both ways cut nothing gets through until it heals.
    if (c.drop == Drop::Both && !c.flapping) {
        EXPECT_EQ(throughTheCut, 0);
    }
    EXPECT_EQ(f.answered, f.sent);
    // Each round sends fewer than an outbox holds for one peer, and every round's messages
    // arrived before the next: none may be refused for a full outbox.
    EXPECT_EQ(f.acked, f.sent) << "acked per round: "
                               << ackedPerRound.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(f.lost, 0);
    EXPECT_EQ(f.duplicated, 0);
    // Both still list each other.
    EXPECT_TRUE(listed(Sender, Receiver));
    EXPECT_TRUE(listed(Receiver, Sender));
}

INSTANTIATE_TEST_SUITE_P(Partitions, HealedPartitionTest, ::testing::ValuesIn(partitionCases),
    [](const ::testing::TestParamInfo<PartitionCase>& named) {
        return std::string(named.param.name);
    });

// With the link gone for good, every send made during the partition is answered (held or
// refused, but answered), a ping says the receiver did not answer, and nothing pretends to have
// reached the receiver's host.
TEST_F(PartitionTest, aSendIntoAPartitionThatNeverHealsIsAnswered)
{
    const int count = KFaultCommand::longForm() ? 100 : 10;
    openTally(QStringLiteral("unhealed"));
    QString error;
    ASSERT_TRUE(m_partition->cut(Drop::Both, &error)) << error.toStdString();
    sendSpaced(count, QStringLiteral("into-the-void-"));
    EXPECT_TRUE(waitUntil([&] { return m_tally->allAnswered(); }, DeliveryTimeoutMs))
        << m_tally->line(QStringLiteral("partition-unhealed")).toStdString();

    Json::Value body(Json::objectValue);
    body["devices"].append(SoftBus::Protocol::JsonFields::toJsonValue(*m_target));
    body["timeout"] = 3000;
    const KSoftBusClient::Answer ping = client(Sender).request(
        5, 0, SoftBus::Protocol::JsonFields::writeCompact(body), StepTimeoutMs);
    ASSERT_TRUE(ping.answered);
    SoftBus::Protocol::PingNearFieldResult result;
    ASSERT_TRUE(SoftBus::Protocol::readFromText(ping.body.toStdString(), result));
    EXPECT_TRUE(result.devices.isEmpty()) << "the receiver answered a ping through a partition";

    const KMessageTally::Figures f = m_tally->figures();
    std::printf("%s\n",
        qPrintable(m_tally->line(QStringLiteral("partition-unhealed"),
            QStringLiteral("ping-answered=%1").arg(result.devices.size()))));
    EXPECT_EQ(f.answered, f.sent);
    // Only the message from before the cut reached the receiver's host.
    EXPECT_EQ(f.acked - f.lost, 1);
}

} // namespace
