/*
 * Thins out repeated log lines with one time window per kind, held in a table that admit fills and
 * flush ages. A line outside a window passes and opens the next one, and lines inside it are only
 * counted. Calling flush from time to time reports those counts and drops the kinds that have gone
 * quiet.
 */
#include "klogratelimiter.h"

#include <QStringList>

#include <algorithm>

KLogRateLimiter::KLogRateLimiter(qint64 intervalMs)
    : m_intervalMs(std::max<qint64>(intervalMs, 1))
{ }

bool KLogRateLimiter::admit(const QString& kind, qint64 nowMs, int* leftOutBefore)
{
    if (leftOutBefore)
        *leftOutBefore = 0;
    Window& window = m_windows[kind];
    // With 5000 ms and a window begun at 1000, a line at 5999 is counted and one at 6000 passes.
    if (window.started && nowMs - window.startMs < m_intervalMs) {
        ++window.leftOut;
        return false;
    }
    if (leftOutBefore)
        *leftOutBefore = window.leftOut;
    window = Window { nowMs, 0, true };
    return true;
}

bool KLogRateLimiter::flush(
    qint64 nowMs, const std::function<void(const QString& kind, int leftOut)>& write)
{
    bool busy = false;
    QStringList idle;
    // The table is being walked while write runs, so write must not call admit or flush; idle
    // kinds are removed after the loop for the same reason.
    for (auto it = m_windows.begin(); it != m_windows.end(); ++it) {
        if (nowMs - it->startMs < m_intervalMs) {
            busy = true;
            continue;
        }
        if (it->leftOut == 0) {
            idle.append(it.key());
            continue;
        }
        write(it.key(), it->leftOut);
        // The line that tells the count takes the place of the next one.
        *it = Window { nowMs, 0, true };
        busy = true;
    }
    for (const QString& kind : idle)
        m_windows.remove(kind);
    return busy;
}

int KLogRateLimiter::leftOut(const QString& kind) const
{
    // An unknown kind reads as 0 and adds no entry to the table.
    return m_windows.value(kind).leftOut;
}

QString KLogRateLimiter::leftOutText(const QString& kind, int count)
{
    return QStringLiteral("%1 similar %2 left out (%3)")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("line") : QStringLiteral("lines"), kind);
}
