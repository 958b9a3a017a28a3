/*
 * Charges each key against its own token bucket, made on first use, and sweeps refilled buckets
 * out only when the table is full.
 */
#include "cloudservice/peers/kpeerrates.h"

KPeerRates::KPeerRates(qint64 ratePerSecond, qint64 capacity, int maxKeys)
    : m_ratePerSecond(ratePerSecond)
    , m_capacity(capacity)
    , m_maxKeys(maxKeys)
{ }

bool KPeerRates::take(const QString& key, qint64 nowMs, qint64 tokens)
{
    auto found = m_buckets.find(key);
    if (found == m_buckets.end()) {
        if (m_buckets.size() >= m_maxKeys)
            forgetFull(nowMs);
        // Still full after the sweep: the buckets left are short of tokens, and dropping one would
        // hand its key a fresh allowance.
        if (m_buckets.size() >= m_maxKeys)
            return false;
        found = m_buckets.insert(key, KTokenBucket(m_ratePerSecond, m_capacity));
        found->take(nowMs, 0);
    }
    return found->take(nowMs, tokens);
}

void KPeerRates::forgetFull(qint64 nowMs)
{
    for (auto it = m_buckets.begin(); it != m_buckets.end();) {
        if (it->isFull(nowMs))
            it = m_buckets.erase(it);
        else
            ++it;
    }
}
