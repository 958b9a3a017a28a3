// Clients that misbehave lose their own session and nothing else; the listening socket is the
// user's alone and is never taken from a live service.
#include "channelfixture.h"
#include "rawchannelclient.h"

#include "channel/kchannelframes.h"
#include "support/casename.h"
#include "support/logcapture.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QSignalSpy>
#include <QtEndian>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <ostream>

namespace ChannelTest {
namespace {

using zor::lumo::LumoIpcArg;
using zor::lumo::LumoIpcResult;

const QString kServiceLog = QStringLiteral("service.channel");

bool logged(const LogCapture& log, const QString& category, const QString& needle)
{
    const QStringList texts = log.texts(category);
    return std::any_of(
        texts.begin(), texts.end(), [&](const QString& text) { return text.contains(needle); });
}

// A plain socket file descriptor, closed when the test ends however it ends.
struct Fd
{
    // Copying is deleted so that one descriptor is not closed twice.
    int fd = -1;
    Fd() = default;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

sockaddr_un unixAddress(const QString& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(),
        std::min(sizeof(address.sun_path) - 1, size_t(name.size())));
    return address;
}

// Connected, and never reading a byte.
bool connectWithoutReading(const QString& path, Fd& out)
{
    // Stored before connecting, so the descriptor is closed by its owner even when the connect
    // fails.
    out.fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = unixAddress(path);
    return out.fd >= 0
        && ::connect(out.fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

// A frame header and nothing after it; a length of 8 becomes the bytes 00 00 00 08.
QByteArray lengthOnly(quint32 length)
{
    QByteArray out(KChannelFrames::headerBytes, Qt::Uninitialized);
    qToBigEndian(length, out.data());
    return out;
}

// The header tells the truth about the 8 bytes that follow, so the frame arrives complete and
// fails when it is decoded, not while it is being cut from the stream.
QByteArray garbage()
{
    return lengthOnly(8) + QByteArray(8, '\xfe');
}

// One byte past the limit and no body at all: the service has to refuse on the header alone,
// without waiting for the announced bytes.
QByteArray oversized()
{
    return lengthOnly(quint32(KChannelFrames::maxFrameBytes) + 1);
}

QByteArray zeroLength()
{
    return lengthOnly(0);
}

// A well-formed frame, as is the broadcast below. It passes the reader and the decoder and has to
// be refused for its kind.
QByteArray replyFromTheHost()
{
    return KChannelFrames::encode(KChannelFrames::reply(1, true, LumoIpcResult()));
}

QByteArray broadcastFromTheHost()
{
    return KChannelFrames::encode(KChannelFrames::broadcast("act=broadcast"));
}

struct BadClientCase
{
    const char* name;
    QByteArray (*bytes)();
    // Text that the service's log line must contain, which tells apart the reasons for dropping a
    // client.
    const char* logged;

    // GoogleTest prints parameters through this; without it a failure would show the raw bytes of
    // the struct.
    friend std::ostream& operator<<(std::ostream& os, const BadClientCase& c)
    {
        return os << c.name;
    }
};

class BadClient : public ChannelFixture, public ::testing::WithParamInterface<BadClientCase>
{ };

TEST_P(BadClient, IsDroppedWithALogLineWhileAnotherKeepsBeingServed)
{
    // A failed ASSERT inside a helper leaves that helper alone; this wrapper makes it end the test
    // too.
    ASSERT_NO_FATAL_FAILURE(startServer());
    ASSERT_NO_FATAL_FAILURE(startProxy());
    LogCapture log;
    RawChannelClient bad;
    ASSERT_TRUE(bad.connectTo(socketPath, kWaitMs));
    // The service speaks first. Waiting for its frame makes sure that the session is open before
    // the bad bytes go out, so the drop is caused by them.
    CAT_TRY_ASSERT(!bad.frames().isEmpty(), kWaitMs);
    EXPECT_EQ(KChannelFrames::kindOf(bad.frames().first()), KChannelFrames::Kind::LoginState);

    bad.send(GetParam().bytes());

    CAT_TRY_ASSERT(!bad.isConnected(), kWaitMs);
    CAT_TRY_EXPECT(logged(log, kServiceLog, QString::fromUtf8(GetParam().logged)), kWaitMs);
    // A full round trip by the other client after the drop: the call reaches the "record" handler,
    // the test answers it, and the reply comes back to the slot.
    const QString id = call(recordArg());
    CAT_TRY_ASSERT(seen.size() == 1, kWaitMs);
    server->reply(seen[0].session, seen[0].requestId, true, LumoIpcResult());
    CAT_TRY_ASSERT(receiver.find(id), kWaitMs);
    EXPECT_TRUE(proxy->isConnected());
}

INSTANTIATE_TEST_SUITE_P(Clients, BadClient,
    ::testing::Values(BadClientCase { "garbage", &garbage, "does not read as a ChannelFrame" },
        BadClientCase { "oversizedFrame", &oversized, "passes the limit" },
        BadClientCase { "zeroLength", &zeroLength, "empty frame" },
        BadClientCase { "replyFrame", &replyFromTheHost, "a frame only the service sends" },
        BadClientCase {
            "broadcastFrame", &broadcastFromTheHost, "a frame only the service sends" }),
    CaseName());

// Calls whose record does not read as the type they name, sent by hand.
struct UnreadableCase
{
    const char* name;
    const char* function;
    const char* argType;
    std::string (*arg)();
    // Expected in the result: 4 for a record that does not read as the type its function takes, 8
    // for an unknown function or method, 0 for a call that its handler answered.
    int code;

    friend std::ostream& operator<<(std::ostream& os, const UnreadableCase& c)
    {
        return os << c.name;
    }
};

// A valid record, but of a type that lumoIpcCall does not take. The cases use it both as a
// mismatch and as the one call that succeeds.
std::string openBytes()
{
    zor::lumo::OpenCloudDiskArg arg;
    arg.fileId = "1";
    return KChannelFrames::serialise(arg);
}

std::string junkBytes()
{
    return "\x0b\x00\x01junk";
}

class UnreadableCall : public ChannelFixture, public ::testing::WithParamInterface<UnreadableCase>
{ };

TEST_P(UnreadableCall, IsAnsweredWithItsCodeAndTheSessionStays)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    // Gives the openCloudDiskReads case something to reach, and so shows that the route works when
    // the record is readable.
    server->setOpenCloudDiskHandler(
        [this](quint64 session, qint64 requestId, const zor::lumo::OpenCloudDiskArg&) {
            server->reply(session, requestId, true, LumoIpcResult());
        });
    RawChannelClient client;
    ASSERT_TRUE(client.connectTo(socketPath, kWaitMs));
    const UnreadableCase& c = GetParam();

    client.send(KChannelFrames::encode(KChannelFrames::call(5, c.function, c.argType, c.arg())));

    CAT_TRY_ASSERT(client.replyTo(5), kWaitMs);
    // ok says that the service answered the call at all; what went wrong is told by the code in
    // the result.
    EXPECT_TRUE(client.replyTo(5)->ok);
    EXPECT_EQ(client.replyTo(5)->result.code, c.code);
    EXPECT_TRUE(client.isConnected());
    // No case may reach the "record" handler that startServer registers.
    EXPECT_TRUE(seen.empty());
}

// Two cases differ in one point: lumoIpcCallNamingAnotherType names the type it really carries,
// while recordOfAnotherType claims LumoIpcArg for the same bytes, so comparing type names would
// not catch it. unknownFunctionWithJunk expects 8 and not 4: an unknown function is reported as
// such, whatever its record holds.
INSTANTIATE_TEST_SUITE_P(Calls, UnreadableCall,
    ::testing::Values(
        UnreadableCase { "junkLumoIpcArg", "lumoIpcCall", "LumoIpcArg", &junkBytes, 4 },
        UnreadableCase {
            "emptyLumoIpcArg", "lumoIpcCall", "LumoIpcArg", [] { return std::string(); }, 4 },
        UnreadableCase {
            "lumoIpcCallNamingAnotherType", "lumoIpcCall", "OpenCloudDiskArg", &openBytes, 4 },
        UnreadableCase { "recordOfAnotherType", "lumoIpcCall", "LumoIpcArg", &openBytes, 4 },
        UnreadableCase {
            "junkOpenCloudDiskArg", "openCloudDisk", "OpenCloudDiskArg", &junkBytes, 4 },
        UnreadableCase { "openCloudDiskReads", "openCloudDisk", "OpenCloudDiskArg", &openBytes, 0 },
        UnreadableCase { "unknownFunctionWithJunk", "other", "LumoIpcArg", &junkBytes, 8 },
        UnreadableCase { "unknownMethod", "lumoIpcCall", "LumoIpcArg",
            [] {
                // This record reads well, but the fixture registers no handler for its method.
                LumoIpcArg arg;
                arg.method = "noSuchMethod";
                return KChannelFrames::serialise(arg);
            },
            8 }),
    CaseName());

TEST_F(ChannelFixture, SessionThatDoesNotReadIsClosedOnceItsQueuePassesTheLimit)
{
    KChannelServer::Limits limits;
    // 262144 bytes, small enough for a few of the messages below to pass it once the kernel takes
    // no more.
    limits.maxQueuedBytes = 256 << 10;
    ASSERT_NO_FATAL_FAILURE(startServer(limits));
    QList<quint64> opened;
    QList<quint64> closed;
    QObject::connect(server.get(), &KChannelServer::sessionOpened,
        [&](quint64 session) { opened.append(session); });
    QObject::connect(server.get(), &KChannelServer::sessionClosed,
        [&](quint64 session) { closed.append(session); });
    LogCapture log;
    Fd silent;
    ASSERT_TRUE(connectWithoutReading(socketPath, silent)) << std::strerror(errno);
    // connect returns as soon as the kernel has queued the connection. The service accepts it
    // while this wait runs the event loop.
    CAT_TRY_ASSERT(opened.size() == 1, kWaitMs);

    // Bounded: far more than the kernel's buffer and the limit together.
    const QString message(64 << 10, QLatin1Char('x'));
    // At most 400 messages of 65536 characters, about 26 million in all, so a service that never
    // closes the session fails the test instead of hanging it.
    for (int i = 0; i < 400 && closed.isEmpty(); ++i) {
        server->broadcast(opened.first(), message);
        // Lets the service's socket write what the kernel still takes; without it the queue would
        // grow even for a client that reads.
        QCoreApplication::processEvents();
    }

    // Exactly one session was closed, and it is the one that was opened.
    ASSERT_EQ(closed, opened);
    EXPECT_TRUE(logged(log, kServiceLog, QStringLiteral("a client that does not read")));
    EXPECT_EQ(server->sessionCount(), 0);
}

TEST_F(ChannelFixture, SessionsBeyondTheLimitAreRefusedWithALogLine)
{
    KChannelServer::Limits limits;
    // The proxy takes the one place, so it has to be connected before the extra client tries.
    limits.maxSessions = 1;
    ASSERT_NO_FATAL_FAILURE(startServer(limits));
    ASSERT_NO_FATAL_FAILURE(startProxy());
    LogCapture log;
    RawChannelClient extra;
    ASSERT_TRUE(extra.connectTo(socketPath, kWaitMs));

    // The connect itself succeeds, and the refusal shows as a close afterwards. The client gets no
    // frame, not even the sign-in state that an accepted session starts with.
    CAT_TRY_ASSERT(!extra.isConnected(), kWaitMs);
    EXPECT_TRUE(extra.frames().isEmpty());
    EXPECT_TRUE(logged(log, kServiceLog, QStringLiteral("refused a session")));
    // An argument without a method gets code 8 from the service itself, which is enough to show
    // that the first session is still served.
    const QString id = call(LumoIpcArg());
    CAT_TRY_ASSERT(receiver.find(id), kWaitMs);
    EXPECT_EQ(receiver.find(id)->result.code, 8);
}

TEST_F(ChannelFixture, ProxyGivesUpAServiceThatDoesNotReadAndFailsItsCalls)
{
    // A service that says who is signed in and then reads nothing more.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(socketPath).absolutePath()));
    QLocalServer stuck;
    stuck.setSocketOptions(QLocalServer::UserAccessOption);
    ASSERT_TRUE(stuck.listen(socketPath));
    QObject::connect(&stuck, &QLocalServer::newConnection, [&] {
        QLocalSocket* socket = stuck.nextPendingConnection();
        // Qt takes one byte into its buffer and leaves the rest in the kernel. Once that is full,
        // the proxy's bytes pile up in its own queue.
        socket->setReadBufferSize(1);
        socket->write(KChannelFrames::encode(KChannelFrames::loginState(false, {})));
    });
    proxy = std::make_unique<KChannelCloudSvrProxy>(socketPath);
    // 1048576 bytes, while the call below carries 2097152 bytes of content, so that single call
    // passes the limit.
    proxy->setMaxQueuedBytes(1 << 20);
    // Set up before start, so that the first change, to connected, is recorded as well.
    QSignalSpy connectedChanges(proxy.get(), &KChannelCloudSvrProxy::connectedChanged);
    proxy->start();
    CAT_TRY_ASSERT(proxy->isConnected(), kWaitMs);

    LumoIpcArg big;
    big.method = "record";
    big.argMap["content"] = std::string(2 << 20, 'x');
    const QString id = call(big);

    // The call is taken and gets an id. Its failure comes later through the slot, with ok false
    // because no service answered.
    ASSERT_FALSE(id.isEmpty());
    CAT_TRY_ASSERT(receiver.find(id), kWaitMs);
    EXPECT_FALSE(receiver.find(id)->ok);
    // Entry 0 is the connect and entry 1 the loss. The count is a lower bound, so later changes do
    // not fail the test.
    ASSERT_GE(connectedChanges.size(), 2);
    EXPECT_FALSE(connectedChanges.at(1).at(0).toBool());
}

// Where the service may listen.
enum class Before { Nothing, StaleSocket, LiveService, RegularFile };

struct ListenCase
{
    const char* name;
    Before before;
    bool listens;
    // Text that the error of listen must contain.
    const char* said;

    friend std::ostream& operator<<(std::ostream& os, const ListenCase& c) { return os << c.name; }
};

class ListenPath : public ChannelFixture, public ::testing::WithParamInterface<ListenCase>
{
protected:
    // A socket file whose service is gone: bound, then closed without removing it.
    void leaveStaleSocket()
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(socketPath).absolutePath()));
        // Closing a bound socket does not remove its file. As listen was never called and the
        // descriptor closes at the end of this function, a file remains that nobody answers on.
        Fd fd;
        fd.fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = unixAddress(socketPath);
        ASSERT_EQ(::bind(fd.fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0)
            << std::strerror(errno);
    }
};

// The permission bits without the file type, or 0 when the path cannot be examined. lstat looks at
// the path itself and does not follow a link.
mode_t modeOf(const QString& path)
{
    // The keyword is needed because a function named stat hides the type.
    struct stat info
    { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

TEST_P(ListenPath, TakesOnlyAFreeOrStalePathAndKeepsTheSocketTheUsers)
{
    const ListenCase& c = GetParam();
    // Declared outside the switch so that the live service keeps running until the end of the
    // test.
    std::unique_ptr<KChannelServer> live;
    switch (c.before) {
    case Before::Nothing:
        break;
    case Before::StaleSocket:
        ASSERT_NO_FATAL_FAILURE(leaveStaleSocket());
        break;
    case Before::LiveService:
        live = std::make_unique<KChannelServer>();
        ASSERT_TRUE(live->listen(socketPath, nullptr));
        break;
    case Before::RegularFile: {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(socketPath).absolutePath()));
        // The file is closed, and its text written out, when this block ends, before the service
        // tries the path.
        QFile file(socketPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
        break;
    }
    }

    KChannelServer taker;
    QString error;
    const bool listening = taker.listen(socketPath, &error);

    ASSERT_EQ(listening, c.listens) << error.toStdString();
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.said))) << error.toStdString();
    if (c.listens) {
        EXPECT_EQ(modeOf(socketPath), 0600u);
        // A real client has to get through: a return value of true and a socket file alone do not
        // show that anybody answers.
        KChannelCloudSvrProxy client(socketPath);
        client.start();
        CAT_TRY_EXPECT(client.isConnected(), kWaitMs);
    }
    // In the other cases the test or the live service has already made the folder, so its mode
    // says nothing about the taker.
    if (c.before == Before::Nothing) {
        EXPECT_EQ(modeOf(QFileInfo(socketPath).absolutePath()), 0700u);
    }
    if (c.before == Before::LiveService) {
        EXPECT_TRUE(live->isListening());
        // The taker has failed by now, so a client that connects has reached the live service: its
        // socket file was neither removed nor replaced.
        KChannelCloudSvrProxy client(socketPath);
        client.start();
        CAT_TRY_EXPECT(client.isConnected(), kWaitMs);
    }
    if (c.before == Before::RegularFile) {
        // Reads the text back, since a refused listen must leave a foreign file as it was and not
        // just keep its name.
        QFile file(socketPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("keep me"));
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, ListenPath,
    ::testing::Values(ListenCase { "freePath", Before::Nothing, true, "" },
        ListenCase { "staleSocket", Before::StaleSocket, true, "" },
        ListenCase { "liveService", Before::LiveService, false, "already answers" },
        ListenCase { "regularFile", Before::RegularFile, false, "is no socket" }),
    CaseName());

TEST_F(ChannelFixture, ClosingTheServerRemovesItsSocketAndEndsEverySession)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    ASSERT_NO_FATAL_FAILURE(startProxy());
    // Created after the proxy has connected; its session is the only one, hence the count of 1.
    QSignalSpy closed(server.get(), &KChannelServer::sessionClosed);

    server->close();

    // Checked without running the event loop in between: the session's end must be signalled and
    // the socket file gone by the time close returns. The proxy learns of it through its own
    // socket, so that check waits.
    EXPECT_EQ(closed.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(socketPath));
    CAT_TRY_ASSERT(!proxy->isConnected(), kWaitMs);
}

} // namespace
} // namespace ChannelTest
