/*
 * Starts a small shell script through zavlite::startProcess and compares the arguments it received
 * with those that were passed. The fixture writes the script into a temporary folder, the script
 * records its arguments in a file there, and the test waits for that file and splits it again. A
 * marker path placed inside some arguments reveals whether a shell has interpreted them. The
 * remaining tests cover programs that cannot be started and the location of the compact launcher.
 */
#include "support/casename.h"
#include "zavlite/compactlaunchexepath.h"
#include "zavlite/startprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A program that writes the arguments it got, each ended by a NUL byte, to a file beside it.
class RecordingProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_program = m_dir.filePath(QStringLiteral("record"));
        m_record = m_dir.filePath(QStringLiteral("arguments"));
        m_marker = m_dir.filePath(QStringLiteral("marker"));
        QFile script(m_program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // An argument cannot contain a NUL, so ending each with one keeps spaces, quotes and line
        // breaks intact. The list is written to a ".part" file and then renamed, so the record
        // appears only once it is complete.
        script.write("#!/bin/sh\n"
                     "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$0.part\"\n"
                     "mv \"$0.part\" \""
            + QFile::encodeName(m_record) + "\"\n");
        // Puts the buffered text on disk and releases the file before it is run.
        script.close();
        ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    QStringList recorded() const
    {
        // The program runs on its own after startProcess returns, so its record is awaited for up
        // to 10 seconds. On failure the placeholder text shows up in the caller's comparison.
        if (!QTest::qWaitFor([this] { return QFileInfo::exists(m_record); }, 10000))
            return { QStringLiteral("<program did not run>") };
        QFile file(m_record);
        if (!file.open(QIODevice::ReadOnly))
            return { QStringLiteral("<unreadable>") };
        QList<QByteArray> parts = file.readAll().split('\0');
        // The last NUL leaves an empty part behind it: two empty arguments are read as three
        // parts, of which two remain. Without arguments the file is empty and splits into one
        // part, so none remains.
        parts.removeLast();
        QStringList arguments;
        for (const QByteArray& part : parts)
            arguments.append(QString::fromUtf8(part));
        return arguments;
    }

    QTemporaryDir m_dir;
    QString m_program;
    QString m_record;
    QString m_marker;
};

struct ArgumentsCase
{
    const char* name;
    QStringList arguments;
};

class ProgramArguments : public RecordingProgram,
                         public ::testing::WithParamInterface<ArgumentsCase>
{ };

TEST_P(ProgramArguments, ReachTheProgramExactlyAsGiven)
{
    QStringList arguments;
    // The table is built before the temporary folder exists, so the real path is filled in here,
    // on a copy because the parameter is const.
    for (const QString& argument : GetParam().arguments)
        arguments.append(QString(argument).replace(QStringLiteral("MARKER"), m_marker));
    ASSERT_TRUE(zavlite::startProcess(m_program, arguments));
    EXPECT_EQ(recorded(), arguments);
    // Checked after recorded() has waited for the program, since an earlier look could come before
    // a command had made the file.
    EXPECT_FALSE(QFileInfo::exists(m_marker)) << "no shell ran a command of the arguments";
}

INSTANTIATE_TEST_SUITE_P(Arguments, ProgramArguments,
    ::testing::Values(ArgumentsCase { "None", {} },
        ArgumentsCase { "Empty", { QString(), QString() } },
        ArgumentsCase { "Spaces", { QStringLiteral("two words"), QStringLiteral(" ") } },
        ArgumentsCase {
            "Separators", { QStringLiteral("a&b&&c"), QStringLiteral("x;touch MARKER") } },
        ArgumentsCase { "Substitutions",
            { QStringLiteral("$(touch MARKER)"), QStringLiteral("`touch MARKER`") } },
        ArgumentsCase { "Quotes", { QStringLiteral("\"q\" 'r' \\"), QStringLiteral("|>MARKER") } },
        ArgumentsCase { "NotAscii", { QStringLiteral("共享\\共享文件") } }),
    CaseName());

TEST(StartProcess, EmptyProgramPathStartsNothing)
{
    EXPECT_FALSE(zavlite::startProcess(QString(), { QStringLiteral("x") }));
}

TEST(StartProcess, MissingProgramIsReported)
{
    QTemporaryDir dir;
    EXPECT_FALSE(zavlite::startProcess(dir.filePath(QStringLiteral("absent")), {}));
}

TEST(CompactLauncher, LivesBesideTheHostExecutable)
{
    // absolutePath() of a file is the folder that holds it, so this compares folders and the next
    // check compares the name.
    EXPECT_EQ(QFileInfo(zavlite::compactLaunchExePath()).absolutePath(),
        QDir(QCoreApplication::applicationDirPath()).absolutePath());
    EXPECT_EQ(
        QFileInfo(zavlite::compactLaunchExePath()).fileName(), QStringLiteral("compactlauncher"));
}

} // namespace
