/*
 * Runs the cloud server as one process: it parses the options, opens the log, starts the server,
 * then sleeps until SIGTERM or SIGINT asks it to stop. The exit code is 2 for bad options, 1 for a
 * failed start and 0 for help or an orderly stop.
 */
#include "cloudserver/kcloudlog.h"
#include "cloudserver/kcloudserver.h"
#include "cloudserver/kcloudserveroptions.h"

#include <csignal>
#include <cstdio>
#include <pthread.h>

int main(int argc, char** argv)
{
    KCloudServerOptions options;
    std::string error;
    if (!KCloudServerOptions::parse(
            std::vector<std::string>(argv, argv + argc), &options, &error)) {
        std::fprintf(stderr, "%s\n%s", error.c_str(), KCloudServerOptions::usage().c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(KCloudServerOptions::usage().c_str(), stdout);
        return 0;
    }
    // A log file that cannot be opened is reported but not fatal.
    if (!options.logFile.empty() && !KCloudLog::setFile(options.logFile))
        std::fprintf(stderr, "cannot open the log file %s\n", options.logFile.c_str());

    // Blocked before any thread starts, so that every thread inherits the mask and the signals
    // reach the sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    KCloudServer server(options);
    if (!server.start(&error)) {
        KCloudLog::warning("not started: " + error);
        std::fprintf(stderr, "crossaccounttransfer-cloud: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stdout, "%s\n", server.readyLine().c_str());
    // Stdout is block buffered when it is a pipe: without the flush, a parent waiting for the
    // ready line would not see it.
    std::fflush(stdout);
    int signalNumber = 0;
    sigwait(&stopSignals, &signalNumber);
    KCloudLog::info("signal " + std::to_string(signalNumber) + ", stopping");
    server.stop();
    return 0;
}
