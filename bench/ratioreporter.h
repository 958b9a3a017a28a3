#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

// Shows every run as usual and keeps the time per iteration of each benchmark: the median
// when the runs are repeated (--benchmark_repetitions), which stands up best to a busy machine.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    RatioReporter()
        : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular)
    { }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                m_medians[name] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Iteration)
                m_last[name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    double ratio(const std::string& ours, const std::string& raw) const
    {
        const double o = time(ours);
        const double r = time(raw);
        return r > 0 ? o / r : 0;
    }

private:
    double time(const std::string& name) const
    {
        const auto median = m_medians.find(name);
        if (median != m_medians.end())
            return median->second;
        const auto last = m_last.find(name);
        return last != m_last.end() ? last->second : 0;
    }

    std::map<std::string, double> m_medians;
    std::map<std::string, double> m_last;
};
