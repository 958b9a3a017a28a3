/*
 * Checks what becomes of the files of KServiceIdentity and KServiceSettings when the disk is full
 * or a file holds something else than was written. The full-disk tests fill a small tmpfs and are
 * skipped where it cannot be mounted; the damage tests overwrite files in a temporary folder. A
 * damaged identity refuses to load and stays untouched, whereas damaged settings give way to
 * defaults and are kept under another name.
 */
#include "cloudservice/identity/kserviceidentity.h"
#include "cloudservice/softbus/kservicesettings.h"
#include "support/casename.h"
#include "support/logcapture.h"
#include "support/tmpfsfolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace {

// A file that cannot be opened reads as empty, so an empty result does not prove that the file
// exists; the identity damage test compares the folder's listing as well.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole contents; false if the file does not open or takes fewer bytes than given.
bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

// Includes hidden files, so a leftover whose name starts with a dot shows too. Sorting by name
// lets two listings be compared directly.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Room left on the disk at the first start: none, one page (the key fits, the certificate does
// not), a little more.
struct FirstStartCase
{
    const char* name;
    // Bytes left free before the first loadOrCreate().
    qint64 roomBytes;
};

void PrintTo(const FirstStartCase& c, std::ostream* os)
{
    *os << c.name;
}

class IdentityFullDiskTest : public ::testing::TestWithParam<FirstStartCase>
{ };

const FirstStartCase firstStartCases[] = {
    { "NoRoom", 0 },
    { "RoomForTheKeyAlone", 4096 },
};

TEST_P(IdentityFullDiskTest, FailsCleanlyAndALaterStartMakesAFreshIdentity)
{
    TmpfsFolder disk(256);
    if (!disk.isMounted())
        GTEST_SKIP() << "needs root to mount a tmpfs";
    const QString dir = disk.filePath(QStringLiteral("identity"));
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(disk.leaveRoom(GetParam().roomBytes));

    KServiceIdentity identity;
    QString error;
    EXPECT_FALSE(identity.loadOrCreate(dir, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("cannot write"))) << error.toStdString();
    EXPECT_TRUE(identity.isNull());
    EXPECT_EQ(filesIn(dir), QStringList()) << "nothing partial is left";

    // The same object is used again, so a failed attempt must not keep it from succeeding later.
    disk.removeFiller();
    ASSERT_TRUE(identity.loadOrCreate(dir, &error)) << error.toStdString();
    // A second object has to read the id back from the files; equal ids show that the identity was
    // stored and not merely held in memory.
    KServiceIdentity again;
    ASSERT_TRUE(again.loadOrCreate(dir, &error)) << error.toStdString();
    EXPECT_EQ(again.deviceId(), identity.deviceId());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdentityFullDiskTest, ::testing::ValuesIn(firstStartCases), CaseName());

// What is in key.pem or cert.pem instead of what was written: the identity does not load and
// the files stay as they are, since replacing them would give the computer another device id.
struct IdentityDamage
{
    const char* name;
    // One of the two name constants of KServiceIdentity, not a name spelled out: the test compares
    // this pointer.
    const char* file;
    QByteArray contents;
};

void PrintTo(const IdentityDamage& c, std::ostream* os)
{
    *os << c.name;
}

class IdentityDamageTest : public ::testing::TestWithParam<IdentityDamage>
{ };

const IdentityDamage identityDamages[] = {
    { "EmptyKey", KServiceIdentity::keyFileName, QByteArray() },
    { "GarbageKey", KServiceIdentity::keyFileName, QByteArrayLiteral("-----BEGIN garbage\n") },
    { "EmptyCertificate", KServiceIdentity::certificateFileName, QByteArray() },
    { "GarbageCertificate", KServiceIdentity::certificateFileName, QByteArrayLiteral("\x01\x02") },
};

