/*
 * Runs outside tools to their end and turns each way of failing into false and a message. Every
 * command goes through run, which finds the program, bounds the wait and checks how it ended;
 * runIn only wraps the command in "ip netns exec" first. The error pointer must not be null, while
 * output may be.
 */
#include "kfaultcommand.h"

#include <QProcess>
#include <QStandardPaths>

namespace {

constexpr int CommandTimeoutMs = 20000;

} // namespace

QString KFaultCommand::find(const QString& tool)
{
    // Given these folders, the search does not use PATH, which may lack the sbin ones for some
    // users.
    return QStandardPaths::findExecutable(tool,
        { QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin"),
            QStringLiteral("/bin") });
}

QString KFaultCommand::firstMissing(const QStringList& tools)
{
    for (const QString& tool : tools) {
        if (find(tool).isEmpty())
            return tool;
    }
    return {};
}

bool KFaultCommand::run(
    const QString& tool, const QStringList& arguments, QString* error, QString* output)
{
    const QString program = find(tool);
    const QString shown = tool + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    if (program.isEmpty()) {
        *error = tool + QStringLiteral(" is not installed");
        return false;
    }
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // Also false when the program could not be started. kill does not wait, so the second wait
    // lets the process end before its QProcess is destroyed.
    if (!process.waitForFinished(CommandTimeoutMs)) {
        process.kill();
        process.waitForFinished(CommandTimeoutMs);
        *error = shown + QStringLiteral(" did not finish");
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput());
    // The exit code means nothing after a crash, so the status is checked as well.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = shown + QStringLiteral(" failed: ")
            + QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        return false;
    }
    return true;
}

bool KFaultCommand::runIn(const QString& netns, const QString& tool, const QStringList& arguments,
    QString* error, QString* output)
{
    // Looked up here so that a missing tool is reported by its own name, not as a failure of ip.
    const QString program = find(tool);
    if (program.isEmpty()) {
        *error = tool + QStringLiteral(" is not installed");
        return false;
    }
    return run(QStringLiteral("ip"),
        QStringList { QStringLiteral("netns"), QStringLiteral("exec"), netns, program } + arguments,
        error, output);
}

bool KFaultCommand::longForm()
{
    return qEnvironmentVariable("KFAULTS_LONG") == QLatin1String("1");
}
