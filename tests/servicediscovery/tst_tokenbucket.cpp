/*
 * Drives KTokenBucket with made-up clock readings instead of real time, so the results are exact.
 * Each case runs its steps in order on one bucket, and what a step leaves behind carries into the
 * next.
 */
#include "cloudservice/discovery/ktokenbucket.h"
#include "support/casename.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

// A number of attempts made at one and the same instant, and how many of them must succeed.
struct Step
{
    qint64 nowMs;
    int attempts;
    int admitted;
};

struct Case
{
    const char* name;
    int ratePerSecond;
    std::vector<Step> steps;

    friend std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }
};

class TokenBucket : public ::testing::TestWithParam<Case>
{ };

TEST_P(TokenBucket, admitsTheRateAndNoMore)
{
    const Case& c = GetParam();
    KTokenBucket bucket(c.ratePerSecond);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        int admitted = 0;
        for (int attempt = 0; attempt < step.attempts; ++attempt)
            admitted += bucket.take(step.nowMs) ? 1 : 0;
        EXPECT_EQ(admitted, step.admitted) << "step " << i << " at " << step.nowMs << " ms";
    }
}

// At a rate of 3, 200 ms bring 0.6 of a token and admit nothing. By 340 ms it is 1.02, so one
// passes, which works only if the failed attempt kept the fraction.
INSTANTIATE_TEST_SUITE_P(Cases, TokenBucket,
    ::testing::Values(Case { "aBurstUpToTheRate", 100, { { 0, 150, 100 } } },
        Case {
            "refillsInProportionToTime", 100, { { 0, 100, 100 }, { 50, 10, 5 }, { 60, 10, 1 } } },
        Case { "aLongPauseRefillsOnlyToTheRate", 10,
            { { 0, 10, 10 }, { 3'600'000, 50, 10 }, { 3'600'000, 1, 0 } } },
        Case { "aClockGoingBackAddsNothing", 10,
            { { 1000, 10, 10 }, { 500, 5, 0 }, { 1000, 5, 0 }, { 1100, 5, 1 } } },
        Case { "aFractionOfATokenCarriesOver", 3, { { 0, 3, 3 }, { 200, 1, 0 }, { 340, 1, 1 } } },
        Case { "aRateBelowOneCountsAsOne", 0, { { 0, 5, 1 }, { 999, 1, 0 }, { 1000, 1, 1 } } }),
    CaseName());

} // namespace
