/*
 * Turns the command line into a KServiceOptions and supplies the help text and default paths. A
 * table maps each option that takes a value to a setter, which converts the text, checks its range
 * and stores it. parse walks the arguments, handles the flags itself, finds the setter for
 * everything else, and checks the cloud options together once all arguments are read. The first
 * bad argument ends the parse with a message, and the options may by then be partly filled, so
 * they are to be used only after it returned true.
 */
#include "cloudservice/kserviceoptions.h"

#include "cloudservice/cloud/kcloudforwarder.h"
#include "common/ksocketfolder.h"

#include <QDir>
#include <QUrl>

#include <unistd.h>

#include <functional>
#include <map>

namespace {

// Reads into 64 bits and checks the range before narrowing: 4294967297 cast to int directly would
// become 1 and pass. On failure out keeps its old value. Both bounds are allowed values.
bool readNumber(const QString& text, int minimum, int maximum, int* out)
{
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok || value < minimum || value > maximum)
        return false;
    *out = int(value);
    return true;
}

// Parses into a local address first, so a text that is no IP address leaves out unchanged. Host
// names are not looked up.
bool readAddress(const QString& text, QHostAddress* out)
{
    QHostAddress address;
    if (!address.setAddress(text))
        return false;
    *out = address;
    return true;
}

using Setter = std::function<bool(KServiceOptions&, const QString&)>;

// Makes a setter for one int member; the member pointer and the bounds are copied into the lambda,
// which outlives this call in the table.
Setter number(int KServiceOptions::*member, int minimum, int maximum)
{
    return [=](KServiceOptions& options, const QString& value) {
        return readNumber(value, minimum, maximum, &(options.*member));
    };
}

// Goes through an int because readNumber writes one; with at most 65535 let through, the cast to
// quint16 loses nothing. The minimum tells ports that may be 0 for any free one from those that
// must be named.
Setter port(quint16 KServiceOptions::*member, int minimum)
{
    return [=](KServiceOptions& options, const QString& value) {
        int port = 0;
        if (!readNumber(value, minimum, 65535, &port))
            return false;
        options.*member = quint16(port);
        return true;
    };
}

// The value is stored before it is judged, so a refused empty text has already replaced the
// default; parse then fails as a whole. With mayBeEmpty an empty value counts as not set, as for
// --user-id, where it means no sign-in at start.
Setter text(QString KServiceOptions::*member, bool mayBeEmpty = false)
{
    return [=](KServiceOptions& options, const QString& value) {
        options.*member = value;
        return mayBeEmpty || !value.isEmpty();
    };
}

