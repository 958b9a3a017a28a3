#include "campaignsize.h"
#include "processcampaign.h"
#include "support/tmpfsfolder.h"
#include "support/waituntil.h"

#include <QFile>

#include <ostream>
#include <random>

namespace {

struct DiskCase
{
    const char* campaign;
    // The sender's service on the small disk, the receiver away: messages wait in the outbox.
    // Otherwise the receiver's, nobody listening: they wait in its inbox.
    bool outbox;
};

void PrintTo(const DiskCase& c, std::ostream* out)
{
    *out << c.campaign;
}

// Large messages, so that a short campaign's journal outgrows 1 MiB and is compacted.
constexpr int PadBytes = 60000;
constexpr int DiskKiB = 4096;

class FullDiskCampaign : public ProcessCampaign, public ::testing::WithParamInterface<DiskCase>
{
protected:
    void SetUp() override
    {
        if (!m_disk.isMounted())
            GTEST_SKIP() << "needs root to mount a tmpfs";
        ProcessCampaign::SetUp();
        const QString name
            = GetParam().outbox ? QStringLiteral("sender") : QStringLiteral("receiver");
        KServiceProcess::Options options = serviceOptions(name);
        options.dataDir = m_disk.filePath(QStringLiteral("data"));
        (GetParam().outbox ? m_sender : m_receiver) = std::make_unique<KServiceProcess>(options);
        m_senderHostArguments
            = QStringList { QStringLiteral("--pad-bytes"), QString::number(PadBytes) };
    }

    KServiceProcess& onDisk() { return GetParam().outbox ? *m_sender : *m_receiver; }

    TmpfsFolder m_disk { DiskKiB };
};

// Rounds of: the disk is filled up to a few KiB (or, one round in two, left with room),
// messages are sent, the service on it is killed, the disk freed and the service started again.
// With the receiver away, each round first lets the sender's service meet it. The service
// may refuse what it cannot keep, but every message it acked reaches the receiver's listener
// once, also across the compactions of its store.
TEST_P(FullDiskCampaign, losesNoMessageItAckedOnAFullDisk)
{
    const DiskCase& c = GetParam();
    const int rounds = campaignSize(6, 150);
    const quint32 seed = campaignSeed();
    std::mt19937 random(seed);
    startAll(false);
    ASSERT_FALSE(HasFatalFailure());
    int filled = 0;
    for (int round = 0; round < rounds; ++round) {
        if (c.outbox) {
            // The receiver comes by: what the outbox held reaches its host, one more message is
            // acked, and it goes again.
            if (round > 0)
                startService(*m_receiver);
            ASSERT_FALSE(HasFatalFailure());
            startReceiverHost();
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_TRUE(sendUntilAcked(StepTimeoutMs)) << "round " << round;
            waitUntil([this] { return tally().allAckedHanded(); }, RoundDrainTimeoutMs);
            m_receiverHost->kill();
            m_receiver->stop();
        }
        if (std::uniform_int_distribution<int>(0, 1)(random) == 1) {
            const int room = std::uniform_int_distribution<int>(0, 64)(random) * 1024;
            filled += m_disk.leaveRoom(room) ? 1 : 0;
        }
        sendAndWait(8);
        ASSERT_FALSE(HasFatalFailure()) << "round " << round;
        onDisk().kill();
        m_disk.removeFiller();
        startService(onDisk());
        ASSERT_FALSE(HasFatalFailure()) << "round " << round;
        if (c.outbox)
            continue;
        startReceiverHost();
        ASSERT_FALSE(HasFatalFailure());
        waitUntil([this] { return tally().allAckedHanded(); }, RoundDrainTimeoutMs);
        m_receiverHost->kill();
    }
    if (c.outbox)
        startService(*m_receiver);
    startReceiverHost();
    ASSERT_FALSE(HasFatalFailure());
    const KDeliveryTally result = finish();
    const bool snapshot = QFile::exists(m_disk.filePath(QStringLiteral("data/offline.json")));
    printFigures(QLatin1String(c.campaign),
        QStringLiteral("seed=%1 rounds=%2 filled=%3 snapshot=%4 compactions-put-off=%5 ")
                .arg(seed)
                .arg(rounds)
                .arg(filled)
                .arg(snapshot ? 1 : 0)
                .arg(onDisk().log().count(QLatin1String("compaction put off")))
            + result.figures());
    expectNoLossNoRepeat(result);
}

const DiskCase DiskCases[] = {
    { "inbox-full-disk", false },
    { "outbox-full-disk", true },
};

INSTANTIATE_TEST_SUITE_P(
    Processes, FullDiskCampaign, ::testing::ValuesIn(DiskCases), CampaignName());

} // namespace
