/*
 * Runs the service from the command line to a clean exit: options first, then the log file, the
 * stop signals and the service, then the event loop until a stop signal quits it. The exit code is
 * 2 for a bad command line and 1 for a failed start.
 */
#include "cloudservice/kcloudservice.h"
#include "cloudservice/kserviceoptions.h"
#include "common/kstopsignals.h"
#include "zavlite/kxloggerlite.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    KServiceOptions options;
    QString error;
    if (!KServiceOptions::parse(app.arguments(), &options, &error)) {
        std::fprintf(stderr, "%s\n%s", qPrintable(error), qPrintable(KServiceOptions::usage()));
        return 2;
    }
    if (options.help) {
        std::fputs(qPrintable(KServiceOptions::usage()), stdout);
        return 0;
    }
    if (!options.logFile.isEmpty() && !KxLoggerLite::setLogFile(options.logFile))
        std::fprintf(stderr, "cannot open the log file %s\n", qPrintable(options.logFile));

    // Created before the service, so a signal during start() waits in the socket pair until exec()
    // reads it.
    KStopSignals stopSignals;
    KCloudService service(options);
    if (!service.start(&error)) {
        KxLoggerLite::writeError(
            L"service.channel", QString(QStringLiteral("not started: ") + error).toStdWString());
        std::fprintf(stderr, "crossaccounttransfer-service: %s\n", qPrintable(error));
        return 1;
    }
    QObject::connect(&stopSignals, &KStopSignals::stopRequested, &app, [&](int signalNumber) {
        KxLoggerLite::writeInfo(L"service.channel",
            QStringLiteral("signal %1, stopping").arg(signalNumber).toStdWString());
        app.quit();
    });
    // Flushed at once because stdout to a pipe is buffered in full.
    std::fprintf(stdout, "%s\n", qPrintable(service.readyLine()));
    std::fflush(stdout);
    const int code = app.exec();
    service.stop();
    return code;
}
