#include "support/processchannel.h"
#include "zavlite/kcoreapplication.h"
#include "zavlite/kxloggerlite.h"

#include <QDir>
#include <QFileInfo>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// Qt's platform plug-ins keep objects until process exit that LeakSanitizer reports; the
// sanitizer build is after memory errors, so leak detection is off for the test binaries.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options()
{
    return "detect_leaks=0";
}
#endif

// Every test runs inside a host application object, as the module does in the suite.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleMock(&argc, argv);
    KCoreApplication app(argc, argv);
    // Host log lines go to a file beside the other test output; tests read them through a
    // LogCapture.
    KxLoggerLite::setLogFile(QDir::temp().filePath(
        QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() + QStringLiteral(".log")));
    app.setCloudSvrProxy(&processChannel());
    processSoftBus();
    return RUN_ALL_TESTS();
}
