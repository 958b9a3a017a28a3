#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <csignal>

// Waiting in the event loop for the benchmarks whose work happens in other processes, and
// stopping them cleanly: a SIGINT or SIGTERM makes every wait give up, so that each benchmark
// ends with an error and main still stops the services it started.
namespace BenchWait {

inline volatile std::sig_atomic_t& stopFlag()
{
    static volatile std::sig_atomic_t flag = 0;
    return flag;
}

inline bool stopRequested()
{
    return stopFlag() != 0;
}

inline void installStopHandlers()
{
    const auto handler = [](int) {
        stopFlag() = 1;
    };
    std::signal(SIGINT, handler);
    std::signal(SIGTERM, handler);
}

// Runs the event loop until done() holds; false when timeoutMs passes first or a stop was
// asked for. The loop blocks until something happens rather than polling, so that a measured
// wait ends when the awaited event is handled; both sides of every comparison wait here.
template<typename Done>
bool runUntil(Done done, int timeoutMs)
{
    // Wakes a loop that nothing else wakes, so that the deadline and a stop are seen. Made once
    // and never destroyed: destroying it after the application would warn.
    static QTimer* const wake = [] {
        auto* timer = new QTimer;
        timer->start(50);
        return timer;
    }();
    Q_UNUSED(wake)
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired() || stopRequested())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace BenchWait
