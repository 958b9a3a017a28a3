#include "zavlite/kcoreapplication.h"
#include "zavlite/kxloggerlite.h"
#include "zavlite/webview/kxwebviewcontainer.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

// Web views need a real display (the tests run under xvfb-run) and the kit's process set-up
// before the application object exists, as a host does it.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    KxWebViewContainer::prepareEnvironment();
    KxWebViewContainer::registerCustomSchemes({ QStringLiteral("testscheme") });
    KCoreApplication app(argc, argv);
    KxLoggerLite::setLogFile(QDir::temp().filePath(
        QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() + QStringLiteral(".log")));
    return RUN_ALL_TESTS();
}
