// The launcher's socket belongs to the host's user: it is not made in a folder another user could
// have put a listener in, and a client of another user hands over no command line.
#include "../channel/foreignuser.h"

#include "common/klauncherlistener.h"
#include "support/casename.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ostream>

namespace {

// Generous: CI has two cores and runs everything under AddressSanitizer too.
constexpr int kWaitMs = 20000;

using ForeignUser::Listener;

enum class Squat { StrangersFolder, FolderOpenToAll, FolderIsALink, StrangersSocket };

struct SquatCase
{
    const char* name;
    Squat squat;
    const char* said;

    friend std::ostream& operator<<(std::ostream& os, const SquatCase& c) { return os << c.name; }
};

class LauncherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(::geteuid(), 0u) << "playing another user takes root";
        // The other user has to reach its own folders inside the test's.
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0711), 0);
    }

    QString makeFolder(const QString& name, mode_t mode, uid_t owner)
    {
        const QString path = dir.filePath(name);
        const QByteArray bytes = QFile::encodeName(path);
        EXPECT_EQ(::mkdir(bytes.constData(), 0700), 0);
        EXPECT_EQ(::chmod(bytes.constData(), mode), 0);
        EXPECT_EQ(::chown(bytes.constData(), owner, owner), 0);
        return path;
    }

    QTemporaryDir dir;
    KLauncherListener listener;
};

class SquattedLauncherSocket : public LauncherTest, public ::testing::WithParamInterface<SquatCase>
{ };

TEST_P(SquattedLauncherSocket, IsRefusedWithWhatWasFoundAndLeftAlone)
{
    QString folder;
    Listener::Owner owner = Listener::Owner::Stranger;
    switch (GetParam().squat) {
    case Squat::StrangersFolder:
        folder = makeFolder(QStringLiteral("sq"), 0700, ForeignUser::kUid);
        break;
    case Squat::FolderOpenToAll:
        folder = makeFolder(QStringLiteral("sq"), 0777, 0);
        break;
    case Squat::FolderIsALink:
        folder = dir.filePath(QStringLiteral("sq"));
        ASSERT_TRUE(
            QFile::link(makeFolder(QStringLiteral("real"), 0700, ForeignUser::kUid), folder));
        break;
    case Squat::StrangersSocket:
        folder = makeFolder(QStringLiteral("sq"), 0700, 0);
        owner = Listener::Owner::StrangerFile;
        break;
    }
    const QString socketPath = QDir(folder).filePath(QStringLiteral("launcher.sock"));
    Listener squatter;
    ASSERT_TRUE(squatter.start(socketPath, owner, {})) << squatter.error().toStdString();

    EXPECT_FALSE(listener.listen(socketPath));

    const QString error = listener.errorString();
    EXPECT_TRUE(error.contains(folder)) << error.toStdString();
    EXPECT_TRUE(error.contains(QString::fromUtf8(GetParam().said))) << error.toStdString();
    EXPECT_TRUE(QFileInfo(socketPath).exists());
}

INSTANTIATE_TEST_SUITE_P(Squats, SquattedLauncherSocket,
    ::testing::Values(SquatCase { "strangersFolder", Squat::StrangersFolder, "uid 65534" },
        SquatCase { "folderOpenToAll", Squat::FolderOpenToAll, "0777" },
        SquatCase { "folderIsALink", Squat::FolderIsALink, "symbolic link" },
        SquatCase { "strangersSocket", Squat::StrangersSocket, "uid 65534" }),
    CaseName());

struct ClientCase
{
    const char* name;
    bool stranger;

    friend std::ostream& operator<<(std::ostream& os, const ClientCase& c) { return os << c.name; }
};

class LauncherClientUser : public LauncherTest, public ::testing::WithParamInterface<ClientCase>
{ };

TEST_P(LauncherClientUser, OnlyTheHostsOwnUserHandsOverACommandLine)
{
    const QString folder = makeFolder(QStringLiteral("own"), 0700, 0);
    const QString socketPath = QDir(folder).filePath(QStringLiteral("launcher.sock"));
    ASSERT_TRUE(listener.listen(socketPath)) << listener.errorString().toStdString();
    // Anyone may reach the socket now: only the listener's own check stands in the way.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0711), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(socketPath).constData(), 0666), 0);
    QSignalSpy launched(&listener, &KLauncherListener::launched);

    const ForeignUser::ClientResult result
        = ForeignUser::connectAs(GetParam().stranger ? ForeignUser::kUid : ::geteuid(), socketPath,
            QByteArrayLiteral("{\"arguments\":[\"/tmp/x.docx\"]}\n"), kWaitMs);

    ASSERT_TRUE(result.finished);
    ASSERT_TRUE(result.connected);
    if (GetParam().stranger) {
        EXPECT_TRUE(result.closedByListener);
        EXPECT_EQ(result.receivedBytes, 0);
        EXPECT_EQ(launched.size(), 0);
    } else {
        // {"ok":true}
        EXPECT_GT(result.receivedBytes, 0);
        EXPECT_EQ(launched.size(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Clients, LauncherClientUser,
    ::testing::Values(ClientCase { "anotherUser", true }, ClientCase { "sameUser", false }),
    CaseName());

} // namespace
