#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTest>

#include <gtest/gtest.h>

// Runs the event loop until the condition holds or the time is up, and says which. Qt's
// QTRY_* macros report their failures to QtTest, which GoogleTest never hears of; use these
// instead:
//     ASSERT_TRUE(waitUntil([&] { return spy.size() == 2; })) << "both answers";
template<typename Condition>
bool waitUntil(Condition condition, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(1);
    }
    return true;
}

// The usual forms: fail the test (or, for EXPECT_, mark it failed and go on) with the
// condition's text when it does not come true in time.
#define CAT_TRY_ASSERT(condition, timeoutMs)                                                       \
    ASSERT_TRUE(waitUntil([&] { return bool(condition); }, (timeoutMs)))                           \
        << "did not come true within " << (timeoutMs) << " ms: " #condition
#define CAT_TRY_EXPECT(condition, timeoutMs)                                                       \
    EXPECT_TRUE(waitUntil([&] { return bool(condition); }, (timeoutMs)))                           \
        << "did not come true within " << (timeoutMs) << " ms: " #condition
