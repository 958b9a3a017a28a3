#include "demohost/kdemohost.h"
#include "demohost/kdemooptions.h"
#include "zavlite/kcoreapplication.h"
#include "zavlite/webview/kxwebviewcontainer.h"

#include <QCoreApplication>
#include <QLocale>

#include <cstdio>

int main(int argc, char* argv[])
{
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
    // The module's pages speak the language their engine reports, which the engine takes from
    // the default locale when its profile is made.
    QLocale::setDefault(QLocale(options->language));
    KDemoHost host(std::move(*options));
    return host.run();
}
