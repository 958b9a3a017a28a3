/*
 * Drives KLogRateLimiter with made-up times in milliseconds, so no test waits for a clock. admit()
 * decides whether a line may be written, and flush() reports how many of each kind were left out.
 */
#include "common/klogratelimiter.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Told = std::vector<std::pair<QString, int>>;

// Gathers what flush() hands to its callback; an empty result means nothing was due.
Told flushAt(KLogRateLimiter& limiter, qint64 nowMs)
{
    Told told;
    limiter.flush(
        nowMs, [&told](const QString& kind, int count) { told.emplace_back(kind, count); });
    return told;
}

TEST(LogRateLimiter, writesOneLineOfAKindPerIntervalAndCountsTheRest)
{
    KLogRateLimiter limiter(5000);
    const QString kind = QStringLiteral("a");
    EXPECT_TRUE(limiter.admit(kind, 0));
    for (int i = 1; i <= 9; ++i)
        EXPECT_FALSE(limiter.admit(kind, i * 100));
    EXPECT_TRUE(limiter.admit(QStringLiteral("b"), 100)) << "kinds are apart";
    EXPECT_TRUE(flushAt(limiter, 4999).empty()) << "not before the interval is over";
    EXPECT_EQ(flushAt(limiter, 5000), (Told { { kind, 9 } }));
    EXPECT_FALSE(limiter.admit(kind, 5001)) << "the count took the place of the next line";
    int leftOutBefore = -1;
    // The flush at 5000 began a new interval, so the line at 5001 was left out and counted. At
    // 10000 that interval is over, and the count of 1 comes back through leftOutBefore.
    EXPECT_TRUE(limiter.admit(kind, 10000, &leftOutBefore));
    EXPECT_EQ(leftOutBefore, 1) << "told with the next line when no flush came between";
    EXPECT_EQ(limiter.leftOut(kind), 0);
}

TEST(LogRateLimiter, forgetsKindsThatWentQuiet)
{
    KLogRateLimiter limiter(1000);
    EXPECT_TRUE(limiter.admit(QStringLiteral("a"), 0));
    EXPECT_TRUE(flushAt(limiter, 500).empty());
    Told told;
    EXPECT_FALSE(limiter.flush(2000, [&](const QString& k, int n) { told.emplace_back(k, n); }))
        << "nothing left to tell";
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(KLogRateLimiter::leftOutText(QStringLiteral("x"), 3),
        QStringLiteral("3 similar lines left out (x)"));
}

} // namespace
