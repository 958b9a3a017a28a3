/*
 * Runs one end of a fault campaign as its own process, wiring a KChannelCloudSvrProxy to a
 * KFaultHost by the command line. The channel is installed in the application before the host is
 * made, and the host takes up its role before the channel starts. From then on the event loop
 * drives everything, and results leave as lines on stdout.
 */
#include "kfaulthost.h"

#include "zavlite/channel/kchannelcloudsvrproxy.h"
#include "zavlite/kcoreapplication.h"
#include "zavlite/kxloggerlite.h"

#include <QCommandLineParser>
#include <QTimer>

#include <cstdio>

// The host of a fault campaign: its channel to one local cloud service, and the sender's or the
// receiver's side on the module's communicator proxy (kfaulthost.h).
int main(int argc, char** argv)
{
    KCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption socket(
        QStringLiteral("socket"), QStringLiteral("service socket"), QStringLiteral("path"));
    const QCommandLineOption role(
        QStringLiteral("role"), QStringLiteral("sender or receiver"), QStringLiteral("role"));
    const QCommandLineOption target(
        QStringLiteral("target"), QStringLiteral("receiver's device id"), QStringLiteral("id"));
    const QCommandLineOption interval(QStringLiteral("interval-ms"),
        QStringLiteral("pause between messages"), QStringLiteral("ms"), QStringLiteral("20"));
    const QCommandLineOption pad(QStringLiteral("pad-bytes"),
        QStringLiteral("spaces after each message's text"), QStringLiteral("n"),
        QStringLiteral("0"));
    const QCommandLineOption log(
        QStringLiteral("log"), QStringLiteral("log file"), QStringLiteral("file"));
    parser.addOptions({ socket, role, target, interval, pad, log });
    parser.process(app);
    if (parser.isSet(log))
        KxLoggerLite::setLogFile(parser.value(log));

    KChannelCloudSvrProxy channel(parser.value(socket));
    app.setCloudSvrProxy(&channel);
    // Connected before start(), so that the first change is reported too. The flush matters
    // because stdout to a pipe is block buffered.
    QObject::connect(&channel, &KChannelCloudSvrProxy::connectedChanged, [](bool connected) {
        std::fputs(connected ? "connected\n" : "disconnected\n", stdout);
        std::fflush(stdout);
    });
    KFaultHost host;
    const QString roleName = parser.value(role);
    if (roleName == QLatin1String("receiver")) {
        host.runReceiver();
    } else if (roleName == QLatin1String("sender") && parser.isSet(target)) {
        // A value that is not a number becomes 0 in toInt(), which means no pause or no padding.
        host.runSender(
            parser.value(target), parser.value(interval).toInt(), parser.value(pad).toInt());
    } else {
        std::fputs("usage: --socket <path> --role receiver|sender [--target <id>]\n", stderr);
        return 2;
    }
    // Started last, when the receiver's listeners are already registered.
    channel.start();
    return app.exec();
}
