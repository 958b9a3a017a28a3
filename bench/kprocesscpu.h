#pragma once

#include <QString>

#include <vector>

// CPU time of the processes a benchmark side runs on, from /proc/<pid>/stat (user and system
// time, in clock ticks) and getrusage for the benchmark process itself.
class KProcessCpu
{
public:
    // Seconds of CPU the process has used; 0 when it cannot be read.
    static double seconds(qint64 pid);
    static double ownSeconds();
    static double totalSeconds(const std::vector<qint64>& pids);
    // This process's children whose command line contains text (a data folder, a socket).
    static std::vector<qint64> childrenNaming(const QString& text);
};
