#include "campaignsize.h"
#include "kfiledamage.h"
#include "processcampaign.h"
#include "support/waituntil.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <ostream>
#include <random>

namespace {

// The receiving service's files a round may damage; each round picks one of those that exist.
struct StoredFile
{
    const char* name;
    bool lines;
};

const StoredFile StoreFiles[] = {
    { "offline.journal", true },
    { "offline.json", false },
    { "settings.json", false },
};

class DamageCampaign : public ProcessCampaign
{
protected:
    QString receiverFile(const char* name) const
    {
        return QDir(serviceOptions(QStringLiteral("receiver")).dataDir)
            .filePath(QLatin1String(name));
    }
};

// Rounds of: messages wait in the receiver's inbox (no host listens), the service is killed,
// a few bytes of its offline store or settings are overwritten at a random place, it starts
// again and its host listens. Every acked message outside the damaged stretch is handed, once;
// one whose record of removal or of being taken was destroyed may come again (counted apart).
TEST_F(DamageCampaign, keepsEveryReadableMessageOfADamagedStore)
{
    const int rounds = campaignSize(6, 200);
    const quint32 seed = campaignSeed();
    std::mt19937 random(seed);
    startAll(false);
    ASSERT_FALSE(HasFatalFailure());
    QSet<quint64> unreadable;
    QSet<quint64> mayRepeat;
    QSet<quint64> takenLost;
    QMap<QString, int> damaged;
    for (int round = 0; round < rounds; ++round) {
        sendAndWait(4);
        ASSERT_FALSE(HasFatalFailure()) << "round " << round;
        m_receiver->kill();
        QList<StoredFile> present;
        for (const StoredFile& file : StoreFiles) {
            if (QFile(receiverFile(file.name)).size() > 0)
                present.append(file);
        }
        ASSERT_FALSE(present.isEmpty()) << "the receiver keeps no files";
        const StoredFile file
            = present[std::uniform_int_distribution<int>(0, present.size() - 1)(random)];
        const KFileDamage::Result hit
            = KFileDamage::damage(receiverFile(file.name), file.lines, random);
        ASSERT_TRUE(hit.done) << file.name;
        unreadable += hit.seqs;
        mayRepeat += hit.mayRepeat;
        takenLost += hit.takenClients;
        ++damaged[QLatin1String(file.name)];
        startService(*m_receiver);
        ASSERT_FALSE(HasFatalFailure())
            << "round " << round << ": " << file.name << " damaged at " << hit.offset;
        startReceiverHost();
        ASSERT_FALSE(HasFatalFailure());
        waitUntil(
            [&] {
                KDeliveryTally tally = this->tally();
                tally.setUnreadable(unreadable);
                return tally.allAckedHanded();
            },
            round + 1 < rounds ? RoundDrainTimeoutMs : DrainTimeoutMs);
        m_receiverHost->kill();
    }
    m_senderHost->stop(StepTimeoutMs);
    KDeliveryTally result = tally();
    result.setUnreadable(unreadable);
    result.setMayRepeat(mayRepeat);
    result.setMayRepeatClients(takenLost);
    printFigures(QStringLiteral("store-damage"),
        QStringLiteral("seed=%1 rounds=%2 journal=%3 snapshot=%4 settings=%5 unreadable=%6 ")
                .arg(seed)
                .arg(rounds)
                .arg(damaged.value(QStringLiteral("offline.journal")))
                .arg(damaged.value(QStringLiteral("offline.json")))
                .arg(damaged.value(QStringLiteral("settings.json")))
                .arg(unreadable.size())
            + result.figures());
    expectNoLossNoRepeat(result);
}

// Rounds of a few bytes of the identity's key or certificate overwritten at a random place:
// the service either refuses to start, with exit code 1 and its reason, or starts as the very
// device it was. It never crashes and never becomes another device.
TEST_F(DamageCampaign, aDamagedIdentityStopsTheStartOrKeepsTheDevice)
{
    const int rounds = campaignSize(8, 300);
    const quint32 seed = campaignSeed();
    std::mt19937 random(seed);
    startService(*m_receiver);
    ASSERT_FALSE(HasFatalFailure());
    const QString deviceId = m_receiver->deviceId();
    m_receiver->stop();
    const QStringList names { QStringLiteral("identity/key.pem"),
        QStringLiteral("identity/cert.pem") };
    QMap<QString, QByteArray> whole;
    for (const QString& name : names) {
        QFile file(receiverFile(qPrintable(name)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        whole[name] = file.readAll();
    }
    int refused = 0;
    int started = 0;
    for (int round = 0; round < rounds; ++round) {
        const QString name = names[std::uniform_int_distribution<int>(0, 1)(random)];
        const KFileDamage::Result hit
            = KFileDamage::damage(receiverFile(qPrintable(name)), false, random);
        ASSERT_TRUE(hit.done);
        QProcess service;
        service.setProcessChannelMode(QProcess::MergedChannels);
        KServiceProcess::startTiedToThisProcess(
            service, QStringLiteral(CAT_SERVICE_BINARY), m_receiver->arguments());
        ASSERT_TRUE(service.waitForStarted(StepTimeoutMs));
        // Ready or gone: whichever comes first.
        QByteArray output;
        waitUntil(
            [&] {
                output += service.readAll();
                return output.contains("ready ") || service.state() == QProcess::NotRunning;
            },
            StartTimeoutMs);
        if (output.contains("ready ")) {
            ++started;
            EXPECT_TRUE(output.contains(("device=" + deviceId).toUtf8()))
                << "round " << round << ": " << name.toStdString() << " damaged at " << hit.offset
                << " and the service started as another device:\n"
                << output.toStdString();
            service.terminate();
            if (!service.waitForFinished(StepTimeoutMs))
                service.kill();
        } else {
            ++refused;
            EXPECT_EQ(service.exitStatus(), QProcess::NormalExit)
                << "round " << round << ": crashed on " << name.toStdString() << " damaged at "
                << hit.offset << "\n"
                << output.toStdString();
            EXPECT_EQ(service.exitCode(), 1) << output.toStdString();
        }
        service.waitForFinished(StepTimeoutMs);
        for (const QString& restored : names) {
            QFile file(receiverFile(qPrintable(restored)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(whole[restored]);
        }
    }
    printFigures(QStringLiteral("identity-damage"),
        QStringLiteral("seed=%1 rounds=%2 refused=%3 started-same-device=%4")
            .arg(seed)
            .arg(rounds)
            .arg(refused)
            .arg(started));
}

} // namespace
