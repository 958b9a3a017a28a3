/*
 * Gathers repetition times by function name while the benchmarks run and hands each report on to
 * the base class, so printAbsolute has figures only after the run.
 */
#pragma once

#include "ratioreporter.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// The ratios, and the spread of the benchmarks that have none: each repetition's time.
class DiscoveryReporter : public RatioReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // Aggregate rows such as mean and stddev would otherwise count as extra repetitions.
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                m_times[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
        }
        RatioReporter::ReportRuns(runs);
    }

    // The unit is only printed, with no conversion, so it must match the one the benchmark was
    // registered with.
    void printAbsolute(const char* label, const std::string& name, const char* unit,
        const std::string& error) const
    {
        const auto found = m_times.find(name);
        if (found == m_times.end() || found->second.empty()) {
            std::printf("%s: %s\n", label, error.empty() ? "did not run" : error.c_str());
            return;
        }
        std::vector<double> times = found->second;
        std::sort(times.begin(), times.end());
        const size_t n = times.size();
        // An even count averages the middle two: 10, 20, 40, 50 gives 30.
        const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
        std::printf("%s: %.0f %s (per repetition: min %.0f, median %.0f, max %.0f over %zu)\n",
            label, median, unit, times.front(), median, times.back(), n);
    }

private:
    std::map<std::string, std::vector<double>> m_times;
};
