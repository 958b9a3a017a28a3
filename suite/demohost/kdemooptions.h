#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The demo host's command line.
struct KDemoOptions
{
    enum class Position { Centred, Left, Right };

    QString servicePath;
    QUrl cloudUrl;
    // The only CA the cloud's certificate may chain to (an https cloud only); empty: the
    // system's CAs.
    QString cloudCaPath;
    QString account;
    QString passwordFile;
    QString dataDir;
    QString configPath;
    QString modulePath;
    QString language = QStringLiteral("en_US");
    QString title;
    Position position = Position::Centred;
    QString controlPath;
    QString logPath;

    // Reads the arguments (the program name first). On a bad or missing value: nullopt, with
    // the reason in `error`, and with `helpText` the usage (also for --help, then error is empty).
    static std::optional<KDemoOptions> parse(
        const QStringList& arguments, QString* error, QString* helpText);
    // An http or https URL with a host and nothing past the port.
    static bool isCloudUrl(const QUrl& url);
};
