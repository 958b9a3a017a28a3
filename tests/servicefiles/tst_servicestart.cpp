#include "support/kserviceprocess.h"
#include "tmpfsfolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

constexpr int exitTimeoutMs = 30000;

QStringList filesUnder(const QString& folder)
{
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

TEST(ServiceStartOnAFullDiskTest, ExitsWithAnErrorAndALaterStartMakesAFreshIdentity)
{
    TmpfsFolder disk(256);
    if (!disk.isMounted())
        GTEST_SKIP() << "needs root to mount a tmpfs";
    KServiceProcess::Options options;
    options.dataDir = disk.filePath(QStringLiteral("data"));
    options.multicastPort = KServiceProcess::uniquePort();
    KServiceProcess service(options);
    ASSERT_TRUE(QDir().mkpath(options.dataDir));
    ASSERT_TRUE(disk.leaveRoom(0));

    QProcess process;
    KServiceProcess::startTiedToThisProcess(
        process, QStringLiteral(CAT_SERVICE_BINARY), service.arguments());
    ASSERT_TRUE(process.waitForFinished(exitTimeoutMs));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_FALSE(process.readAllStandardOutput().contains("ready"));
    const QString error = QString::fromUtf8(process.readAllStandardError());
    EXPECT_TRUE(error.contains(QStringLiteral("cannot write the service's identity")))
        << error.toStdString();
    EXPECT_EQ(filesUnder(options.dataDir), QStringList()) << "nothing partial is left";

    disk.removeFiller();
    ASSERT_TRUE(service.start()) << service.log().toStdString();
    const QString deviceId = service.deviceId();
    service.stop();
    ASSERT_TRUE(service.start()) << service.log().toStdString();
    EXPECT_EQ(service.deviceId(), deviceId);
    service.stop();
}

TEST(ServiceStartOnAFullDiskTest, WithoutRoomForItsFirstSettingsExitsWithAnError)
{
    TmpfsFolder disk(256);
    if (!disk.isMounted())
        GTEST_SKIP() << "needs root to mount a tmpfs";
    KServiceProcess::Options options;
    options.dataDir = disk.filePath(QStringLiteral("data"));
    options.multicastPort = KServiceProcess::uniquePort();
    KServiceProcess service(options);
    ASSERT_TRUE(service.start()) << service.log().toStdString();
    service.stop();
    // The identity is there from the first start; its settings are not, and there is no room.
    ASSERT_TRUE(QFile::remove(QDir(options.dataDir).filePath(QStringLiteral("settings.json"))));
    ASSERT_TRUE(disk.leaveRoom(0));

    QProcess process;
    KServiceProcess::startTiedToThisProcess(
        process, QStringLiteral(CAT_SERVICE_BINARY), service.arguments());
    ASSERT_TRUE(process.waitForFinished(exitTimeoutMs));
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_FALSE(process.readAllStandardOutput().contains("ready"));
    const QString error = QString::fromUtf8(process.readAllStandardError());
    EXPECT_TRUE(error.contains(QStringLiteral("cannot write the service's settings")))
        << error.toStdString();
    EXPECT_FALSE(QFile::exists(QDir(options.dataDir).filePath(QStringLiteral("settings.json"))));

    // Settings that exist stay whole and in use when a later start cannot rewrite them.
    disk.removeFiller();
    ASSERT_TRUE(service.start()) << service.log().toStdString();
    service.stop();
    ASSERT_TRUE(disk.leaveRoom(0));
    ASSERT_TRUE(service.start()) << service.log().toStdString();
    EXPECT_TRUE(service.log().contains(QStringLiteral("settings not saved")));
    service.stop();
}

} // namespace