// Makes a valid identity first and then overwrites one of its files, so the damage is the one
// thing that can stop the second load.
TEST_P(IdentityDamageTest, StopsTheStartAndLeavesTheFilesAsTheyAre)
{
    const IdentityDamage& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString error;
    ASSERT_TRUE(KServiceIdentity().loadOrCreate(dir.path(), &error)) << error.toStdString();
    const QString damaged = dir.filePath(QLatin1String(c.file));
    ASSERT_TRUE(writeAll(damaged, c.contents));
    // Listed after the damage is done, so a file that the failed load adds, renames or removes
    // shows up as a difference.
    const QStringList files = filesIn(dir.path());
    // Picks the undamaged file by comparing pointers, not text, which works because the table uses
    // the same constants.
    const QString other = dir.filePath(QLatin1String(c.file == KServiceIdentity::keyFileName
            ? KServiceIdentity::certificateFileName
            : KServiceIdentity::keyFileName));
    const QByteArray otherBefore = readAll(other);

    KServiceIdentity identity;
    EXPECT_FALSE(identity.loadOrCreate(dir.path(), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readAll(damaged), c.contents);
    EXPECT_EQ(readAll(other), otherBefore);
    EXPECT_EQ(filesIn(dir.path()), files);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdentityDamageTest, ::testing::ValuesIn(identityDamages), CaseName());

// settings.json that does not read: the defaults, a log line, and the file kept aside.
struct SettingsDamage
{
    const char* name;
    QByteArray contents;
};

void PrintTo(const SettingsDamage& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsDamageTest : public ::testing::TestWithParam<SettingsDamage>
{ };

// CutOff holds a complete device name before it breaks off, yet the test expects an empty name:
// nothing is taken over from a file that reads only in part. NotAnObject is valid JSON of the
// wrong kind.
const SettingsDamage settingsDamages[] = {
    { "Empty", QByteArray() },
    { "CutOff", QByteArrayLiteral("{\n    \"deviceName\": \"Den\",\n    \"disco") },
    { "NotAnObject", QByteArrayLiteral("[\"Den\", true]") },
    { "Garbage", QByteArrayLiteral("\x01\x02\x03") },
    { "TooLarge", QByteArray(128 * 1024, ' ') },
};

TEST_P(SettingsDamageTest, IsSetAsideWithALogLine)
{
    const SettingsDamage& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    ASSERT_TRUE(writeAll(path, c.contents));

    LogCapture log;
    KServiceSettings settings(path);
    settings.load();
    EXPECT_TRUE(settings.deviceName().isEmpty());
    EXPECT_FALSE(settings.discovery());
    EXPECT_EQ(
        log.texts(QStringLiteral("service.settings")).filter(QStringLiteral("set aside")).size(),
        1);
    // Saving puts a new settings.json in place, after which the copy must still hold the damaged
    // bytes.
    settings.setDeviceName(QStringLiteral("Den"));
    ASSERT_TRUE(settings.save());

    // The end of the copy's name is not fixed, hence the pattern; exactly one match shows that
    // save() made no second copy.
    const QStringList copies
        = QDir(dir.path()).entryList({ QStringLiteral("settings.json.damaged-*") }, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(readAll(dir.filePath(copies.first())), c.contents);
    KServiceSettings reloaded(path);
    reloaded.load();
    EXPECT_EQ(reloaded.deviceName(), QStringLiteral("Den"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsDamageTest, ::testing::ValuesIn(settingsDamages), CaseName());

// The first save has to come before the disk is filled, so that there is an old file to keep. A
// save that truncated settings.json before writing would lose "Den" here; the byte comparison
// would show it.
TEST(SettingsFullDiskTest, ASaveThatDoesNotFitKeepsTheOldFileWhole)
{
    TmpfsFolder disk(64);
    if (!disk.isMounted())
        GTEST_SKIP() << "needs root to mount a tmpfs";
    const QString path = disk.filePath(QStringLiteral("settings.json"));
    KServiceSettings settings(path);
    settings.setDeviceName(QStringLiteral("Den"));
    ASSERT_TRUE(settings.save());
    const QByteArray before = readAll(path);
    ASSERT_TRUE(disk.leaveRoom(0));

    settings.setDeviceName(QStringLiteral("Attic"));
    QString error;
    EXPECT_FALSE(settings.save(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readAll(path), before);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".tmp")));
}

} // namespace
