/*
 * Reads CPU times from /proc and getrusage and finds child processes by their command line. It
 * keeps no state, so the time of a run is the difference between two calls.
 */
#include "kprocesscpu.h"

#include <QDir>
#include <QFile>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// A process that has ended gives an empty array, which seconds turns into 0 and childrenNaming
// skips.
QByteArray readProc(qint64 pid, const char* name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The fields after the command's closing parenthesis, which may itself hold spaces.
QList<QByteArray> statFields(qint64 pid)
{
    const QByteArray stat = readProc(pid, "stat");
    // The offset of 2 skips the parenthesis and the space after it: "12 (a b) S 1" gives "S", "1",
    // so field n is at index n - 3.
    const int end = stat.lastIndexOf(')');
    return end < 0 ? QList<QByteArray>() : stat.mid(end + 2).split(' ');
}

} // namespace

double KProcessCpu::seconds(qint64 pid)
{
    // After the command: state (3), ... utime (14), stime (15); the list starts at field 3.
    const QList<QByteArray> fields = statFields(pid);
    if (fields.size() < 13)
        return 0;
    const double ticks = fields[11].toDouble() + fields[12].toDouble();
    // With 100 ticks per second, 250 ticks are 2.5 s.
    return ticks / double(sysconf(_SC_CLK_TCK));
}

double KProcessCpu::ownSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double KProcessCpu::totalSeconds(const std::vector<qint64>& pids)
{
    // This process is already counted here, so its own pid must not be in pids.
    double total = ownSeconds();
    for (qint64 pid : pids)
        total += seconds(pid);
    return total;
}

std::vector<qint64> KProcessCpu::childrenNaming(const QString& text)
{
    std::vector<qint64> pids;
    const qint64 self = getpid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        const QList<QByteArray> fields = statFields(pid);
        // Field 4, the parent.
        if (fields.size() < 2 || fields[1].toLongLong() != self)
            continue;
        QByteArray commandLine = readProc(pid, "cmdline");
        // Arguments are separated by zero bytes; as spaces, they let text span several arguments.
        commandLine.replace('\0', ' ');
        if (commandLine.contains(text.toLocal8Bit()))
            pids.push_back(pid);
    }
    return pids;
}