// Built at the first call and never changed afterwards, so iterators into it stay valid. A new
// option that takes a value needs an entry here and a line in usage().
const std::map<QString, Setter>& setters()
{
    static const std::map<QString, Setter> table {
        { QStringLiteral("--socket"), text(&KServiceOptions::socketPath) },
        { QStringLiteral("--data-dir"), text(&KServiceOptions::dataDir) },
        { QStringLiteral("--user-id"), text(&KServiceOptions::userId, true) },
        { QStringLiteral("--user-name"), text(&KServiceOptions::userName, true) },
        { QStringLiteral("--device-name"), text(&KServiceOptions::deviceName) },
        { QStringLiteral("--discovery"),
            [](KServiceOptions& options, const QString& value) {
                if (value != QLatin1String("on") && value != QLatin1String("off"))
                    return false;
                options.discovery = value == QLatin1String("on");
                return true;
            } },
        { QStringLiteral("--multicast-group"),
            [](KServiceOptions& options, const QString& value) {
                return readAddress(value, &options.multicastGroup)
                    && options.multicastGroup.isMulticast();
            } },
        { QStringLiteral("--multicast-port"), port(&KServiceOptions::multicastPort, 1) },
        { QStringLiteral("--interface"), text(&KServiceOptions::interfaceName) },
        { QStringLiteral("--peer-address"),
            [](KServiceOptions& options, const QString& value) {
                // Remembered apart from the address itself, so that an address equal to the
                // default still takes precedence over --interface when the peer port is opened.
                options.peerAddressGiven = true;
                return readAddress(value, &options.peerAddress);
            } },
        { QStringLiteral("--peer-port"), port(&KServiceOptions::peerPort, 0) },
        { QStringLiteral("--log"), text(&KServiceOptions::logFile) },
        // Checked once parsed, so that a bad one is named with what is expected.
        { QStringLiteral("--cloud-url"), text(&KServiceOptions::cloudUrl, true) },
        { QStringLiteral("--cloud-ca"), text(&KServiceOptions::cloudCa) },
        { QStringLiteral("--max-message-bytes"),
            number(&KServiceOptions::maxMessageBytes, 1, 1 << 20) },
        { QStringLiteral("--max-devices"), number(&KServiceOptions::maxDevices, 1, 4096) },
        { QStringLiteral("--max-queued-per-peer"),
            number(&KServiceOptions::maxQueuedPerPeer, 0, 1024) },
        { QStringLiteral("--max-announcements-per-second"),
            number(&KServiceOptions::maxAnnouncementsPerSecond, 1, 10000) },
        { QStringLiteral("--max-peer-connections"),
            number(&KServiceOptions::maxPeerConnections, 1, 4096) },
        { QStringLiteral("--max-peer-connections-per-address"),
            number(&KServiceOptions::maxPeerConnectionsPerAddress, 1, 4096) },
        { QStringLiteral("--max-peer-handshakes-per-second"),
            number(&KServiceOptions::maxPeerHandshakesPerSecond, 1, 10000) },
        { QStringLiteral("--max-peer-messages-per-second"),
            number(&KServiceOptions::maxPeerMessagesPerSecond, 1, 10000) },
        { QStringLiteral("--max-unverified-devices"),
            number(&KServiceOptions::maxUnverifiedDevices, 1, 4096) },
        { QStringLiteral("--max-unverified-devices-per-address"),
            number(&KServiceOptions::maxUnverifiedDevicesPerAddress, 1, 4096) },
    };
    return table;
}

} // namespace

// Accepts both "--name value" and "--name=value". When an option that takes a value is repeated,
// the last one counts.
bool KServiceOptions::parse(const QStringList& arguments, KServiceOptions* options, QString* error)
{
    // Starts at 1 because the first argument is the program's own name.
    for (int i = 1; i < arguments.size(); ++i) {
        QString name = arguments.at(i);
        QString value;
        bool hasValue = false;
        // Parsing goes on after this, so a bad option elsewhere still makes parse fail even when
        // help was asked for.
        if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            options->help = true;
            continue;
        }
        // A flag takes no value; written as --allow-unvouched=on it does not match here and ends
        // up as an unknown option.
        if (name == QLatin1String("--allow-unvouched")) {
            options->allowUnvouched = true;
            continue;
        }
        // Splits at the first equals sign, so a value may contain others: --log=a=b gives the name
        // --log and the value a=b.
        const int equals = name.indexOf(QLatin1Char('='));
        if (name.startsWith(QLatin1String("--")) && equals > 0) {
            value = name.mid(equals + 1);
            name = name.left(equals);
            hasValue = true;
        }
        const auto setter = setters().find(name);
        if (setter == setters().end()) {
            *error = QStringLiteral("unknown option: ") + name;
            return false;
        }
        // hasValue and not the value's emptiness decides: --user-id= has an empty value of its own
        // and must not swallow the next argument.
        if (!hasValue) {
            if (i + 1 >= arguments.size()) {
                *error = QStringLiteral("option needs a value: ") + name;
                return false;
            }
            // Moves the loop past the value too, so it is not read as an option. It is taken as it
            // stands, even if it begins with dashes.
            value = arguments.at(++i);
        }
        if (!setter->second(*options, value)) {
            *error = QStringLiteral("bad value for %1: %2").arg(name, value);
            return false;
        }
    }
    // These checks come after the loop, so the cloud options can be given in any order. An empty
    // URL means no cloud and is fine by itself, but the next check refuses a CA without one.
    if (!options->cloudUrl.isEmpty()
        && !KCloudForwarder::isUsableBase(QUrl(options->cloudUrl, QUrl::StrictMode))) {
        *error = QStringLiteral("--cloud-url takes http://<host>:<port> or https://<host>:<port>, "
                                "not: ")
            + options->cloudUrl;
        return false;
    }
    // A pinned authority for a cloud spoken to in plain HTTP would pin nothing.
    if (!options->cloudCa.isEmpty() && !options->cloudUrl.startsWith(QLatin1String("https://"))) {
        *error = QStringLiteral("--cloud-ca needs an https:// --cloud-url");
        return false;
    }
    return true;
}

