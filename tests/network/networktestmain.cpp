#include "processservicechannel.h"
#include "zavlite/channel/kchannelcloudsvrproxy.h"
#include "zavlite/kcoreapplication.h"
#include "zavlite/kxloggerlite.h"
#include "zavlite/webview/kxwebviewcontainer.h"

#include <QDir>
#include <QFileInfo>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// The test process is computer A: a host with web views (the bubble) whose cloud channel is
// the real one to A's local cloud service.
int main(int argc, char** argv)
{
    ::testing::InitGoogleMock(&argc, argv);
    KxWebViewContainer::prepareEnvironment();
    KxWebViewContainer::registerCustomSchemes({ QStringLiteral("crossaccounttransferimg") });
    KCoreApplication app(argc, argv);
    KxLoggerLite::setLogFile(QDir::temp().filePath(
        QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() + QStringLiteral(".log")));
    QDir().mkpath(QFileInfo(processServiceSocket()).path());
    app.setCloudSvrProxy(&processServiceChannel());
    processServiceChannel().start();
    const int result = RUN_ALL_TESTS();
    QDir(QFileInfo(processServiceSocket()).path()).removeRecursively();
    return result;
}
