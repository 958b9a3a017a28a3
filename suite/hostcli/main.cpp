/*
 * Turns the command line into KHostRunner::Options and hands control to KHostRunner, whose run()
 * result becomes the exit code. The order of setup matters: the platform choice and the web-view
 * preparation come before the application object, while the options come after it because one
 * default is built from the application's directory. The log file, translator and skin directory
 * are set from the parsed values before the runner is built. The configuration file is the single
 * required argument; the options have a default or stay empty.
 */
#include "khostrunner.h"

#include "zavlite/kcoreapplication.h"
#include "zavlite/ktranslator.h"
#include "zavlite/kxloggerlite.h"
#include "zavlite/webview/kxwebviewcontainer.h"

#include <QCommandLineParser>
#include <QDir>

#include <cstdlib>

int main(int argc, char* argv[])
{
    // The command-line host shows no window; without a display it runs off screen.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // The module's panels host web views: the engine is set up before the application exists.
    KxWebViewContainer::prepareEnvironment();
    KxWebViewContainer::registerCustomSchemes({ QStringLiteral("crossaccounttransferimg") });
    KCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("crossaccounttransfer-host"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Loads the crossaccounttransfer module, waits for its remote configuration and prints "
        "what it loaded."));
    parser.addHelpOption();
    parser.addPositionalArgument(
        QStringLiteral("config"), QStringLiteral("The remote configuration, a JSON file."));
    // The default comes from applicationDirPath(), which needs the application object, so this
    // cannot move above app. It does not depend on the working directory: a host in /opt/demo
    // looks for /opt/demo/crossaccounttransfer.so.
    const QCommandLineOption moduleOption(QStringLiteral("module"),
        QStringLiteral("The module file to load."), QStringLiteral("path"),
        QDir(QCoreApplication::applicationDirPath())
            .filePath(QStringLiteral("crossaccounttransfer.so")));
    const QCommandLineOption delayOption(QStringLiteral("start-delay-ms"),
        QStringLiteral("Report the configuration service as started only after this delay."),
        QStringLiteral("ms"), QStringLiteral("0"));
    // Hosts started without --log share this one default path in the temporary directory.
    const QCommandLineOption logOption(QStringLiteral("log"), QStringLiteral("The host log file."),
        QStringLiteral("path"),
        QDir::temp().filePath(QStringLiteral("crossaccounttransfer-host.log")));
    const QCommandLineOption languageOption(QStringLiteral("language"),
        QStringLiteral("The user-interface language."), QStringLiteral("name"),
        QStringLiteral("en_US"));
    // Has no default: without the option, servicePath reaches the runner as an empty string.
    const QCommandLineOption serviceOption(QStringLiteral("service"),
        QStringLiteral("Talk to the local cloud service on this socket and keep running until "
                       "SIGTERM or SIGINT, printing what happens."),
        QStringLiteral("socket path"));
    const QCommandLineOption connectTimeoutOption(QStringLiteral("connect-timeout-ms"),
        QStringLiteral("With --service: how long to wait for the first connection."),
        QStringLiteral("ms"), QStringLiteral("10000"));
    const QCommandLineOption userIdOption(QStringLiteral("user-id"),
        QStringLiteral("With --service: sign in as this user before the module starts."),
        QStringLiteral("id"));
    const QCommandLineOption userNameOption(QStringLiteral("user-name"),
        QStringLiteral("With --user-id: the user's name."), QStringLiteral("name"));
    const QCommandLineOption runForOption(QStringLiteral("run-for-ms"),
        QStringLiteral("With --service: stop after this time (0: only on a signal)."),
        QStringLiteral("ms"), QStringLiteral("0"));
    parser.addOptions({ moduleOption, delayOption, logOption, languageOption, serviceOption,
        connectTimeoutOption, userIdOption, userNameOption, runForOption });
    // Ends the process itself on --help or an unknown option, so the code below sees only a
    // command line that parsed.
    parser.process(app);
    // showHelp() exits and does not return, which is why constFirst() further down can rely on a
    // non-empty list.
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(EXIT_FAILURE);

    // A log file that cannot be opened does not stop the host.
    if (!KxLoggerLite::setLogFile(parser.value(logOption)))
        qWarning("cannot open the log file; logging to stderr");
    app.setTranslator(std::make_unique<KTranslator>(parser.value(languageOption)));
    app.setSkinResourceDir(QCoreApplication::applicationDirPath());

    KHostRunner::Options options;
    options.modulePath = parser.value(moduleOption);
    options.configPath = parser.positionalArguments().constFirst();
    // toInt() gives 0 for text that is not a whole number, so "abc" acts like the default here.
    options.startDelayMs = parser.value(delayOption).toInt();
    options.servicePath = parser.value(serviceOption);
    options.connectTimeoutMs = parser.value(connectTimeoutOption).toInt();
    options.userId = parser.value(userIdOption);
    options.userName = parser.value(userNameOption);
    options.runForMs = parser.value(runForOption).toInt();
    // Declared after app, so the runner is destroyed while the application object still exists.
    KHostRunner runner(options);
    return runner.run();
}
