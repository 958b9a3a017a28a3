#pragma once

#include <QtGlobal>

// Admits ratePerSecond events a second on average, in bursts of up to ratePerSecond. Time is
// handed in, so that the caller picks the clock.
class KTokenBucket
{
public:
    explicit KTokenBucket(int ratePerSecond = 1);

    // Takes one token at nowMs (a monotonic clock in milliseconds); false when none is left.
    bool take(qint64 nowMs);

private:
    void refill(qint64 nowMs);

    qint64 m_ratePerSecond;
    // In thousandths of a token, so that a refill of one millisecond is exact.
    qint64 m_milliTokens;
    qint64 m_lastMs = 0;
    bool m_started = false;
};
