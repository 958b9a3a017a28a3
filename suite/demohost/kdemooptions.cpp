/*
 * Turns the program's arguments into a filled-in KDemoOptions or a reason for refusing them.
 * Options are declared first, then parsed, then checked one by one in a fixed order, and the first
 * failed check ends the work, so the caller gets one reason at a time. Some checks lean on values
 * settled earlier: the CA check reads the cloud URL's scheme, and the default log path is built
 * from the data directory. No file is opened here; paths are only put together.
 */
#include "demohost/kdemooptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

namespace {

// Defaults for files that ship next to the executable. The program's directory is known only once
// an application object exists; without one the current directory stands in, so parse() can also
// run before the application is created.
QString besideProgram(const QString& name)
{
    const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                     : QDir::currentPath();
    return QDir(dir).filePath(name);
}

QString defaultDataDir()
{
    return QDir::home().filePath(QStringLiteral(".local/share/crossaccounttransfer-demo"));
}

// A non-empty valueName is what makes QCommandLineParser expect a value after the option; with an
// empty one it would be a plain switch. Without a defaultValue, value() gives an empty string for
// an option left out, which the checks in parse() rely on.
QCommandLineOption valueOption(const QString& name, const QString& description,
    const QString& valueName, const QString& defaultValue = QString())
{
    return QCommandLineOption(name, description, valueName, defaultValue);
}

} // namespace

bool KDemoOptions::isCloudUrl(const QUrl& url)
{
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty() && url.userInfo().isEmpty()
        && (url.path().isEmpty() || url.path() == QLatin1String("/")) && !url.hasQuery()
        && !url.hasFragment();
}

std::optional<KDemoOptions> KDemoOptions::parse(
    const QStringList& arguments, QString* error, QString* helpText)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A desktop window around the crossaccounttransfer module: signs in to the cloud, lists "
        "the account's files and sends them to nearby computers."));
    // This only registers the option. The parser's parse(), unlike its process(), neither prints
    // the usage nor exits, so the request is looked up further down.
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption service = valueOption(QStringLiteral("service"),
        QStringLiteral("The local service's channel socket (required)."), QStringLiteral("socket"));
    const QCommandLineOption cloud = valueOption(QStringLiteral("cloud"),
        QStringLiteral("The cloud server, http(s)://host:port (required)."), QStringLiteral("url"));
    const QCommandLineOption cloudCa = valueOption(QStringLiteral("cloud-ca"),
        QStringLiteral("PEM file of the CA the https cloud's certificate must chain to; no other "
                       "CA is trusted for it."),
        QStringLiteral("pem"));
    const QCommandLineOption account = valueOption(QStringLiteral("account"),
        QStringLiteral("Sign in at start with this account."), QStringLiteral("id"));
    const QCommandLineOption passwordFile = valueOption(QStringLiteral("password-file"),
        QStringLiteral("With --account: the password is this file's first line."),
        QStringLiteral("path"));
    const QCommandLineOption dataDir = valueOption(QStringLiteral("data-dir"),
        QStringLiteral("The host's settings, downloads and log."), QStringLiteral("dir"),
        defaultDataDir());
    const QCommandLineOption config
        = valueOption(QStringLiteral("config"), QStringLiteral("The remote configuration JSON."),
            QStringLiteral("path"), besideProgram(QStringLiteral("demo-config.json")));
    const QCommandLineOption module
        = valueOption(QStringLiteral("module"), QStringLiteral("The module file."),
            QStringLiteral("path"), besideProgram(QStringLiteral("crossaccounttransfer.so")));
    const QCommandLineOption language = valueOption(QStringLiteral("language"),
        QStringLiteral("en_US or zh_CN."), QStringLiteral("name"), QStringLiteral("en_US"));
    const QCommandLineOption title = valueOption(QStringLiteral("window-label"),
        // Not "--title": the application object takes -title and --title for itself on X11.
        QStringLiteral("Added to the main window's title."), QStringLiteral("text"));
    const QCommandLineOption position = valueOption(QStringLiteral("position"),
        QStringLiteral("left or right: where the main window starts (default: centred)."),
        QStringLiteral("side"));
    const QCommandLineOption control = valueOption(QStringLiteral("control"),
        QStringLiteral("Serve the JSON-lines control socket at this path."),
        QStringLiteral("socket path"));
    const QCommandLineOption log = valueOption(QStringLiteral("log"),
        QStringLiteral("The log file (default <data-dir>/host.log)."), QStringLiteral("path"));
    parser.addOptions({ service, cloud, cloudCa, account, passwordFile, dataDir, config, module,
        language, title, position, control, log });
    // Filled in before anything can fail, so the caller has the usage text for every outcome,
    // success included.
    if (helpText)
        *helpText = parser.helpText();

    // Lets each check below refuse in a single return; a null error pointer is accepted and the
    // reason is then dropped.
    const auto fail = [error](const QString& why) -> std::optional<KDemoOptions> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!parser.parse(arguments))
        return fail(parser.errorText());
    // Help comes back as nullopt with an empty error, which is how the caller tells it from a
    // mistake. An unknown option beside --help is still reported as a mistake, because the parse
    // error is looked at first.
    if (parser.isSet(help))
        return fail(QString());
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument: ") + parser.positionalArguments().first());

    KDemoOptions options;
    options.servicePath = parser.value(service);
    if (options.servicePath.isEmpty())
        return fail(QStringLiteral("--service is required"));
    // StrictMode makes a malformed URL invalid instead of repairing it. A missing --cloud gives an
    // empty, invalid URL and so ends in the same refusal.
    options.cloudUrl = QUrl(parser.value(cloud), QUrl::StrictMode);
    if (!isCloudUrl(options.cloudUrl))
        return fail(QStringLiteral("--cloud needs an http or https URL with a host"));
    options.cloudUrl.setPath(QString());
    options.cloudCaPath = parser.value(cloudCa);
    // Over plain http there is no certificate to check, so a CA given there is refused rather than
    // silently ignored.
    if (!options.cloudCaPath.isEmpty() && options.cloudUrl.scheme() != QLatin1String("https"))
        return fail(QStringLiteral("--cloud-ca needs an https --cloud"));
    options.account = parser.value(account);
    options.passwordFile = parser.value(passwordFile);
    // The reverse is allowed: an account may be given without a password file.
    if (!options.passwordFile.isEmpty() && options.account.isEmpty())
        return fail(QStringLiteral("--password-file needs --account"));
    // Made absolute now, so a later change of the working directory does not move it. Started in
    // /tmp, "--data-dir d" gives /tmp/d, and the default log is then /tmp/d/host.log.
    options.dataDir = QDir(parser.value(dataDir)).absolutePath();
    options.configPath = parser.value(config);
    options.modulePath = parser.value(module);
    options.language = parser.value(language);
    if (options.language != QLatin1String("en_US") && options.language != QLatin1String("zh_CN"))
        return fail(QStringLiteral("--language is en_US or zh_CN"));
    options.title = parser.value(title);
    // An option left out gives an empty side, which passes all three branches and keeps the
    // struct's Centred.
    const QString side = parser.value(position);
    if (side == QLatin1String("left"))
        options.position = Position::Left;
    else if (side == QLatin1String("right"))
        options.position = Position::Right;
    else if (!side.isEmpty())
        return fail(QStringLiteral("--position is left or right"));
    options.controlPath = parser.value(control);
    options.logPath = parser.isSet(log)
        ? parser.value(log)
        : QDir(options.dataDir).filePath(QStringLiteral("host.log"));
    return options;
}
