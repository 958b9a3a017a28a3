/*
 * Carries a signal's number out of its handler through a pipe that lasts as long as the process.
 * The constructor makes the pipe, then the handlers that write to it, then the notifier that reads
 * it; a later object reuses the pipe.
 */
#include "common/kstopsignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// One pipe per process: the handlers cannot reach an object.
int stopPipe[2] = { -1, -1 };

extern "C" void onStopSignal(int signalNumber)
{
    // write can change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = static_cast<char>(signalNumber);
    [[maybe_unused]] const ssize_t written = write(stopPipe[1], &byte, 1);
    errno = saved;
}

bool installHandler(int signalNumber)
{
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(signalNumber, &action, nullptr) == 0;
}

void restoreDefault(int signalNumber)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
}

} // namespace

KStopSignals::KStopSignals(QObject* parent)
    : QObject(parent)
{
    if (stopPipe[0] < 0 && pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    if (!installHandler(SIGTERM) || !installHandler(SIGINT))
        return;
    m_notifier = new QSocketNotifier(stopPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &KStopSignals::onReadable);
}

KStopSignals::~KStopSignals()
{
    restoreDefault(SIGTERM);
    restoreDefault(SIGINT);
}

void KStopSignals::onReadable()
{
    char byte = 0;
    // One activation can stand for several signals; the non-blocking read fails once the pipe is
    // empty and ends the loop.
    while (read(stopPipe[0], &byte, 1) == 1)
        Q_EMIT stopRequested(static_cast<unsigned char>(byte));
}
