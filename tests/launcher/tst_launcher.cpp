// compactlauncher hands its command line to the host's KLauncherListener and runs nothing.
#include "common/klauncherlistener.h"
#include "support/casename.h"
#include "support/waituntil.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <ostream>

namespace {

// Generous: CI has two cores and runs everything under AddressSanitizer too.
constexpr int kWaitMs = 20000;

// Each test gets its own temporary directory and socket path. The listener lives in the test
// process, while compactlauncher runs as a child. The listener stays idle until a test calls
// listen(), so tests about a missing host simply never call it.
class LauncherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        socketPath = dir.filePath(QStringLiteral("launcher.sock"));
    }

    // ASSERT_TRUE returns from this function only, not from the test that called it. Callers
    // therefore wrap the call in ASSERT_NO_FATAL_FAILURE, or they would go on with no listener.
    void listen()
    {
        ASSERT_TRUE(listener.listen(socketPath)) << listener.errorString().toStdString();
    }

    // Runs compactlauncher with the socket variable set to `socket` (unset when null) and
    // returns its exit code; -1 when it did not end in time.
    int launch(const QStringList& arguments, const QString* socket)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The child would otherwise inherit a value from the environment of the test run, and a
        // null `socket` would not mean unset.
        environment.remove(KLauncherListener::environmentVariable());
        if (socket)
            environment.insert(KLauncherListener::environmentVariable(), *socket);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(COMPACTLAUNCHER_PATH), arguments);
        // The listener answers on this thread: waitForFinished would starve it.
        if (!waitUntil([&] { return process.state() == QProcess::NotRunning; }, kWaitMs))
            return -1;
        // exitCode() means something only after a normal exit, so a crash also gives -1 and cannot
        // pass for an expected 0, 1 or 2.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    int launch(const QStringList& arguments) { return launch(arguments, &socketPath); }

    // Declared before the listener and so destroyed after it: the directory still exists while the
    // listener shuts down.
    QTemporaryDir dir;
    QString socketPath;
    KLauncherListener listener;
};

struct ArgumentsCase
{
    const char* name;
    QStringList arguments;

    friend std::ostream& operator<<(std::ostream& os, const ArgumentsCase& c)
    {
        return os << c.name;
    }
};

class LauncherArguments : public LauncherTest, public ::testing::WithParamInterface<ArgumentsCase>
{ };

} // namespace

TEST_P(LauncherArguments, ArriveUnchangedAndTheLauncherExitsZero)
{
    ASSERT_NO_FATAL_FAILURE(listen());
    QSignalSpy launched(&listener, &KLauncherListener::launched);

    EXPECT_EQ(launch(GetParam().arguments), 0);

    ASSERT_EQ(launched.size(), 1);
    EXPECT_EQ(launched.constFirst().at(0).toStringList(), GetParam().arguments);
}

// QProcess passes the arguments without a shell, so quotes, ampersands and newlines reach
// compactlauncher as written. The last argument of SeveralAndEmpty looks like a request itself and
// must stay plain text. QString compares null and empty as equal, so that case checks that the
// empty argument keeps its place, not that it stays null.
INSTANTIATE_TEST_SUITE_P(Launcher, LauncherArguments,
    ::testing::Values(
        ArgumentsCase { "StartPageWithAmpersandsAndABackslash",
            { QStringLiteral("/meridian plugin://pageStartPage?showDevicesFile&Computer "
                             "A&share@virutal_item\\linkfiles@virutal_item&&report & co.docx") } },
        ArgumentsCase { "Newlines", { QStringLiteral("one\ntwo\r\nthree\n") } },
        ArgumentsCase { "Quotes", { QStringLiteral("\"double\" 'single' `back` \\\"") } },
        ArgumentsCase { "NonAscii",
            { QStringLiteral("caf\u00e9 \u62a5\u544a.docx"), QStringLiteral("\u00fc\u00df") } },
        ArgumentsCase { "SeveralAndEmpty",
            { QStringLiteral("a"), QString(), QStringLiteral("{\"arguments\":[]}") } },
        ArgumentsCase { "None", {} }),
    CaseName());

namespace {

enum class Socket { Unset, Empty, Missing, Stale };

struct NoHostCase
{
    const char* name;
    Socket socket;

    friend std::ostream& operator<<(std::ostream& os, const NoHostCase& c) { return os << c.name; }
};

class LauncherWithoutHost : public LauncherTest, public ::testing::WithParamInterface<NoHostCase>
{ };

// A socket file as a host that died leaves it: bound, then closed without being removed.
bool makeStaleSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // Copies at most one byte less than the array holds; the zeroed address supplies the
    // terminator.
    std::strncpy(address.sun_path, name.constData(), sizeof(address.sun_path) - 1);
    // bind() creates the file. Without a call to ::listen() a later connect is refused, and
    // close() leaves the file in place.
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

} // namespace

