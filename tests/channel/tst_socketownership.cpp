// The channel's socket belongs to its user. Another local user who gets to a socket path first
// (its folder, the socket file, or the listener behind it) neither hears the host's sign-in nor
// keeps the user's service from saying what is wrong; and a client of another user is not
// served.
#include "channelfixture.h"
#include "foreignuser.h"

#include "channel/kchannelframes.h"
#include "common/ksocketfolder.h"
#include "support/casename.h"
#include "support/logcapture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>

namespace ChannelTest {
namespace {

using ForeignUser::Listener;

const QString kHostLog = QStringLiteral("zavlite.channel");
const QString kServiceLog = QStringLiteral("service.channel");
const QString kToken = QStringLiteral("token-that-must-stay-home");

// Looks in one log category only, so that a message counts for the side that wrote it, host or
// service.
bool logged(const LogCapture& log, const QString& category, const QString& needle)
{
    const QStringList texts = log.texts(category);
    return std::any_of(
        texts.begin(), texts.end(), [&](const QString& text) { return text.contains(needle); });
}

// Searches the lines of every category, because the token must not turn up in any of them.
bool anyLineHas(const LogCapture& log, const QString& needle)
{
    const QList<LogCapture::Line> lines = log.lines();
    return std::any_of(lines.begin(), lines.end(),
        [&](const LogCapture::Line& line) { return line.text.contains(needle); });
}

// lstat looks at the path itself and does not follow a link. In the socketIsALink case the link is
// what has to survive, whatever it points to.
bool exists(const QString& path)
{
    struct stat info
    { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// What the other user's listener says to a client: a valid login state with nobody signed in. It
// looks like a real service, so a host that went by the frames alone would answer with its
// sign-in.
QByteArray loginStateFrame()
{
    return KChannelFrames::encode(KChannelFrames::loginState(false, {}));
}

QByteArray signInFrame()
{
    return KChannelFrames::encode(KChannelFrames::signIn("alice", "Alice", kToken.toStdString()));
}

// How another user got to the socket path first.
enum class Squat {
    StrangersFolder,
    FolderOpenToAll,
    // The folder belongs to the right user, and only its mode of 0755 is too wide.
    DefaultFolderReadableByOthers,
    FolderIsALink,
    SocketIsALink,
    StrangersSocket,
    // Folder and socket file both look right on disk. Only the user of the process that answers
    // gives it away, and that shows after connecting.
    ServedByStranger,
};

struct SquatCase
{
    const char* name;
    Squat squat;
    // What the refusal names.
    const char* said;
    // Whether the host gets as far as connecting (and then finds who answers).
    bool hostConnects;

    friend std::ostream& operator<<(std::ostream& os, const SquatCase& c) { return os << c.name; }
};

// Lays out one squat for each case and has the other user listening before the test body runs, so
// the host, the server class and the service program are all tried against the same seven
// situations.
class SquattedSocket : public ::testing::TestWithParam<SquatCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(::geteuid(), 0u) << "playing another user takes root";
        // The other user has to reach its own folders inside the test's.
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0711), 0);
        // The flag is kept next to the value because qgetenv gives an empty result both for an
        // unset variable and for an empty one, and TearDown has to restore the right one of the
        // two.
        hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        runtime = qgetenv("XDG_RUNTIME_DIR");
        ASSERT_NO_FATAL_FAILURE(squat(GetParam().squat));
    }
    void TearDown() override
    {
        // Stopped before the members are destroyed, while the folder it listens in still exists.
        squatter.stop();
        if (hadRuntime)
            qputenv("XDG_RUNTIME_DIR", runtime);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }

    QString makeFolder(const QString& name, mode_t mode, uid_t owner)
    {
        const QString path = dir.filePath(name);
        const QByteArray bytes = QFile::encodeName(path);
        EXPECT_EQ(::mkdir(bytes.constData(), 0700), 0);
        // The mode is set in a separate step because mkdir applies the umask: with a umask of 022,
        // asking it for 0777 would leave 0755 and the case would test something else.
        EXPECT_EQ(::chmod(bytes.constData(), mode), 0);
        EXPECT_EQ(::chown(bytes.constData(), owner, owner), 0);
        return path;
    }

