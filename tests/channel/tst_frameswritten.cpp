// The service hears when a broadcast's bytes have left it for the host's socket, and hears of
// each frame once: written when the kernel took its last byte, not written when the session
// ended first.
#include "channelfixture.h"
#include "rawchannelclient.h"

#include "support/casename.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>

namespace ChannelTest {
namespace {

// A plain socket that is connected and never read, closed when the test ends.
struct SilentClient
{
    int fd = -1;
    SilentClient() = default;
    SilentClient(const SilentClient&) = delete;
    SilentClient& operator=(const SilentClient&) = delete;
    ~SilentClient() { leave(); }
    bool connectTo(const QString& path)
    {
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(),
            std::min(sizeof(address.sun_path) - 1, size_t(name.size())));
        return fd >= 0
            && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    }
    void leave()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

class FramesWritten : public ChannelFixture
{
protected:
    void openSession()
    {
        QObject::connect(
            server.get(), &KChannelServer::sessionOpened, [this](quint64 id) { session = id; });
    }
    // Broadcasts count frames of 64 KiB, each noting what it is told.
    void broadcastFrames(int count)
    {
        told.assign(size_t(count), std::nullopt);
        const QString message(64 << 10, QLatin1Char('x'));
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(server->broadcast(session, message, [this, i](bool written) {
                EXPECT_FALSE(told[size_t(i)].has_value()) << "frame " << i << " told twice";
                told[size_t(i)] = written;
            }));
        }
    }
    int countTold(std::optional<bool> value) const
    {
        return int(std::count(told.begin(), told.end(), value));
    }

    quint64 session = 0;
    std::vector<std::optional<bool>> told;
};

TEST_F(FramesWritten, aClientThatReadsHasEveryFrameToldWritten)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    openSession();
    RawChannelClient client;
    ASSERT_TRUE(client.connectTo(socketPath, kWaitMs));
    CAT_TRY_ASSERT(session != 0, kWaitMs);

    ASSERT_NO_FATAL_FAILURE(broadcastFrames(8));
    CAT_TRY_ASSERT(countTold(true) == 8, kWaitMs);
}

TEST_F(FramesWritten, aBroadcastNotSentIsNeverTold)
{
    KChannelServer::Limits limits;
    limits.maxFrameBytes = 1024;
    ASSERT_NO_FATAL_FAILURE(startServer(limits));
    openSession();
    RawChannelClient client;
    ASSERT_TRUE(client.connectTo(socketPath, kWaitMs));
    CAT_TRY_ASSERT(session != 0, kWaitMs);

    bool toldAnything = false;
    const auto note = [&](bool) {
        toldAnything = true;
    };
    EXPECT_FALSE(server->broadcast(session, QString(2048, QLatin1Char('x')), note));
    EXPECT_FALSE(server->broadcast(session + 1, QStringLiteral("x"), note));
    EXPECT_FALSE(toldAnything);
}

// How a session with frames still in the service ends.
struct EndCase
{
    const char* name;
    bool serverCloses; // else the client leaves
};

class FramesOfASilentClient : public FramesWritten, public ::testing::WithParamInterface<EndCase>
{ };

TEST_P(FramesOfASilentClient, areToldOnceEachInOrderWhenTheSessionEnds)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    openSession();
    SilentClient client;
    ASSERT_TRUE(client.connectTo(socketPath));
    CAT_TRY_ASSERT(session != 0, kWaitMs);

    // 4 MiB: far more than the kernel's buffer, far less than the limit of what may wait.
    ASSERT_NO_FATAL_FAILURE(broadcastFrames(64));
    CAT_TRY_ASSERT(countTold(true) > 0, kWaitMs);
    const int writtenBefore = countTold(true);
    EXPECT_LT(writtenBefore, 64) << "a client that does not read took everything";
    EXPECT_EQ(countTold(false), 0);

    if (GetParam().serverCloses) {
        server->close();
        EXPECT_EQ(countTold(std::nullopt), 0) << "closing tells every frame at once";
    } else {
        client.leave();
    }
    CAT_TRY_ASSERT(countTold(std::nullopt) == 0, kWaitMs);
    EXPECT_GE(countTold(true), writtenBefore);
    EXPECT_GT(countTold(false), 0);
    // Written ones first: the bytes leave in order.
    const auto firstNotWritten = std::find(told.begin(), told.end(), false);
    EXPECT_EQ(std::count(firstNotWritten, told.end(), true), 0);
}

INSTANTIATE_TEST_SUITE_P(Ends, FramesOfASilentClient,
    ::testing::Values(EndCase { "theClientLeaves", false }, EndCase { "theServerCloses", true }),
    CaseName());

} // namespace
} // namespace ChannelTest
