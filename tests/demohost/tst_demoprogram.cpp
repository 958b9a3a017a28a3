/*
 * Runs the built demo program as a child process and judges it from outside, by its exit code and
 * what it prints. One suite takes the display variables away and tries good and bad options; the
 * other gives the program an offscreen display and a CA file that is missing or is no certificate.
 * Both use a fresh temporary folder for each case, wait for the exit, and read stdout and stderr
 * only afterwards, when the output is complete.
 */
#include "support/casename.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// Applies to each wait on its own: the start, the exit, and the exit after a kill.
constexpr int runTimeoutMs = 120000;

struct Case
{
    const char* name;
    QStringList arguments;
    int exitCode;
    // On stdout or stderr.
    const char* says;
};

// The program as a script on a machine without a desktop runs it.
class ProgramWithoutDisplay : public ::testing::TestWithParam<Case>
{ };

TEST_P(ProgramWithoutDisplay, AnswersItsOptionsAndExitsWithoutAborting)
{
    const Case& c = GetParam();
    QTemporaryDir dataDir;
    ASSERT_TRUE(dataDir.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too: a value inherited from the test run, such as offscreen, would let
    // the program start without a display and hide what is tested.
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        environment.remove(QString::fromLatin1(name));
    QProcess program;
    program.setProcessEnvironment(environment);
    QStringList arguments = c.arguments;
    // Works on a copy because the case is const. The folder is known only at run time, so
    // "@data/none.sock" becomes a path inside it here.
    arguments.replaceInStrings(QStringLiteral("@data"), dataDir.path());
    program.start(QStringLiteral(CAT_DEMO_BINARY), arguments);
    ASSERT_TRUE(program.waitForStarted(runTimeoutMs));
    if (!program.waitForFinished(runTimeoutMs)) {
        // FAIL returns from the test, so the child is ended and waited for first.
        program.kill();
        program.waitForFinished(runTimeoutMs);
        FAIL() << "the program did not exit";
    }
    const std::string output
        = (program.readAllStandardOutput() + program.readAllStandardError()).toStdString();
    // The exit code means something only after a normal exit; an abort would show here as a crash.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(program.exitCode(), c.exitCode) << output;
    EXPECT_THAT(output, ::testing::HasSubstr(c.says));
}

// Exit code 2 marks a refused command line. GoodOptions gets past the options and ends with 1 for
// want of a display.
INSTANTIATE_TEST_SUITE_P(CommandLines, ProgramWithoutDisplay,
    ::testing::Values(Case { "Help", { QStringLiteral("--help") }, 0, "--service <socket>" },
        Case { "UnknownOption", { QStringLiteral("--bogus") }, 2, "--service <socket>" },
        Case { "MissingService", { QStringLiteral("--cloud"), QStringLiteral("http://h:1") }, 2,
            "--service is required" },
        Case { "GoodOptions",
            { QStringLiteral("--service"), QStringLiteral("@data/none.sock"),
                QStringLiteral("--cloud"), QStringLiteral("http://127.0.0.1:1"),
                QStringLiteral("--data-dir"), QStringLiteral("@data") },
            1, "DISPLAY" }),
    CaseName());

struct CaCase
{
    const char* name;
    // Written to the CA file; null leaves no file.
    const char* content;
};

// A --cloud-ca the host cannot use stops it before it talks to anything: it never falls back to
// the system's CAs.
class ProgramWithCloudCa : public ::testing::TestWithParam<CaCase>
{ };

TEST_P(ProgramWithCloudCa, StopsOnACaFileItCannotUse)
{
    QTemporaryDir dataDir;
    ASSERT_TRUE(dataDir.isValid());
    const QString caPath = dataDir.filePath(QStringLiteral("ca.pem"));
    if (GetParam().content) {
        // Leaving this block closes the file, which flushes the content to disk before the program
        // starts.
        QFile ca(caPath);
        ASSERT_TRUE(ca.open(QIODevice::WriteOnly));
        ca.write(GetParam().content);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With a platform to run on, the lack of a display cannot be what stops the program.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(environment);
    // The cloud is https because --cloud-ca with plain http is already refused as an option, and
    // the CA file would not be reached.
    program.start(QStringLiteral(CAT_DEMO_BINARY),
        { QStringLiteral("--service"), dataDir.filePath(QStringLiteral("none.sock")),
            QStringLiteral("--cloud"), QStringLiteral("https://127.0.0.1:1"),
            QStringLiteral("--cloud-ca"), caPath, QStringLiteral("--data-dir"), dataDir.path() });
    ASSERT_TRUE(program.waitForStarted(runTimeoutMs));
    if (!program.waitForFinished(runTimeoutMs)) {
        program.kill();
        program.waitForFinished(runTimeoutMs);
        FAIL() << "the program did not exit";
    }
    const std::string output
        = (program.readAllStandardOutput() + program.readAllStandardError()).toStdString();
    EXPECT_EQ(program.exitCode(), 1) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("cannot read the cloud's CA"));
    EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("ready")));
}

INSTANTIATE_TEST_SUITE_P(CaFiles, ProgramWithCloudCa,
    ::testing::Values(CaCase { "Missing", nullptr }, CaCase { "NotPem", "not a certificate\n" }),
    CaseName());

} // namespace
