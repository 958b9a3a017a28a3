/*
 * Runs the INI-backed settings classes against a temporary folder that the application object is
 * told to use. The fixture swaps that folder in before a test and puts the former one back
 * afterwards, and the table sends both families through the same checks by way of a factory. The
 * tests write through one object and read through another, which shows what reaches the disk and
 * what scopes, groups and families keep apart. The folder has to be set before a settings object
 * is built, because the object takes its path at that point.
 */
#include "support/casename.h"
#include "zavlite/kcoreapplication.h"
#include "zavlite/kpluginssettings.h"
#include "zavlite/kzorcloudsettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Gives null when the running application object is not a KCoreApplication. The callers use the
// result directly, so the test program must have created one before these tests run.
KCoreApplication* hostApp()
{
    return qobject_cast<KCoreApplication*>(QCoreApplication::instance());
}

// Settings in a temporary folder that the host names.
class HostSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The folder is state of the application object and outlasts the test, so the old value is
        // kept for TearDown.
        m_previous = hostApp()->settingsDir();
        hostApp()->setSettingsDir(m_dir.path());
    }
    void TearDown() override { hostApp()->setSettingsDir(m_previous); }

    QTemporaryDir m_dir;
    QString m_previous;
};

using Factory = std::function<std::unique_ptr<KHostSettings>(KHostSettings::Scope, const QString&)>;

struct FamilyCase
{
    const char* name;
    // Returns the base type, so one test body serves both families. Each call builds a new object,
    // which reads the application's folder as it is at that time.
    Factory make;
    // Relative to the settings folder, with a subfolder for the scope, as in "user/plugins.ini".
    const char* userFile;
    const char* systemFile;
};

class SettingsFamilies : public HostSettings, public ::testing::WithParamInterface<FamilyCase>
{ };

TEST_P(SettingsFamilies, EachScopeHasItsFileInTheHostsFolder)
{
    const QDir dir(m_dir.path());
    EXPECT_EQ(GetParam().make(KHostSettings::Scope::User, QString())->fileName(),
        dir.filePath(QLatin1String(GetParam().userFile)));
    EXPECT_EQ(GetParam().make(KHostSettings::Scope::System, QString())->fileName(),
        dir.filePath(QLatin1String(GetParam().systemFile)));
}

TEST_P(SettingsFamilies, NestedGroupsKeepTheirValuesApartAndOnDisk)
{
    {
        // The inner block ends this object's life before the file is read again, so the values
        // checked below come from a newly built object.
        auto settings = GetParam().make(KHostSettings::Scope::User, QStringLiteral("outer"));
        EXPECT_EQ(settings->group(), QStringLiteral("outer"));
        settings->setValue(QStringLiteral("key"), true);
        settings->beginGroup(QStringLiteral("inner"));
        EXPECT_EQ(settings->group(), QStringLiteral("outer/inner"));
        // Written to outer/inner/key, so the true stored at outer/key must survive it.
        settings->setValue(QStringLiteral("key"), false);
        settings->setValue(QStringLiteral("count"), 3);
        settings->endGroup();
        EXPECT_EQ(settings->group(), QStringLiteral("outer"));
    }
    auto reread = GetParam().make(KHostSettings::Scope::User, QString());
    ASSERT_TRUE(QFileInfo::exists(reread->fileName()));
    EXPECT_TRUE(reread->value(QStringLiteral("outer/key")).toBool());
    // The default is the opposite of the stored value: a lost key would give true and fail, where
    // a default of false would hide the loss.
    EXPECT_FALSE(reread->value(QStringLiteral("outer/inner/key"), true).toBool());
    EXPECT_EQ(reread->value(QStringLiteral("outer/inner/count")).toInt(), 3);
    // The key was written inside groups only, so the root must not have it.
    EXPECT_FALSE(reread->contains(QStringLiteral("key")));
    EXPECT_EQ(reread->value(QStringLiteral("absent"), 7).toInt(), 7);

    // Goes past the class under test and reads the file with plain QSettings, using the same group
    // path as key.
    QSettings file(reread->fileName(), QSettings::IniFormat);
    EXPECT_EQ(file.value(QStringLiteral("outer/inner/count")).toInt(), 3)
        << "a plain INI file other tools can read";
}

TEST_P(SettingsFamilies, ObjectsOnOneFileSeeEachOthersValuesAtOnce)
{
    // Both objects stay alive and the test calls no sync between them, so a write or a removal has
    // to show through the other object without a reload.
    auto writer = GetParam().make(KHostSettings::Scope::User, QStringLiteral("g"));
    auto reader = GetParam().make(KHostSettings::Scope::User, QStringLiteral("g"));
    writer->setValue(QStringLiteral("flag"), false);
    EXPECT_TRUE(reader->contains(QStringLiteral("flag")));
    EXPECT_FALSE(reader->value(QStringLiteral("flag"), true).toBool());
    writer->remove(QStringLiteral("flag"));
    EXPECT_FALSE(reader->contains(QStringLiteral("flag")));
}

TEST_P(SettingsFamilies, ScopesDoNotShareValues)
{
    // The temporary object is destroyed at the end of this statement, so the value has been handed
    // over before the user scope is asked for it.
    GetParam().make(KHostSettings::Scope::System, QString())->setValue(QStringLiteral("k"), 1);
    EXPECT_FALSE(
        GetParam().make(KHostSettings::Scope::User, QString())->contains(QStringLiteral("k")));
}

INSTANTIATE_TEST_SUITE_P(Families, SettingsFamilies,
    ::testing::Values(FamilyCase { "ZorCloud",
                          [](KHostSettings::Scope scope, const QString& group) {
                              return std::make_unique<KZorCloudSettings>(scope, group);
                          },
                          "user/zorcloud.ini", "system/zorcloud.ini" },
        FamilyCase { "Plugins",
            [](KHostSettings::Scope scope, const QString& group) {
                return std::make_unique<KPluginsSettings>(scope, group);
            },
            "user/plugins.ini", "system/plugins.ini" }),
    CaseName());

TEST_F(HostSettings, FamiliesDoNotShareValues)
{
    KPluginsSettings(KHostSettings::Scope::User).setValue(QStringLiteral("k"), 1);
    EXPECT_FALSE(KZorCloudSettings(KHostSettings::Scope::User).contains(QStringLiteral("k")));
}

TEST_F(HostSettings, FolderIsTakenWhenTheObjectIsMade)
{
    // Built while m_dir is still the folder. It must keep that path after the change below, which
    // affects only objects made later.
    KPluginsSettings before(KHostSettings::Scope::User);
    QTemporaryDir other;
    hostApp()->setSettingsDir(other.path());
    KPluginsSettings after(KHostSettings::Scope::User);
    EXPECT_TRUE(before.fileName().startsWith(m_dir.path()));
    EXPECT_TRUE(after.fileName().startsWith(other.path()));
}

TEST_F(HostSettings, WithoutAFolderTheUsersConfigurationFolderIsUsed)
{
    // An empty path stands for no folder named by the host, which makes the settings fall back to
    // Qt's standard location.
    hostApp()->setSettingsDir(QString());
    EXPECT_EQ(KHostSettings::settingsDir(),
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
}

} // namespace
