#pragma once

#include "cloudservice/discovery/ktokenbucket.h"

#include <QHash>
#include <QString>

// One token bucket per key (an address, a device id), in a bounded table. A bucket that has
// filled up again is as good as a new one, so those are forgotten first when the table is full;
// a key that finds the table full of busy buckets is refused, which keeps a flood of new keys
// from growing the table or from resetting its own buckets.
class KPeerRates
{
public:
    KPeerRates(qint64 ratePerSecond, qint64 capacity, int maxKeys);

    // Takes tokens from the key's bucket at nowMs; false when there are not enough.
    bool take(const QString& key, qint64 nowMs, qint64 tokens = 1);
    int size() const { return m_buckets.size(); }

private:
    void forgetFull(qint64 nowMs);

    qint64 m_ratePerSecond;
    qint64 m_capacity;
    int m_maxKeys;
    QHash<QString, KTokenBucket> m_buckets;
};
