#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

// Shows every run as usual and keeps the time per iteration of each benchmark: the median
// when the runs are repeated (--benchmark_repetitions), which stands up best to a busy machine,
// and the time of every repetition, so that the spread of a ratio can be shown.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // The ratio of one pair of benchmarks over the repetitions: repetition i of one side
    // against repetition i of the other.
    struct Spread
    {
        double min = 0;
        double median = 0;
        double max = 0;
        int repetitions = 0;
    };

    RatioReporter()
        : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular)
    { }

    // The arguments with what a fair comparison needs added unless the caller gave them:
    // repetitions, run in random order across the benchmarks, so that a slow phase of the
    // machine falls on both sides alike. The result ends with a null entry; pass its size
    // less one as argc.
    static std::vector<char*> withFairRunDefaults(int argc, char** argv, int repetitions = 9)
    {
        static std::string repetitionsFlag;
        static char interleaving[] = "--benchmark_enable_random_interleaving=true";
        repetitionsFlag = "--benchmark_repetitions=" + std::to_string(repetitions);
        std::vector<char*> args(argv, argv + argc);
        if (!hasFlag(argc, argv, "--benchmark_enable_random_interleaving"))
            args.push_back(interleaving);
        if (!hasFlag(argc, argv, "--benchmark_repetitions"))
            args.push_back(&repetitionsFlag[0]);
        args.push_back(nullptr);
        return args;
    }

    // Hands Google Benchmark the arguments with the fair-run defaults; false when one of them
    // is unknown (it has been reported).
    static bool initializeFairRun(int argc, char** argv, int repetitions = 9)
    {
        static std::vector<char*> args;
        args = withFairRunDefaults(argc, argv, repetitions);
        int count = static_cast<int>(args.size()) - 1;
        benchmark::Initialize(&count, args.data());
        return !benchmark::ReportUnrecognizedArguments(count, args.data());
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                m_medians[name] = run.GetAdjustedRealTime();
            } else if (run.run_type == Run::RT_Iteration) {
                m_last[name] = run.GetAdjustedRealTime();
                m_repetitions[name][run.repetition_index] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Ours over raw from the median times (the last run's when not repeated); 0 when either
    // side did not run.
    double ratio(const std::string& ours, const std::string& raw) const
    {
        const double o = time(ours);
        const double r = time(raw);
        return r > 0 ? o / r : 0;
    }

    Spread spread(const std::string& ours, const std::string& raw) const
    {
        std::vector<double> ratios;
        const auto o = m_repetitions.find(ours);
        const auto r = m_repetitions.find(raw);
        if (o != m_repetitions.end() && r != m_repetitions.end()) {
            for (const auto& [index, oursTime] : o->second) {
                const auto rawTime = r->second.find(index);
                if (rawTime != r->second.end() && rawTime->second > 0)
                    ratios.push_back(oursTime / rawTime->second);
            }
        }
        Spread result;
        if (ratios.empty())
            return result;
        std::sort(ratios.begin(), ratios.end());
        const size_t n = ratios.size();
        result.min = ratios.front();
        result.max = ratios.back();
        result.median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
        result.repetitions = static_cast<int>(n);
        return result;
    }

    // One line: the label, the ratio of the median times and the spread of the per-repetition
    // ratios.
    void printRatio(const char* label, const std::string& ours, const std::string& raw) const
    {
        const Spread s = spread(ours, raw);
        std::printf("%s: %.2f (per repetition: min %.2f, median %.2f, max %.2f over %d)\n", label,
            ratio(ours, raw), s.min, s.median, s.max, s.repetitions);
    }

private:
    static bool hasFlag(int argc, char** argv, const char* flag)
    {
        const size_t length = std::strlen(flag);
        for (int i = 1; i < argc; ++i) {
            if (std::strncmp(argv[i], flag, length) == 0)
                return true;
        }
        return false;
    }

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
    std::map<std::string, std::map<int64_t, double>> m_repetitions;
};
