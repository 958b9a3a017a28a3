#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

// Shows every run as usual and keeps the real time per iteration of each benchmark, so that
// a benchmark can print our path's cost as a ratio against the raw library's.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    RatioReporter()
        : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular)
    { }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_times[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // ours / raw; 0 when either did not run.
    double ratio(const std::string& ours, const std::string& raw) const
    {
        const auto o = m_times.find(ours);
        const auto r = m_times.find(raw);
        if (o == m_times.end() || r == m_times.end() || r->second <= 0)
            return 0;
        return o->second / r->second;
    }

private:
    std::map<std::string, double> m_times;
};
