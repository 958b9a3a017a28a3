/*
 * Creates and deletes the transfer manager inside a host application and watches what appears in
 * the process and goes away with it: the instance accessor, registered resources, a translation
 * and a skin. The fixture gives the application a skin folder and a translator before each test,
 * and single tests take one of them away to see the manager start without it. A last test checks
 * where the module's pages are looked for.
 */
#include "core/kcrossaccounttransfermgr.h"
#include "core/moduleentry.h"
#include "core/modulepaths.h"
#include "rizezed/rizezed.h"
#include "support/logcapture.h"
#include "zavlite/kcoreapplication.h"
#include "zavlite/kskin.h"
#include "zavlite/ktranslator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

// Paths in Qt's resource system; they exist only while the resource data that holds them is
// registered.
const char* const kSharedMarker = ":/fixture/shared/marker.txt";
const char* const kIconMarker = ":/fixture/icons/marker.txt";

// translate() returns the source text when no translation is found, so the result tells whether
// one is installed.
QString translated()
{
    return QCoreApplication::translate("TranslationFixture", "Send to a nearby device");
}

KCoreApplication* hostApp()
{
    return qobject_cast<KCoreApplication*>(QCoreApplication::instance());
}

class ManagerLifecycle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        hostApp()->setSkinResourceDir(QStringLiteral(CAT_SKIN_FIXTURE_DIR));
        hostApp()->setTranslator(std::make_unique<KTranslator>(QStringLiteral("xx")));
    }
    void TearDown() override
    {
        // The application outlives the test, so what SetUp gave it must be taken back.
        hostApp()->setTranslator(nullptr);
        hostApp()->setSkinResourceDir(QString());
    }
};

TEST_F(ManagerLifecycle, DeleteOfNullIsIgnored)
{
    DeleteManagerImpl(nullptr);
    EXPECT_EQ(KCrossAccountTransferMgr::instance(), nullptr);
}

TEST_F(ManagerLifecycle, AccessorFollowsCreateAndDelete)
{
    EXPECT_EQ(KCrossAccountTransferMgr::instance(), nullptr);
    QObject* manager = CreateManagerImpl();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(KCrossAccountTransferMgr::instance(), manager);
    DeleteManagerImpl(manager);
    EXPECT_EQ(KCrossAccountTransferMgr::instance(), nullptr);
}

TEST_F(ManagerLifecycle, LoadsResourcesAndTranslationAndUnloadsThemAgain)
{
    // Without this the later checks could pass on resources left over from an earlier test.
    ASSERT_FALSE(QFile::exists(QLatin1String(kSharedMarker)));
    ASSERT_FALSE(QFile::exists(QLatin1String(kIconMarker)));
    QObject* manager = CreateManagerImpl();
    EXPECT_TRUE(QFile::exists(QLatin1String(kSharedMarker)));
    EXPECT_TRUE(QFile::exists(QLatin1String(kIconMarker)));
    EXPECT_EQ(translated(), QStringLiteral("Fixture translation"));

    // QPointer becomes null when its object is destroyed, which shows that the skin went with the
    // manager.
    QPointer<KSkin> skin = manager->findChild<KSkin*>();
    ASSERT_TRUE(skin);
    DeleteManagerImpl(manager);
    EXPECT_FALSE(skin);
    EXPECT_FALSE(QFile::exists(QLatin1String(kSharedMarker)));
    EXPECT_FALSE(QFile::exists(QLatin1String(kIconMarker)));
    EXPECT_EQ(translated(), QStringLiteral("Send to a nearby device"));
}

TEST_F(ManagerLifecycle, StartsWithoutTranslatorAndWaitsForConfiguration)
{
    hostApp()->setTranslator(nullptr);
    // While this object exists the manager logs that it is waiting; the next test makes none and
    // expects no such line.
    RIzezed tes;
    LogCapture log;
    KCrossAccountTransferMgr manager;
    EXPECT_TRUE(QFile::exists(QLatin1String(kIconMarker)));
    EXPECT_EQ(translated(), QStringLiteral("Send to a nearby device"));
    EXPECT_EQ(log.textsOf({ QStringLiteral("KCrossAccountTransferMgr::") }),
        QStringList { QStringLiteral("KCrossAccountTransferMgr::init: wait for tessel inited") });
}

TEST_F(ManagerLifecycle, StartsWithoutSkinFolderOrConfigurationFront)
{
    hostApp()->setSkinResourceDir(QString());
    LogCapture log;
    KCrossAccountTransferMgr manager;
    // The skin is created even without a folder; it just has no loader.
    EXPECT_EQ(manager.findChild<KSkin*>()->resourceLoader(), nullptr);
    EXPECT_FALSE(QFile::exists(QLatin1String(kIconMarker)));
    EXPECT_TRUE(log.textsOf({ QStringLiteral("KCrossAccountTransferMgr::") }).isEmpty());
    EXPECT_EQ(manager.othersDeviceDisplayLimit(), 0);
    EXPECT_TRUE(manager.deviceSupportVersion().isEmpty());
}

TEST(ModulePaths, PagesLieUnderThePageFolderBesideTheModule)
{
    const QString moduleDir = QCoreApplication::applicationDirPath();
    EXPECT_EQ(muiDirPath(), moduleDir + QStringLiteral("/mui/"));
    EXPECT_EQ(sharePagePath(), moduleDir + QStringLiteral("/mui/default/html/index.html#/share"));
    EXPECT_EQ(bubblePagePath(), moduleDir + QStringLiteral("/mui/default/html/index.html#/bubble"));
    // icons.data is looked for in the default subfolder of the page folder.
    EXPECT_TRUE(QFile::exists(muiDirPath() + QStringLiteral("default/icons.data")));
}

} // namespace