TEST_P(LauncherWithoutHost, ExitsTwo)
{
    const QString empty;
    // A null pointer removes the variable, a pointer to `empty` sets it to nothing, and the
    // one-argument launch() names socketPath, where no file exists unless makeStaleSocket() made
    // one. All four must end with the same exit code.
    switch (GetParam().socket) {
    case Socket::Unset:
        EXPECT_EQ(launch({ QStringLiteral("x") }, nullptr), 2);
        break;
    case Socket::Empty:
        EXPECT_EQ(launch({ QStringLiteral("x") }, &empty), 2);
        break;
    case Socket::Missing:
        EXPECT_EQ(launch({ QStringLiteral("x") }), 2);
        break;
    case Socket::Stale:
        ASSERT_TRUE(makeStaleSocket(socketPath));
        EXPECT_EQ(launch({ QStringLiteral("x") }), 2);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Launcher, LauncherWithoutHost,
    ::testing::Values(NoHostCase { "VariableUnset", Socket::Unset },
        NoHostCase { "VariableEmpty", Socket::Empty },
        NoHostCase { "NoSocketAtThePath", Socket::Missing },
        NoHostCase { "StaleSocketNobodyListensOn", Socket::Stale }),
    CaseName());

namespace {

struct BadLineCase
{
    const char* name;
    QByteArray bytes;
    const char* error;

    friend std::ostream& operator<<(std::ostream& os, const BadLineCase& c) { return os << c.name; }
};

class BadLine : public LauncherTest, public ::testing::WithParamInterface<BadLineCase>
{ };

// A request line of exactly `size` bytes with its newline.
QByteArray requestOfSize(int size)
{
    // The fixed parts take 15 and 4 bytes, so a size of 100 gives 81 letters in between. Sizes
    // below 19 cannot be met.
    const QByteArray head = "{\"arguments\":[\"";
    const QByteArray tail = "\"]}\n";
    return head + QByteArray(size - head.size() - tail.size(), 'a') + tail;
}

} // namespace

TEST_P(BadLine, IsRefusedAndTheListenerServesOn)
{
    ASSERT_NO_FATAL_FAILURE(listen());
    QSignalSpy launched(&listener, &KLauncherListener::launched);
    QLocalSocket client;
    client.connectToServer(socketPath);
    CAT_TRY_ASSERT(client.state() == QLocalSocket::ConnectedState, kWaitMs);

    client.write(GetParam().bytes);
    CAT_TRY_ASSERT(client.canReadLine(), kWaitMs);
    // Compares the exact bytes, key order and newline included. The leading QByteArray makes each
    // + a concatenation.
    EXPECT_EQ(
        client.readLine(), QByteArray("{\"error\":\"") + GetParam().error + "\",\"ok\":false}\n");
    CAT_TRY_ASSERT(client.state() == QLocalSocket::UnconnectedState, kWaitMs);
    EXPECT_EQ(launched.size(), 0);

    EXPECT_EQ(launch({ QStringLiteral("after") }), 0);
    ASSERT_EQ(launched.size(), 1);
    EXPECT_EQ(launched.constFirst().at(0).toStringList(), QStringList { QStringLiteral("after") });
}

// OverTheLimitWithoutANewline shows that the refusal does not wait for the end of the line.
// NotJson lacks its closing brace, while JsonButNoObject is valid JSON of the wrong kind and gets
// the same error.
INSTANTIATE_TEST_SUITE_P(Launcher, BadLine,
    ::testing::Values(BadLineCase { "OneByteOverTheLimit",
                          requestOfSize(KLauncherListener::maxLineBytes + 1), "tooLong" },
        BadLineCase { "OverTheLimitWithoutANewline",
            QByteArray(KLauncherListener::maxLineBytes + 16, 'a'), "tooLong" },
        BadLineCase { "NotJson", "{\"arguments\":[\"a\"]\n", "notJson" },
        BadLineCase { "JsonButNoObject", "[\"a\"]\n", "notJson" },
        BadLineCase { "NoArguments", "{\"args\":[\"a\"]}\n", "noArguments" },
        BadLineCase { "ArgumentThatIsNoString", "{\"arguments\":[\"a\",1]}\n", "badArguments" }),
    CaseName());

TEST_F(LauncherTest, LineAtTheLimitIsTaken)
{
    ASSERT_NO_FATAL_FAILURE(listen());
    QSignalSpy launched(&listener, &KLauncherListener::launched);
    QLocalSocket client;
    client.connectToServer(socketPath);
    CAT_TRY_ASSERT(client.state() == QLocalSocket::ConnectedState, kWaitMs);

    // The newline counts towards the limit: this request is accepted, and one letter more makes
    // the OneByteOverTheLimit case.
    client.write(requestOfSize(KLauncherListener::maxLineBytes));
    CAT_TRY_ASSERT(client.canReadLine(), kWaitMs);
    EXPECT_EQ(client.readLine(), QByteArray("{\"ok\":true}\n"));
    // Checked without a further wait: the signal must have been emitted by the time the reply is
    // read.
    ASSERT_EQ(launched.size(), 1);
}

TEST_F(LauncherTest, ArgumentsTheListenerRefusesMakeTheLauncherExitOne)
{
    ASSERT_NO_FATAL_FAILURE(listen());
    QSignalSpy launched(&listener, &KLauncherListener::launched);

    // The argument alone fills the limit, so the JSON around it takes the line over. Exit code 1
    // tells a refusal from the 2 of a missing host.
    EXPECT_EQ(launch({ QString(KLauncherListener::maxLineBytes, QLatin1Char('a')) }), 1);
    EXPECT_EQ(launched.size(), 0);
}

TEST_F(LauncherTest, SocketIsTheUsersAloneAndALiveListenerIsNotReplaced)
{
    ASSERT_NO_FATAL_FAILURE(listen());
    struct stat info
    { };
    ASSERT_EQ(::stat(QFile::encodeName(socketPath).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    KLauncherListener second;
    EXPECT_FALSE(second.listen(socketPath));
    // The failed second listen() must not have removed or taken over the socket file, so this
    // launch still has to reach the first listener.
    EXPECT_EQ(launch({ QStringLiteral("still the first") }), 0);
}
