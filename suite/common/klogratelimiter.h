#pragma once

#include <QHash>
#include <QString>
#include <QtGlobal>

#include <functional>

// Keeps a kind of log line that others can cause from flooding the log: one line of a kind per
// interval, the rest counted and told as one line once the interval is over. Time is handed in
// (a monotonic clock in milliseconds), so that the caller picks the clock. The kinds are the
// caller's own fixed names, never outside input, so the table stays as small as the code.
class KLogRateLimiter
{
public:
    explicit KLogRateLimiter(qint64 intervalMs = 5000);

    // True when a line of this kind may be written now; otherwise it is counted as left out.
    // When true, *leftOutBefore is what the interval before left out (to be told first).
    bool admit(const QString& kind, qint64 nowMs, int* leftOutBefore = nullptr);
    // Hands on (kind, count) for every kind whose interval is over with lines left out, and
    // starts its next interval; returns whether any kind still counts or waits.
    bool flush(qint64 nowMs, const std::function<void(const QString& kind, int leftOut)>& write);
    int leftOut(const QString& kind) const;
    // "N similar lines left out (kind)".
    static QString leftOutText(const QString& kind, int count);

private:
    struct Window
    {
        qint64 startMs = 0;
        int leftOut = 0;
        bool started = false;
    };

    qint64 m_intervalMs;
    QHash<QString, Window> m_windows;
};
