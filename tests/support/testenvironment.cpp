#include "support/testenvironment.h"

#include "support/processchannel.h"
#include "zavlite/kcoreapplication.h"
#include "zavlite/kxloggerlite.h"

#include <QDir>
#include <QFileInfo>

void setUpTestProcess(KCoreApplication& app, const char* argv0)
{
    // Host log lines go to a file beside the other test output; tests read them through a
    // LogCapture.
    KxLoggerLite::setLogFile(QDir::temp().filePath(
        QFileInfo(QString::fromLocal8Bit(argv0)).fileName() + QStringLiteral(".log")));
    app.setCloudSvrProxy(&processChannel());
    processSoftBus();
}
