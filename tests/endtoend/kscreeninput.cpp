/*
 * Types, focuses and clicks on one virtual screen by running xdotool afresh for each action. The
 * public methods build the argument lists, and run starts the tool inside the screen's network
 * namespace and turns a hang or a failed exit into false with a reason. A call blocks until its
 * tool has ended, so calls made in sequence act on the screen in that order.
 */
#include "kscreeninput.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

namespace {

// The tool answers at once; one that does not has lost its X server.
constexpr int kToolTimeoutMs = 20000;
// Slow enough for the pages to take each key before the next, as they would a person's.
constexpr int kKeyDelayMs = 120;

} // namespace

KScreenInput::KScreenInput(QString netns, QString display)
    : m_netns(std::move(netns))
    , m_display(std::move(display))
{ }

bool KScreenInput::run(const QStringList& arguments, QString* output, QString* error) const
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // ip netns exec hands its environment on to the program it runs, so setting DISPLAY here
    // reaches xdotool.
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral("ip"),
        QStringList {
            QStringLiteral("netns"), QStringLiteral("exec"), m_netns, QStringLiteral("xdotool") }
            + arguments);
    if (!tool.waitForFinished(kToolTimeoutMs)) {
        tool.kill();
        tool.waitForFinished(5000);
        if (error)
            *error
                = QStringLiteral("xdotool %1 did not finish").arg(arguments.join(QLatin1Char(' ')));
        return false;
    }
    if (output)
        *output = QString::fromUtf8(tool.readAllStandardOutput());
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("xdotool %1 failed: %2")
                         .arg(arguments.join(QLatin1Char(' ')),
                             QString::fromUtf8(tool.readAllStandardError()).trimmed());
        return false;
    }
    return true;
}

bool KScreenInput::press(const QStringList& keys, QString* error) const
{
    // Modifiers still held down are lifted for the typing, so that they do not turn a plain key
    // into a shortcut.
    return run(QStringList { QStringLiteral("key"), QStringLiteral("--clearmodifiers"),
                   QStringLiteral("--delay"), QString::number(kKeyDelayMs) }
            + keys,
        nullptr, error);
}

bool KScreenInput::focusWindow(const QString& title, QString* error) const
{
    QString found;
    // xdotool reads the name as a regular expression; escaping makes a title such as "a (1)" match
    // literally.
    if (!run({ QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                 QRegularExpression::escape(title) },
            &found, error))
        return false;
    const QStringList windows = found.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (windows.isEmpty()) {
        if (error)
            *error = QStringLiteral("no visible window titled %1").arg(title);
        return false;
    }
    // When several windows match, the first id printed wins. windowfocus sets the X focus
    // directly, whereas windowactivate would need a window manager.
    return run({ QStringLiteral("windowfocus"), windows.first() }, nullptr, error);
}

bool KScreenInput::clickAt(const QPoint& point, int clicks, QString* error) const
{
    // With --sync the click waits until the pointer has moved.
    return run({ QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(point.x()),
                   QString::number(point.y()), QStringLiteral("click"), QStringLiteral("--repeat"),
                   QString::number(clicks), QStringLiteral("--delay"), QStringLiteral("80"),
                   QStringLiteral("1") },
        nullptr, error);
}
