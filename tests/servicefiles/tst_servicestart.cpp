/*
 * Starts the real service binary on a small tmpfs that can be filled, and checks that a start
 * which cannot write its first files ends with an error. KServiceProcess runs the starts meant to
 * work; failedStartError() runs the same binary with the same arguments as a bare QProcess, since
 * there an early exit is the wanted result. Both use one data folder, so what one run leaves is
 * what the next finds.
 */
#include "support/kserviceprocess.h"
#include "support/tmpfsfolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int exitTimeoutMs = 30000;

QStringList filesUnder(const QString& folder)
{
    // Names come back relative to folder: a file key in a/b is listed as key, then as b/key, then
    // as a/b/key on the way up. A missing folder gives an empty list, the same as an empty one.
    QStringList files;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        files << name;
    for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        for (const QString& name : filesUnder(dir.filePath(sub)))
            files << sub + QLatin1Char('/') + name;
    }
    return files;
}

// A service on a small disk of its own, started for real.
class ServiceStartOnAFullDiskTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip here also keeps the test body from running, so the bodies can use m_service
        // without a null check.
        if (!m_disk.isMounted())
            GTEST_SKIP() << "needs root to mount a tmpfs";
        m_options.dataDir = m_disk.filePath(QStringLiteral("data"));
        m_options.multicastPort = KServiceProcess::uniquePort();
        m_service = std::make_unique<KServiceProcess>(m_options);
    }

    // Runs the service once more, where it is expected to stop at once: exit 1, no ready line.
    QString failedStartError()
    {
        QProcess process;
        KServiceProcess::startTiedToThisProcess(
            process, QStringLiteral(CAT_SERVICE_BINARY), m_service->arguments());
        EXPECT_TRUE(process.waitForFinished(exitTimeoutMs));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 1);
        EXPECT_FALSE(process.readAllStandardOutput().contains("ready"));
        return QString::fromUtf8(process.readAllStandardError());
    }

    QString dataFile(const char* name) const
    {
        return QDir(m_options.dataDir).filePath(QString::fromLatin1(name));
    }

    // Declared before m_service, so destroyed after it: the disk outlives the process object that
    // works on it.
    TmpfsFolder m_disk { 256 };
    KServiceProcess::Options m_options;
    std::unique_ptr<KServiceProcess> m_service;
};

TEST_F(ServiceStartOnAFullDiskTest, ExitsWithAnErrorAndALaterStartMakesAFreshIdentity)
{
    ASSERT_TRUE(QDir().mkpath(m_options.dataDir));
    ASSERT_TRUE(m_disk.leaveRoom(0));

    const QString error = failedStartError();
    EXPECT_TRUE(error.contains(QStringLiteral("cannot write the service's identity")))
        << error.toStdString();
    EXPECT_EQ(filesUnder(m_options.dataDir), QStringList()) << "nothing partial is left";

    m_disk.removeFiller();
    ASSERT_TRUE(m_service->start()) << m_service->log().toStdString();
    const QString deviceId = m_service->deviceId();
    m_service->stop();
    ASSERT_TRUE(m_service->start()) << m_service->log().toStdString();
    // The same id after a restart shows that the identity was stored, not made up for one run.
    EXPECT_EQ(m_service->deviceId(), deviceId);
    m_service->stop();
}

TEST_F(ServiceStartOnAFullDiskTest, WithoutRoomForItsFirstSettingsExitsWithAnError)
{
    ASSERT_TRUE(m_service->start()) << m_service->log().toStdString();
    m_service->stop();
    // The identity is there from the first start; its settings are not, and there is no room.
    ASSERT_TRUE(QFile::remove(dataFile("settings.json")));
    ASSERT_TRUE(m_disk.leaveRoom(0));

    const QString error = failedStartError();
    EXPECT_TRUE(error.contains(QStringLiteral("cannot write the service's settings")))
        << error.toStdString();
    EXPECT_FALSE(QFile::exists(dataFile("settings.json")));

    // Settings that exist stay whole and in use when a later start cannot rewrite them.
    m_disk.removeFiller();
    ASSERT_TRUE(m_service->start()) << m_service->log().toStdString();
    m_service->stop();
    ASSERT_TRUE(m_disk.leaveRoom(0));
    // The disk is full again, as in the failed start above; what differs is that settings.json now
    // exists.
    ASSERT_TRUE(m_service->start()) << m_service->log().toStdString();
    EXPECT_TRUE(m_service->log().contains(QStringLiteral("settings not saved")));
    m_service->stop();
}

} // namespace
