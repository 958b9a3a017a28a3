#include "kreceiverchannel.h"
#include "zavlite/channel/kchannelcloudsvrproxy.h"
#include "zavlite/kcoreapplication.h"
#include "zavlite/kxloggerlite.h"

#include <QDir>
#include <QFileInfo>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// The test process is the receiving computer's host: its cloud channel is the real one to the
// receiver's local cloud service, and the module's soft-bus front hears messages through it.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleMock(&argc, argv);
    KCoreApplication app(argc, argv);
    KxLoggerLite::setLogFile(QDir::temp().filePath(
        QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() + QStringLiteral(".log")));
    QDir().mkpath(QFileInfo(receiverSocket()).path());
    app.setCloudSvrProxy(&receiverChannel());
    receiverChannel().start();
    const int result = RUN_ALL_TESTS();
    QDir(QFileInfo(receiverSocket()).path()).removeRecursively();
    return result;
}
