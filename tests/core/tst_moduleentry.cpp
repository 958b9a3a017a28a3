#include <QLibrary>
#include <QMetaObject>

#include <gtest/gtest.h>

namespace {

using CreateFn = QObject* (*)();
using DeleteFn = void (*)(QObject*);

// The host loads the module file by name and resolves the two undecorated entry points.
TEST(ModuleEntry, HostLoadsTheModuleAndCreatesAndDeletesTheManager)
{
    QLibrary library(QStringLiteral(CAT_MODULE_FILE));
    ASSERT_TRUE(library.load()) << library.errorString().toStdString();
    auto create = reinterpret_cast<CreateFn>(library.resolve("CreateManagerImpl"));
    auto destroy = reinterpret_cast<DeleteFn>(library.resolve("DeleteManagerImpl"));
    ASSERT_NE(create, nullptr);
    ASSERT_NE(destroy, nullptr);

    destroy(nullptr);
    QObject* manager = create();
    ASSERT_NE(manager, nullptr);
    EXPECT_STREQ(manager->metaObject()->className(), "KCrossAccountTransferMgr");
    destroy(manager);
}

} // namespace