    void squat(Squat how)
    {
        QString folder;
        // Cases that do not choose an owner are about the folder or a link, and keep this plain
        // stranger.
        Listener::Owner owner = Listener::Owner::Stranger;
        switch (how) {
        case Squat::StrangersFolder:
            folder = makeFolder(QStringLiteral("sq"), 0700, ForeignUser::kUid);
            break;
        case Squat::FolderOpenToAll:
            folder = makeFolder(QStringLiteral("sq"), 0777, 0);
            break;
        case Squat::DefaultFolderReadableByOthers:
            // The default path, as the service and the host work it out.
            qputenv(
                "XDG_RUNTIME_DIR", QFile::encodeName(makeFolder(QStringLiteral("rt"), 0700, 0)));
            folder = makeFolder(QStringLiteral("rt/crossaccounttransfer"), 0755, 0);
            // Ties the hand-made path to the one the program works out from XDG_RUNTIME_DIR, which
            // must be set first. If the default moved, this would fail instead of quietly testing
            // an ordinary folder.
            ASSERT_EQ(QDir(folder).filePath(QStringLiteral("cloud.sock")),
                KSocketFolder::defaultChannelSocket());
            owner = Listener::Owner::RootFileStrangerListens;
            break;
        case Squat::FolderIsALink: {
            const QString real = makeFolder(QStringLiteral("real"), 0700, ForeignUser::kUid);
            folder = dir.filePath(QStringLiteral("sq"));
            ASSERT_TRUE(QFile::link(real, folder));
            break;
        }
        case Squat::SocketIsALink: {
            // To the other user's socket in the other user's folder.
            const QString real = makeFolder(QStringLiteral("real"), 0700, ForeignUser::kUid);
            // The folder itself is in order, owned by root with mode 0700, so the link in place of
            // the socket is the only thing left to refuse.
            folder = makeFolder(QStringLiteral("sq"), 0700, 0);
            listenPath = QDir(real).filePath(QStringLiteral("cloud.sock"));
            ASSERT_TRUE(
                QFile::link(listenPath, QDir(folder).filePath(QStringLiteral("cloud.sock"))));
            break;
        }
        case Squat::StrangersSocket:
            folder = makeFolder(QStringLiteral("sq"), 0700, 0);
            owner = Listener::Owner::StrangerFile;
            break;
        case Squat::ServedByStranger:
            folder = makeFolder(QStringLiteral("sq"), 0700, 0);
            owner = Listener::Owner::RootFileStrangerListens;
            break;
        }
        socketPath = QDir(folder).filePath(QStringLiteral("cloud.sock"));
        // Only the socketIsALink case has set this already; everywhere else the stranger listens
        // at the very path the host is given.
        if (listenPath.isEmpty())
            listenPath = socketPath;
        ASSERT_TRUE(squatter.start(listenPath, owner, loginStateFrame()))
            << squatter.error().toStdString();
    }

    QTemporaryDir dir;
    QString socketPath;
    // Where the other user listens, when it is not socketPath itself.
    QString listenPath;
    Listener squatter;
    bool hadRuntime = false;
    QByteArray runtime;
};

// The listener's own counters are the proof: zero bytes received means that the token never left
// the host, whatever the log says.
TEST_P(SquattedSocket, HostRefusesItWithALogLineAndSendsNothing)
{
    const SquatCase& c = GetParam();
    LogCapture log;
    KChannelCloudSvrProxy host(socketPath);
    // Kept for the connection: a host that trusted the listener would send it at once.
    host.signIn(QStringLiteral("alice"), QStringLiteral("Alice"), kToken);
    host.start();

    CAT_TRY_EXPECT(logged(log, kHostLog, QStringLiteral("not connecting")), kWaitMs);
    EXPECT_TRUE(logged(log, kHostLog, QString::fromUtf8(c.said)));
    if (c.hostConnects) {
        // Refused, and tried again like any failed connection.
        CAT_TRY_EXPECT(squatter.endedConnections() >= 2, kWaitMs);
    }
    EXPECT_FALSE(host.isConnected());
    // Stopped first, so that the counters read below are final.
    squatter.stop();
    EXPECT_EQ(squatter.receivedBytes(), 0);
    if (!c.hostConnects) {
        // Here the path alone was reason enough to refuse, so not even a connection was made.
        EXPECT_EQ(squatter.acceptedConnections(), 0);
    }
    EXPECT_FALSE(anyLineHas(log, kToken));
}

// The error has to name both the folder and the cause, since it is all a user gets to go on when
// the service will not start.
TEST_P(SquattedSocket, ServiceRefusesToListenAndNamesWhatItFound)
{
    const SquatCase& c = GetParam();
    KChannelServer server;
    QString error;

    EXPECT_FALSE(server.listen(socketPath, &error));

    EXPECT_TRUE(error.contains(QFileInfo(socketPath).path())) << error.toStdString();
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.said))) << error.toStdString();
    // The other user's socket is theirs to remove.
    EXPECT_TRUE(exists(socketPath));
}

