#include "storage/kpendingrecords.h"

#include <algorithm>

bool KPendingRecords::append(const CrossAccountTransFile::TransferRecord& record)
{
    const bool room = m_rows.size() < maxRows;
    if (!room) {
        m_rows.dequeue();
        ++m_dropped;
    }
    m_rows.enqueue(record);
    return room;
}

int KPendingRecords::nextRetryMs()
{
    const int wait = m_nextRetryMs;
    m_nextRetryMs = std::min(maxRetryMs, m_nextRetryMs * 2);
    return wait;
}

void KPendingRecords::resetBackOff()
{
    m_nextRetryMs = firstRetryMs;
    m_dropped = 0;
}
