#include "ktokenbucket.h"

#include <algorithm>

namespace {
constexpr qint64 milliPerToken = 1000;
// Keeps rate and capacity in thousandths within 64 bits.
constexpr qint64 largest = qint64(1) << 40;
} // namespace

KTokenBucket::KTokenBucket(qint64 ratePerSecond, qint64 capacity)
    : m_ratePerSecond(std::clamp<qint64>(ratePerSecond, 1, largest))
    , m_capacity(std::clamp<qint64>(capacity > 0 ? capacity : m_ratePerSecond, 1, largest))
    , m_milliTokens(m_capacity * milliPerToken)
{ }

bool KTokenBucket::take(qint64 nowMs, qint64 tokens)
{
    refill(nowMs);
    const qint64 wanted = std::clamp<qint64>(tokens, 0, largest) * milliPerToken;
    if (m_milliTokens < wanted)
        return false;
    m_milliTokens -= wanted;
    return true;
}

bool KTokenBucket::isFull(qint64 nowMs)
{
    refill(nowMs);
    return m_milliTokens >= m_capacity * milliPerToken;
}

void KTokenBucket::refill(qint64 nowMs)
{
    if (!m_started) {
        m_started = true;
        m_lastMs = nowMs;
        return;
    }
    // Refilling an empty bucket takes capacity / rate seconds; capping the interval there keeps
    // the product in range. A clock that went back adds nothing.
    const qint64 fillMs = std::max<qint64>(1, m_capacity * 1000 / m_ratePerSecond + 1);
    const qint64 elapsedMs = std::clamp<qint64>(nowMs - m_lastMs, 0, fillMs);
    m_lastMs = std::max(m_lastMs, nowMs);
    const qint64 capacity = m_capacity * milliPerToken;
    m_milliTokens = std::min(capacity, m_milliTokens + elapsedMs * m_ratePerSecond);
}
