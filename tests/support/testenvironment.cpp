#include "support/testenvironment.h"

#include "support/processchannel.h"
#include "zavlite/kcoreapplication.h"
#include "zavlite/kxloggerlite.h"

#include <QDir>
#include <QFileInfo>

#if defined(__SANITIZE_ADDRESS__)
// Qt's platform plug-ins (and Chromium, in the web tests) keep objects until process exit that
// LeakSanitizer reports; the sanitizer build is after memory errors, so leak detection is off.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options()
{
    return "detect_leaks=0";
}
#endif

void setUpTestProcess(KCoreApplication& app, const char* argv0)
{
    // Host log lines go to a file beside the other test output; tests read them through a
    // LogCapture.
    KxLoggerLite::setLogFile(QDir::temp().filePath(
        QFileInfo(QString::fromLocal8Bit(argv0)).fileName() + QStringLiteral(".log")));
    app.setCloudSvrProxy(&processChannel());
    processSoftBus();
}
