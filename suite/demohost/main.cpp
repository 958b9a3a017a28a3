#include "demohost/kdemohost.h"
#include "demohost/kdemooptions.h"
#include "zavlite/kcoreapplication.h"
#include "zavlite/webview/kxwebviewcontainer.h"

#include <QCoreApplication>
#include <QLocale>

#include <cstdio>
#include <cstring>

namespace {

// Without a display the default windowing plug-in aborts the process as the application is
// made, before --help or a bad option could be answered.
bool displayChosen(int argc, char* argv[])
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    // With no display the options are still read, on the offscreen plug-in, and the host stops
    // before it shows anything.
    const bool display = displayChosen(argc, argv);
    if (!display)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The panels host web views: the engine is set up before the application exists.
    KxWebViewContainer::prepareEnvironment();
    KxWebViewContainer::registerCustomSchemes({ QStringLiteral("crossaccounttransferimg") });
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    KCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("crossaccounttransfer-demo"));

    QString error;
    QString help;
    std::optional<KDemoOptions> options
        = KDemoOptions::parse(QCoreApplication::arguments(), &error, &help);
    if (!options) {
        if (error.isEmpty()) {
            std::fputs(qPrintable(help), stdout);
            return 0;
        }
        std::fprintf(stderr, "%s\n\n%s", qPrintable(error), qPrintable(help));
        return 2;
    }
    if (!display) {
        std::fputs("no display: DISPLAY is not set (run it on a desktop, under Xvfb, or with "
                   "QT_QPA_PLATFORM=offscreen)\n",
            stderr);
        return 1;
    }
    // The module's pages speak the language their engine reports, which the engine takes from
    // the default locale when its profile is made.
    QLocale::setDefault(QLocale(options->language));
    KDemoHost host(std::move(*options));
    return host.run();
}
