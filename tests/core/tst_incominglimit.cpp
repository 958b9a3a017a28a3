#include "core/kincomingrequestlimit.h"
#include "support/casename.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr qint64 kLifeMs = 120 * 1000;

// Requests of one device arriving one after another, each followed by what ends it.
struct FloodCase
{
    const char* name;
    int requests;
    qint64 stepMs; // between two requests
    bool endEach; // each request ends (cancelled, answered) before the next
    int admitted;
    friend std::ostream& operator<<(std::ostream& os, const FloodCase& c) { return os << c.name; }
};

class RequestLimit : public ::testing::TestWithParam<FloodCase>
{ };

TEST_P(RequestLimit, OneDeviceGetsAtMostItsOpenCardsAndItsRate)
{
    const FloodCase& c = GetParam();
    KIncomingRequestLimit limit(kLifeMs);
    int admitted = 0;
    for (int i = 0; i < c.requests; ++i) {
        const QString taskId = QString::number(i);
        if (limit.admit(QStringLiteral("A"), taskId, i * c.stepMs)) {
            ++admitted;
            if (c.endEach)
                limit.end(QStringLiteral("A"), taskId);
        }
    }
    EXPECT_EQ(admitted, c.admitted);
    EXPECT_LE(limit.openCount(QStringLiteral("A"), c.requests * c.stepMs),
        KIncomingRequestLimit::MaxOpenPerDevice);
}

INSTANTIATE_TEST_SUITE_P(Floods, RequestLimit,
    ::testing::Values(
        // 200 at once: only the open bound lets any through.
        FloodCase {
            "BurstLeavesOpenCards", 200, 0, false, KIncomingRequestLimit::MaxOpenPerDevice },
        // Each answered at once: the rate is what holds.
        FloodCase {
            "AnsweredBurstKeepsTheRate", 200, 0, true, KIncomingRequestLimit::MaxPerWindow },
        // One every 10 s, each answered: well within both, every one is shown.
        FloodCase { "SlowAnsweredRequestsAllPass", 30, 10 * 1000, true, 30 },
        // One every 10 s, none answered: open cards end with their life (120 s), so 3 per 120 s.
        FloodCase { "UnansweredCardsEndWithTheirLife", 36, 10 * 1000, false, 9 }),
    CaseName());

TEST(RequestLimitDevices, FloodOfOneDeviceLeavesAnotherItsCards)
{
    KIncomingRequestLimit limit(kLifeMs);
    for (int i = 0; i < 200; ++i)
        limit.admit(QStringLiteral("flood"), QString::number(i), 0);
    for (int i = 0; i < KIncomingRequestLimit::MaxOpenPerDevice; ++i)
        EXPECT_TRUE(limit.admit(QStringLiteral("friend"), QString::number(i), 0));
}

TEST(RequestLimitDevices, RepeatOfAnOpenRequestAndTheBubbleClosingIt)
{
    KIncomingRequestLimit limit(kLifeMs);
    for (int i = 0; i < KIncomingRequestLimit::MaxOpenPerDevice; ++i)
        ASSERT_TRUE(limit.admit(QStringLiteral("A"), QString::number(i), 0));
    EXPECT_TRUE(limit.admit(QStringLiteral("A"), QStringLiteral("0"), 1))
        << "a repeat is no new card";
    EXPECT_FALSE(limit.admit(QStringLiteral("A"), QStringLiteral("new"), 1));
    limit.endTask(QStringLiteral("1"));
    EXPECT_TRUE(limit.admit(QStringLiteral("A"), QStringLiteral("new"), 2));
}

TEST(RequestLimitDevices, DevicesRememberedAreBounded)
{
    KIncomingRequestLimit limit(kLifeMs);
    for (int d = 0; d <= KIncomingRequestLimit::MaxDevices; ++d) {
        for (int i = 0; i < KIncomingRequestLimit::MaxOpenPerDevice; ++i)
            limit.admit(QString::number(d), QString::number(i), d);
    }
    EXPECT_EQ(limit.openCount(QStringLiteral("0"), 0), 0) << "the least recently heard goes";
    EXPECT_EQ(limit.openCount(QString::number(KIncomingRequestLimit::MaxDevices), 0),
        KIncomingRequestLimit::MaxOpenPerDevice);
}

} // namespace