TEST_P(SquattedSocket, ServiceProgramExitsWithTheReason)
{
    const SquatCase& c = GetParam();
    QProcess service;
    service.start(QStringLiteral(CAT_SERVICE_BINARY),
        { QStringLiteral("--socket"), socketPath, QStringLiteral("--data-dir"),
            dir.filePath(QStringLiteral("data")), QStringLiteral("--discovery"),
            QStringLiteral("off") });
    // Fails if the program is still running after kWaitMs, as it would be if it had begun to serve
    // on the squatted path.
    ASSERT_TRUE(service.waitForFinished(kWaitMs));

    // A refusal is an orderly exit with code 1 and the reason on standard error, not a crash.
    EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(service.exitCode(), 1);
    const QString said = QString::fromLocal8Bit(service.readAllStandardError());
    EXPECT_TRUE(said.contains(QFileInfo(socketPath).path())) << said.toStdString();
    EXPECT_TRUE(said.contains(QString::fromUtf8(c.said))) << said.toStdString();
}

// The expected words follow from what squat() sets up: the stranger's uid, the folder's mode in
// octal, or the kind of file found. A link in place of the socket is reported as "no socket"
// although a live one lies behind it. Only the last case gets as far as connecting.
INSTANTIATE_TEST_SUITE_P(Squats, SquattedSocket,
    ::testing::Values(SquatCase { "strangersFolder", Squat::StrangersFolder, "uid 65534", false },
        SquatCase { "folderOpenToAll", Squat::FolderOpenToAll, "0777", false },
        SquatCase {
            "defaultFolderReadableByOthers", Squat::DefaultFolderReadableByOthers, "0755", false },
        SquatCase { "folderIsALink", Squat::FolderIsALink, "symbolic link", false },
        SquatCase { "socketIsALink", Squat::SocketIsALink, "no socket", false },
        SquatCase { "strangersSocket", Squat::StrangersSocket, "uid 65534", false },
        SquatCase { "servedByStranger", Squat::ServedByStranger, "uid 65534", true }),
    CaseName());

struct ClientCase
{
    const char* name;
    bool stranger;

    friend std::ostream& operator<<(std::ostream& os, const ClientCase& c) { return os << c.name; }
};

class ClientUser : public ChannelFixture, public ::testing::WithParamInterface<ClientCase>
{ };

TEST_P(ClientUser, OnlyTheServicesOwnUserIsServed)
{
    const ClientCase& c = GetParam();
    ASSERT_EQ(::geteuid(), 0u) << "playing another user takes root";
    ASSERT_NO_FATAL_FAILURE(startServer());
    // Anyone may reach the socket now: only the service's own check stands in the way.
    for (const QString& path : { dir.path(), QFileInfo(socketPath).path() })
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0711), 0);
    // Connecting to a Unix socket takes write permission on its file, which 0666 grants to
    // everyone. Without it the kernel would turn the stranger away and the service's check would
    // not be tested.
    ASSERT_EQ(::chmod(QFile::encodeName(socketPath).constData(), 0666), 0);
    LogCapture log;
    QSignalSpy opened(server.get(), &KChannelServer::sessionOpened);
    QSignalSpy signIns(server.get(), &KChannelServer::signInRequested);

    const ForeignUser::ClientResult result = ForeignUser::connectAs(
        c.stranger ? ForeignUser::kUid : ::geteuid(), socketPath, signInFrame(), kWaitMs);

    ASSERT_TRUE(result.finished);
    // Holds for the stranger too: the connection itself succeeds, and the refusal is the service
    // closing it afterwards.
    ASSERT_TRUE(result.connected);
    if (c.stranger) {
        EXPECT_TRUE(result.closedByListener);
        // Not even the login state goes to a stranger, and the sign-in frame it sent is never
        // acted on.
        EXPECT_EQ(result.receivedBytes, 0);
        EXPECT_EQ(opened.size(), 0);
        EXPECT_EQ(signIns.size(), 0);
        EXPECT_TRUE(logged(log, kServiceLog, QStringLiteral("refused a client of uid 65534")));
    } else {
        // The login state, the first frame of every session.
        EXPECT_GT(result.receivedBytes, 0);
        EXPECT_EQ(opened.size(), 1);
        // Awaited, because the session may be open before the client's frame has been read.
        CAT_TRY_EXPECT(signIns.size() == 1, kWaitMs);
    }
    // Checked for both clients: a sign-in that is accepted must not leave its token in the log
    // either.
    EXPECT_FALSE(anyLineHas(log, kToken));
}

// The sameUser case is the control. It takes the same steps with the service's own uid and is
// served, so the refusal of the other client comes down to the user.
INSTANTIATE_TEST_SUITE_P(Clients, ClientUser,
    ::testing::Values(ClientCase { "anotherUser", true }, ClientCase { "sameUser", false }),
    CaseName());

} // namespace
} // namespace ChannelTest
