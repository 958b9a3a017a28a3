/*
 * Starts a service process with a temporary data folder, connects a channel to it and runs the
 * tests against that pair. The service comes first because the channel needs its socket path.
 * Tests reach both through accessors that dereference file-level pointers filled in by main, so
 * neither accessor may run earlier, for example during static initialisation.
 */
#include "service/serviceenvironment.h"
#include "support/waituntil.h"
#include "zavlite/kcoreapplication.h"
#include "zavlite/kxloggerlite.h"

#include <QDir>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

std::unique_ptr<KServiceProcess> g_service;
KChannelCloudSvrProxy* g_channel = nullptr;

} // namespace

KServiceProcess& testService()
{
    return *g_service;
}

KChannelCloudSvrProxy& testChannel()
{
    return *g_channel;
}

// This main replaces the shared test main: the host channel of this process is the real one,
// connected to a service of its own, instead of the channel double.
int main(int argc, char** argv)
{
    // Set before the application object, since Qt reads it during construction; a value already in
    // the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleMock(&argc, argv);
    KCoreApplication app(argc, argv);
    // Listing the tests needs no service, so it returns before one is started.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    KxLoggerLite::setLogFile(QDir::temp().filePath(QStringLiteral("tst_service.log")));

    QTemporaryDir dataDir;
    KServiceProcess::Options options;
    options.dataDir = dataDir.filePath(QStringLiteral("service"));
    options.multicastPort = KServiceProcess::uniquePort();
    options.deviceName = QStringLiteral("Test Device");
    g_service = std::make_unique<KServiceProcess>(options);
    if (!g_service->start()) {
        std::fprintf(stderr, "the service did not start:\n%s\n", qPrintable(g_service->log()));
        return 1;
    }
    KChannelCloudSvrProxy channel(g_service->socketPath());
    g_channel = &channel;
    app.setCloudSvrProxy(&channel);
    channel.start();
    if (!waitUntil([&] { return channel.isConnected(); }, answerTimeoutMs)) {
        std::fprintf(stderr, "the channel did not connect:\n%s\n", qPrintable(g_service->log()));
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    if (result != 0)
        std::fprintf(stderr, "service log:\n%s\n", qPrintable(g_service->log()));
    // Stopped while dataDir still exists, because leaving main removes that folder.
    g_service->stop();
    g_service.reset();
    return result;
}
