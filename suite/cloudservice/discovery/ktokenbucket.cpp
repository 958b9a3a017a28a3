#include "ktokenbucket.h"

#include <algorithm>

namespace {
constexpr qint64 milliPerToken = 1000;
}

KTokenBucket::KTokenBucket(int ratePerSecond)
    : m_ratePerSecond(std::max(ratePerSecond, 1))
    , m_milliTokens(m_ratePerSecond * milliPerToken)
{ }

bool KTokenBucket::take(qint64 nowMs)
{
    refill(nowMs);
    if (m_milliTokens < milliPerToken)
        return false;
    m_milliTokens -= milliPerToken;
    return true;
}

void KTokenBucket::refill(qint64 nowMs)
{
    if (!m_started) {
        m_started = true;
        m_lastMs = nowMs;
        return;
    }
    // A second refills the whole bucket; capping the interval keeps the product in range. A
    // clock that went back adds nothing.
    const qint64 elapsedMs = std::clamp<qint64>(nowMs - m_lastMs, 0, 1000);
    m_lastMs = std::max(m_lastMs, nowMs);
    const qint64 capacity = m_ratePerSecond * milliPerToken;
    m_milliTokens = std::min(capacity, m_milliTokens + elapsedMs * m_ratePerSecond);
}
