/*
 * Runs two services and the hosts attached to them, and judges a campaign by comparing the lines
 * the two hosts print. SetUp prepares the services without starting them; startAll starts them and
 * returns once the sender's host has reported its target. Tests then send, kill and restart
 * through the helpers, and finish builds the tally that expectNoLossNoRepeat checks. The helpers
 * assert inside themselves, which ends only the helper, so a caller has to look at HasFatalFailure
 * before it goes on.
 */
#include "processcampaign.h"

#include "support/waituntil.h"

#include <QDeadlineTimer>
#include <QDir>

#include <algorithm>
#include <cstdio>

void ProcessCampaign::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    // Chosen before the services are made, because serviceOptions copies the port into each one's
    // options and both must get the same.
    m_multicastPort = KServiceProcess::uniquePort();
    m_sender = std::make_unique<KServiceProcess>(serviceOptions(QStringLiteral("sender")));
    m_receiver = std::make_unique<KServiceProcess>(serviceOptions(QStringLiteral("receiver")));
}

void ProcessCampaign::TearDown()
{
    // GoogleTest calls TearDown also after a SetUp that failed or skipped, when these pointers may
    // still be null.
    if (!m_sender || !m_receiver)
        return;
    if (HasFailure()) {
        std::fprintf(stderr, "sender's service log (end):\n%s\nreceiver's service log (end):\n%s\n",
            qPrintable(m_sender->log().right(6000)), qPrintable(m_receiver->log().right(6000)));
        const auto lastLines = [](const KFaultHostProcess& host) {
            const QStringList lines = host.lines();
            return lines.mid(std::max(0, int(lines.size()) - 20)).join(QLatin1Char('\n'));
        };
        if (m_senderHost)
            std::fprintf(stderr, "sender host:\n%s\n%s\n", qPrintable(m_senderHost->errors()),
                qPrintable(lastLines(*m_senderHost)));
        if (m_receiverHost)
            std::fprintf(stderr, "receiver host:\n%s\n%s\n", qPrintable(m_receiverHost->errors()),
                qPrintable(lastLines(*m_receiverHost)));
    }
    // The hosts go first, as they were started on the sockets of the services stopped below.
    m_senderHost.reset();
    m_receiverHost.reset();
    m_sender->stop();
    m_receiver->stop();
}

// The result depends only on the name and the fixture's folder and port, so a test can call it
// again to find a service's files or to change one option. For "sender" the data folder is
// "sender" and the socket "sender.sock", side by side.
KServiceProcess::Options ProcessCampaign::serviceOptions(const QString& name) const
{
    KServiceProcess::Options options;
    options.dataDir = QDir(m_dir.path()).filePath(name);
    options.socketPath = QDir(m_dir.path()).filePath(name + QStringLiteral(".sock"));
    options.userId = name;
    options.userName = name;
    options.deviceName = name;
    options.multicastPort = m_multicastPort;
    // A campaign restarts services far more often, and sends faster, than people do.
    options.extraArgs
        = QStringList { QStringLiteral("--max-peer-messages-per-second"), QStringLiteral("1000"),
              QStringLiteral("--max-peer-handshakes-per-second"), QStringLiteral("1000") };
    return options;
}

void ProcessCampaign::startService(KServiceProcess& service)
{
    ASSERT_TRUE(service.start(StartTimeoutMs)) << service.log().right(4000).toStdString();
}

void ProcessCampaign::restartService(KServiceProcess& service)
{
    service.stop();
    startService(service);
}

// The same object is started again with the options it was made with, so the service comes back on
// the data the kill left behind.
void ProcessCampaign::killAndRestart(KServiceProcess& service)
{
    service.kill();
    startService(service);
}

void ProcessCampaign::startReceiverHost()
{
    // Made on the first call and only started again on later ones, so tally() has one receiver
    // host to ask for the whole campaign.
    if (!m_receiverHost) {
        m_receiverHost = std::make_unique<KFaultHostProcess>(
            QStringList { QStringLiteral("--socket"), m_receiver->socketPath(),
                QStringLiteral("--role"), QStringLiteral("receiver"), QStringLiteral("--log"),
                QDir(m_dir.path()).filePath(QStringLiteral("receiverhost.log")) });
    }
    ASSERT_TRUE(m_receiverHost->start());
}

