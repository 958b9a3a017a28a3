/*
 * Takes the two hosts' socket paths, the device names and the file from the command line, connects
 * to both hosts, and only then hands them to one walkthrough object that runs the transfer.
 * Progress, connection errors and the final verdict go through a single print function to standard
 * output, while a missing option is reported on standard error. Any failure on the way returns
 * EXIT_FAILURE at once, so the exit code alone tells a calling script whether the transfer
 * completed.
 */
#include "kdemocontrol.h"
#include "kwalkthrough.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <cstdlib>

// Drives two running demo hosts through a whole transfer, as two people would, printing each
// step and leaving screenshots of both computers.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("crossaccounttransfer-walkthrough"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Sends a cloud file from one demo host to another through their control sockets."));
    parser.addHelpOption();
    const QCommandLineOption senderOption(QStringLiteral("sender"),
        QStringLiteral("The sending demo host's control socket."), QStringLiteral("path"));
    const QCommandLineOption receiverOption(QStringLiteral("receiver"),
        QStringLiteral("The receiving demo host's control socket."), QStringLiteral("path"));
    const QCommandLineOption senderDeviceOption(QStringLiteral("sender-device"),
        QStringLiteral("The sending computer's device name."), QStringLiteral("name"));
    const QCommandLineOption receiverDeviceOption(QStringLiteral("receiver-device"),
        QStringLiteral("The receiving computer's device name."), QStringLiteral("name"));
    const QCommandLineOption fileOption(QStringLiteral("file"),
        QStringLiteral("The name of the sender's cloud file to send."), QStringLiteral("name"));
    const QCommandLineOption originalOption(QStringLiteral("original"),
        QStringLiteral("The original of that file, to compare the received copy with."),
        QStringLiteral("path"));
    const QCommandLineOption shotsOption(QStringLiteral("shots"),
        QStringLiteral("Where the screenshots go."), QStringLiteral("folder"));
    // The default of 90000 is a minute and a half. The same value also bounds the connection to
    // each host, not just the steps of the transfer.
    const QCommandLineOption timeoutOption(QStringLiteral("step-timeout-ms"),
        QStringLiteral("How long one step may take."), QStringLiteral("ms"),
        QStringLiteral("90000"));
    parser.addOptions({ senderOption, receiverOption, senderDeviceOption, receiverDeviceOption,
        fileOption, originalOption, shotsOption, timeoutOption });
    parser.process(app);
    // The screenshot folder and the timeout are not in this list: the run works without the one,
    // and the other has a default. The first name missing in this order is the one reported, for
    // example "--sender is required".
    for (const QCommandLineOption* required : { &senderOption, &receiverOption, &senderDeviceOption,
             &receiverDeviceOption, &fileOption, &originalOption }) {
        if (!parser.isSet(*required)) {
            QTextStream(stderr) << "--" << required->names().constFirst() << " is required\n";
            return EXIT_FAILURE;
        }
    }

    QTextStream out(stdout);
    // Qt::endl flushes after each line, so the steps show up as they happen even when the output
    // goes to a pipe.
    const auto print = [&out](const QString& line) {
        out << line << Qt::endl;
    };
    KDemoControl sender(parser.value(senderOption));
    KDemoControl receiver(parser.value(receiverOption));
    const int timeoutMs = parser.value(timeoutOption).toInt();
    // The sender goes first and the first failure ends the run, so with both hosts down only the
    // sender's error is printed.
    for (KDemoControl* control : { &sender, &receiver }) {
        QString error;
        if (!control->connectToHost(timeoutMs, &error)) {
            print(error);
            return EXIT_FAILURE;
        }
    }
    // mkpath makes missing parents and also succeeds when the folder is already there, so a folder
    // can be used again. It comes after the connections, so a run that finds no host leaves no new
    // folder behind.
    if (parser.isSet(shotsOption) && !QDir().mkpath(parser.value(shotsOption))) {
        print(QStringLiteral("cannot make %1").arg(parser.value(shotsOption)));
        return EXIT_FAILURE;
    }

    // The walkthrough receives the addresses of the two local controls; they are declared before
    // it and so outlive it.
    KWalkthrough walk({ QStringLiteral("A"), &sender, parser.value(senderDeviceOption) },
        { QStringLiteral("B"), &receiver, parser.value(receiverDeviceOption) }, print);
    walk.setShotDir(parser.value(shotsOption));
    walk.setStepTimeoutMs(timeoutMs);
    const bool ok = walk.runWholeTransfer(parser.value(fileOption), parser.value(originalOption));
    print(ok ? QStringLiteral("the transfer is complete")
             : QStringLiteral("the transfer did not complete: ") + walk.lastError());
    return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
