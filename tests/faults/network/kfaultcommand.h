#pragma once

#include <QString>
#include <QStringList>

// The outside tools a fault campaign drives (ip, nft, vde_switch, wirefilter), each run to its
// end with a bounded wait, so that a tool that hangs fails the step instead of the test.
namespace KFaultCommand {

// The tool's full path, or empty when it is not installed.
QString find(const QString& tool);
// Empty when every tool is here, else the first one missing.
QString firstMissing(const QStringList& tools);
// Runs the tool to its end; false with what it said when it failed or did not finish.
bool run(
    const QString& tool, const QStringList& arguments, QString* error, QString* output = nullptr);
// The same inside a network namespace (ip netns exec).
bool runIn(const QString& netns, const QString& tool, const QStringList& arguments, QString* error,
    QString* output = nullptr);
// The long form of the campaigns was asked for (KFAULTS_LONG=1).
bool longForm();

} // namespace KFaultCommand
