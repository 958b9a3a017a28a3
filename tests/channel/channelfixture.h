#pragma once

#include "replyrecorder.h"

#include "cloudservice/channel/kchannelserver.h"
#include "support/waituntil.h"
#include "zavlite/channel/kchannelcloudsvrproxy.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ChannelTest {

// Generous: CI has two cores and runs everything under AddressSanitizer too.
constexpr int kWaitMs = 20000;

// A call as a handler of the service saw it.
struct SeenCall
{
    quint64 session = 0;
    qint64 requestId = 0;
    zor::lumo::LumoIpcArg arg;
};

// A service and a host channel on a socket in a folder of the test's own.
class ChannelFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // A folder that is not there yet: the service makes it.
        socketPath = dir.filePath(QStringLiteral("run/cloud.sock"));
    }
    void TearDown() override
    {
        proxy.reset();
        server.reset();
    }

    void startServer(KChannelServer::Limits limits = {})
    {
        server = std::make_unique<KChannelServer>(limits);
        QString error;
        ASSERT_TRUE(server->listen(socketPath, &error)) << error.toStdString();
        // Calls of the method "record" wait for the test to answer them.
        server->setLumoHandler(
            "record", [this](quint64 session, qint64 requestId, const zor::lumo::LumoIpcArg& arg) {
                seen.push_back({ session, requestId, arg });
            });
    }

    void startProxy()
    {
        proxy = std::make_unique<KChannelCloudSvrProxy>(socketPath);
        proxy->start();
        CAT_TRY_ASSERT(proxy->isConnected(), kWaitMs);
    }

    QString call(
        const zor::lumo::LumoIpcArg& arg, const QString& function = QStringLiteral("lumoIpcCall"))
    {
        // Named as the module names it.
        return proxy->asyncCall(
            function, QGenericArgument("LumoIpcArg", &arg), &receiver, QStringLiteral("onReply"));
    }

    static zor::lumo::LumoIpcArg recordArg(std::map<std::string, std::string> argMap = {})
    {
        zor::lumo::LumoIpcArg arg;
        arg.method = "record";
        arg.argMap = std::move(argMap);
        return arg;
    }

    QTemporaryDir dir;
    QString socketPath;
    std::unique_ptr<KChannelServer> server;
    std::unique_ptr<KChannelCloudSvrProxy> proxy;
    ReplyRecorder receiver;
    std::vector<SeenCall> seen;
};

} // namespace ChannelTest