// The defaults are written out in the text, except for the two paths filled in at the end, so a
// default changed elsewhere has to be changed here too.
QString KServiceOptions::usage()
{
    return QStringLiteral(
        "usage: crossaccounttransfer-service [options]\n"
        "  --socket <path>          channel socket (default %1)\n"
        "  --data-dir <dir>         identity, settings, offline messages, user folders\n"
        "                           (default %2)\n"
        "  --user-id <id>           sign this user in at start\n"
        "  --user-name <name>       the signed-in user's name\n"
        "  --device-name <name>     this device's name (default: the saved one, else the host "
        "name)\n"
        "  --discovery on|off       initial discovery switch (default: the saved one; off at "
        "first)\n"
        "  --multicast-group <ip>   discovery group (default 239.255.77.77)\n"
        "  --multicast-port <port>  discovery port (default 37020)\n"
        "  --interface <name>       discovery interface (default: the system's choice)\n"
        "  --peer-address <ip>      address peers connect to (default: the --interface's, else\n"
        "                           any IPv4)\n"
        "  --peer-port <port>       TLS port for peers (default 0: any free one)\n"
        "  --log <file>             log file (default stderr)\n"
        "  --cloud-url <url>        the cloud server, http(s)://host:port, the host's cloud calls\n"
        "                           go to (default none: they answer noCloud); this device is\n"
        "                           registered there, and only devices it vouches for are heard\n"
        "  --cloud-ca <pem>         the only CA the cloud's certificate may chain to\n"
        "  --allow-unvouched        without a cloud: take messages of devices nobody vouches for\n"
        "  --max-message-bytes <n>  largest message content (default 65536)\n"
        "  --max-devices <n>        devices kept (default 256)\n"
        "  --max-queued-per-peer <n> offline messages per peer (default 64)\n"
        "  --max-announcements-per-second <n> discovery datagrams handled (default 100)\n"
        "  --max-peer-connections <n> connections other services may open (default 384)\n"
        "  --max-peer-connections-per-address <n> of them from one address (default 8)\n"
        "  --max-peer-handshakes-per-second <n> TLS handshakes begun from one address (default "
        "10)\n"
        "  --max-peer-messages-per-second <n> messages taken from one device (default 16, "
        "bursts of 4 s)\n"
        "  --max-unverified-devices <n> announced devices waiting to be verified (default 64)\n"
        "  --max-unverified-devices-per-address <n> of them from one address (default 4)\n")
        .arg(defaultSocketPath(), defaultDataDir());
}

QString KServiceOptions::defaultSocketPath()
{
    return KSocketFolder::defaultChannelSocket();
}

// Follows the XDG rule that an unset or empty XDG_DATA_HOME means .local/share in the home folder:
// for /home/user this gives /home/user/.local/share/crossaccounttransfer/service. The folder is
// only named here; KCloudService::start() makes it.
QString KServiceOptions::defaultDataDir()
{
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    const QString base
        = data.isEmpty() ? QDir::home().filePath(QStringLiteral(".local/share")) : data;
    return QDir(base).filePath(QStringLiteral("crossaccounttransfer/service"));
}
