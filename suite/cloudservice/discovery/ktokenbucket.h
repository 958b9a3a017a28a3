#pragma once

#include <QtGlobal>

// Admits ratePerSecond tokens a second on average, in bursts of up to capacity (by default one
// second's worth). Time is handed in, so that the caller picks the clock.
class KTokenBucket
{
public:
    explicit KTokenBucket(qint64 ratePerSecond = 1, qint64 capacity = 0);

    // Takes tokens at nowMs (a monotonic clock in milliseconds); false, taking nothing, when
    // fewer are left.
    bool take(qint64 nowMs, qint64 tokens = 1);
    // Full again: as good as a bucket never used, so that a table of them may forget it.
    bool isFull(qint64 nowMs);

private:
    void refill(qint64 nowMs);

    qint64 m_ratePerSecond;
    qint64 m_capacity;
    // In thousandths of a token, so that a refill of one millisecond is exact.
    qint64 m_milliTokens;
    qint64 m_lastMs = 0;
    bool m_started = false;
};
