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
    const QCommandLineOption moduleOption(QStringLiteral("module"),
        QStringLiteral("The module file to load."), QStringLiteral("path"),
        QDir(QCoreApplication::applicationDirPath())
            .filePath(QStringLiteral("crossaccounttransfer.so")));
    const QCommandLineOption delayOption(QStringLiteral("start-delay-ms"),
        QStringLiteral("Report the configuration service as started only after this delay."),
        QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption logOption(QStringLiteral("log"), QStringLiteral("The host log file."),
        QStringLiteral("path"),
        QDir::temp().filePath(QStringLiteral("crossaccounttransfer-host.log")));
    const QCommandLineOption languageOption(QStringLiteral("language"),
        QStringLiteral("The user-interface language."), QStringLiteral("name"),
        QStringLiteral("en_US"));
    parser.addOptions({ moduleOption, delayOption, logOption, languageOption });
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(EXIT_FAILURE);

    if (!KxLoggerLite::setLogFile(parser.value(logOption)))
        qWarning("cannot open the log file; logging to stderr");
    app.setTranslator(std::make_unique<KTranslator>(parser.value(languageOption)));
    app.setSkinResourceDir(QCoreApplication::applicationDirPath());

    KHostRunner::Options options;
    options.modulePath = parser.value(moduleOption);
    options.configPath = parser.positionalArguments().constFirst();
    options.startDelayMs = parser.value(delayOption).toInt();
    KHostRunner runner(options);
    return runner.run();
}
