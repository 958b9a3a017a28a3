/*
 * Carries a stop signal's number as one byte from the handler's end of the socket pair to the
 * notifier's end, where onReadable emits it. The pair is a process-wide global because a signal
 * handler gets no object pointer, so one instance may be alive at a time.
 */
#include "cloudservice/kstopsignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_pair[2] = { -1, -1 };

extern "C" void onStopSignal(int signalNumber)
{
    const char byte = char(signalNumber);
    // Nothing to do when it fails: a stop is already waiting to be read.
    [[maybe_unused]] const ssize_t written = ::write(g_pair[0], &byte, 1);
}

} // namespace

KStopSignals::KStopSignals(QObject* parent)
    : QObject(parent)
{
    // On failure m_notifier stays null and both signals keep their default action.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pair) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pair[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &KStopSignals::onReadable);
    // Installed last, when the pair and its reader exist.
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

KStopSignals::~KStopSignals()
{
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    if (g_pair[0] >= 0) {
        ::close(g_pair[0]);
        ::close(g_pair[1]);
        g_pair[0] = g_pair[1] = -1;
    }
}

void KStopSignals::onReadable()
{
    char byte = 0;
    if (::read(g_pair[1], &byte, 1) == 1)
        Q_EMIT stopRequested(int(byte));
}
