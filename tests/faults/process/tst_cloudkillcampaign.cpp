/*
 * Checks that what a cloud server acked survives repeated kills. One upload stream runs across all
 * the restarts while the test waits for progress, kills the server and starts it again. After the
 * stream has stopped, the server's own listing is compared with the acks the stream collected.
 */
#include "campaignsize.h"
#include "kcloudkillprocess.h"
#include "kuploadstream.h"
#include "support/waituntil.h"

#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

namespace {

constexpr int StartTimeoutMs = 60000;
constexpr int StepTimeoutMs = 30000;
const QString Account = QStringLiteral("alice");
const QString Password = QStringLiteral("fault-campaign-password");

// Uploads stream into the cloud server while it is killed with SIGKILL again and again, each
// time a random few milliseconds after more uploads were acked. At the end the account lists
// every acked file, each once, under the id it was acked with.
TEST(CloudKillCampaign, losesNoAckedUploadAndListsNoneTwice)
{
    const int kills = campaignSize(12, 1000);
    const quint32 seed = campaignSeed();
    std::mt19937 random(seed);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    KCloudKillProcess cloud(
        dir.filePath(QStringLiteral("cloud")), Account + QStringLiteral(":Alice:") + Password);
    ASSERT_TRUE(cloud.start(StartTimeoutMs)) << cloud.output().toStdString();
    // The stream keeps the address it gets here, so its uploads go on after a restart only if the
    // server comes back on the same one.
    KUploadStream uploads(cloud.url());
    ASSERT_TRUE(uploads.signIn(Account, Password, StepTimeoutMs));
    uploads.start();
    int done = 0;
    for (; done < kills; ++done) {
        // With 7 acked before, the kill waits for 9, so each restarted server has to take uploads
        // again. A timeout leaves the loop instead of the test, so the figures are still printed
        // and the check on done fails.
        const int before = uploads.acked();
        if (!waitUntil([&] { return uploads.acked() >= before + 2; }, StepTimeoutMs))
            break;
        // The wait runs the event loop, so uploads go on during it and the kill lands at varying
        // points of their work.
        QTest::qWait(std::uniform_int_distribution<int>(0, 40)(random));
        cloud.kill();
        ASSERT_TRUE(cloud.start(StartTimeoutMs)) << "after " << done << " kills\n"
                                                 << cloud.output().toStdString();
    }
    EXPECT_EQ(done, kills) << "uploads stopped being acked";
    // Stopped before listing, so that the acked set no longer changes while it is compared.
    uploads.stop(StepTimeoutMs);

    const QList<QPair<QString, qint64>> listed = uploads.listFiles(StepTimeoutMs);
    const QMap<QString, qint64> acked = uploads.ackedFiles();
    QMap<QString, int> rows;
    QSet<qint64> ids;
    int repeatedIds = 0;
    for (const auto& file : listed) {
        ++rows[file.first];
        // Counts each row after the first with the same id: ids 5, 5, 5 give 2.
        repeatedIds += ids.contains(file.second) ? 1 : 0;
        ids.insert(file.second);
    }
    int lost = 0;
    int otherId = 0;
    // Only acked files are looked up. A file listed without an ack is no error, since a kill can
    // come between storing it and answering.
    for (auto it = acked.begin(); it != acked.end(); ++it) {
        lost += rows.contains(it.key()) ? 0 : 1;
        bool sameId = false;
        for (const auto& file : listed)
            sameId = sameId || (file.first == it.key() && file.second == it.value());
        // A file acked as 7 and listed only as 9 counts here and not as lost; one that is not
        // listed at all counts only as lost.
        otherId += rows.contains(it.key()) && !sameId ? 1 : 0;
    }
    // A name listed three times adds 1, however many rows it has. Two rows with the same name and
    // id count twice, once for each.
    int duplicated = repeatedIds;
    for (int count : rows)
        duplicated += count > 1 ? 1 : 0;
    std::printf("faults: cloud-kill seed=%u kills=%d sent=%d acked=%d listed=%d lost=%d "
                "duplicated=%d other-id=%d\n",
        seed, done, uploads.sent(), uploads.acked(), int(listed.size()), lost, duplicated, otherId);
    std::fflush(stdout);
    EXPECT_GT(uploads.acked(), 0);
    EXPECT_FALSE(listed.isEmpty()) << "the server did not list the account's files";
    EXPECT_EQ(lost, 0) << "acked uploads the server forgot";
    EXPECT_EQ(duplicated, 0) << "files listed more than once";
    EXPECT_EQ(otherId, 0) << "acked files listed under another id";
}

} // namespace