void ProcessCampaign::startAll(bool receiverHost)
{
    startService(*m_receiver);
    startService(*m_sender);
    ASSERT_FALSE(HasFatalFailure());
    if (receiverHost) {
        startReceiverHost();
        ASSERT_TRUE(m_receiverHost->waitForLines(QStringLiteral("connected"), 1, StartTimeoutMs))
            << m_receiverHost->errors().toStdString();
    }
    // The extra arguments are read here, so a test has to set them before startAll. The receiver's
    // service is already running when its device id is taken as the target.
    m_senderHost = std::make_unique<KFaultHostProcess>(
        QStringList { QStringLiteral("--socket"), m_sender->socketPath(), QStringLiteral("--role"),
            QStringLiteral("sender"), QStringLiteral("--target"), m_receiver->deviceId(),
            QStringLiteral("--log"), QDir(m_dir.path()).filePath(QStringLiteral("senderhost.log")) }
        + m_senderHostArguments);
    ASSERT_TRUE(m_senderHost->start());
    ASSERT_TRUE(m_senderHost->waitForLines(QStringLiteral("target-found"), 1, StartTimeoutMs))
        << "the sender's service never listed the receiver\n"
        << m_sender->log().right(4000).toStdString();
}

// An unacked answer counts too, so this returns even when the service refuses messages. With 10
// answers before and a count of 4, it waits for 14.
void ProcessCampaign::sendAndWait(int count)
{
    const int before = answers();
    for (int i = 0; i < count; ++i)
        m_senderHost->command("one");
    ASSERT_TRUE(waitUntil([&] { return answers() >= before + count; }, StepTimeoutMs))
        << "the sender's host got no answer";
}

int ProcessCampaign::acks() const
{
    return m_senderHost->countLines(QStringLiteral("acked "));
}

bool ProcessCampaign::sendUntilAcked(int timeoutMs)
{
    // Compared with the count at entry, so a late ack of an earlier message also ends the loop.
    const int acked = acks();
    QDeadlineTimer deadline(timeoutMs);
    // Bounded by the deadline: each pass waits for one answer.
    while (!deadline.hasExpired()) {
        const int before = answers();
        m_senderHost->command("one");
        // Each wait gets only the time still left, which keeps all the attempts together within
        // timeoutMs.
        if (!waitUntil([&] { return answers() > before; }, int(deadline.remainingTime())))
            return false;
        if (acks() > acked)
            return true;
        // The condition never holds, so this is just a pause of 100 ms before the next attempt.
        waitUntil([] { return false; }, 100);
    }
    return false;
}

int ProcessCampaign::answers() const
{
    return m_senderHost->countLines(QStringLiteral("acked "))
        + m_senderHost->countLines(QStringLiteral("unacked "));
}

KDeliveryTally ProcessCampaign::tally() const
{
    return KDeliveryTally(
        m_senderHost->lines(), m_receiverHost ? m_receiverHost->lines() : QStringList());
}

KDeliveryTally ProcessCampaign::finish()
{
    // The sender's host stops first, so that the set of acked messages is settled while the
    // receiver catches up. A drain that times out is not a failure here: the tally returned shows
    // what is missing.
    m_senderHost->stop(StepTimeoutMs);
    waitUntil([this] { return tally().allAckedHanded(); }, DrainTimeoutMs);
    return tally();
}

void ProcessCampaign::printFigures(const QString& campaign, const QString& figures)
{
    std::printf("faults: %s %s\n", qPrintable(campaign), qPrintable(figures));
    std::fflush(stdout);
}

void ProcessCampaign::expectNoLossNoRepeat(const KDeliveryTally& tally) const
{
    // Without any ack the two checks below would pass on an idle campaign.
    EXPECT_GT(tally.acked(), 0) << "nothing was acked: the campaign tested nothing";
    EXPECT_EQ(tally.lost(), 0) << "acked and never handed: " << tally.lostSample().toStdString();
    EXPECT_EQ(tally.duplicated(), 0) << "handed to the listener more than once";
}
