#pragma once

#include "storage/transferrecord.h"

#include <QQueue>

// History rows that could not be written yet (the disk was full, the file was busy), oldest
// first, with the back-off of their next attempt. At most maxRows are held: when one more
// comes, the oldest is dropped, so that a disk that stays full costs bounded memory.
class KPendingRecords
{
public:
    static constexpr int maxRows = 256;
    static constexpr int firstRetryMs = 1000;
    static constexpr int maxRetryMs = 60000;

    // Returns false when the oldest row was dropped to make room.
    bool append(const CrossAccountTransFile::TransferRecord& record);
    bool isEmpty() const { return m_rows.isEmpty(); }
    int size() const { return m_rows.size(); }
    const CrossAccountTransFile::TransferRecord& first() const { return m_rows.head(); }
    void removeFirst() { m_rows.dequeue(); }
    // Rows dropped since the last time the queue was written out.
    int dropped() const { return m_dropped; }

    // The wait before the next attempt: firstRetryMs, then doubled each time up to maxRetryMs.
    int nextRetryMs();
    // After every held row was written.
    void resetBackOff();

private:
    QQueue<CrossAccountTransFile::TransferRecord> m_rows;
    int m_nextRetryMs = firstRetryMs;
    int m_dropped = 0;
};
