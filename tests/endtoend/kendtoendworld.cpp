/*
 * Builds and controls a small network on one machine: a cloud server and two computers, each with
 * a service, a virtual screen and a demo host, all started in the namespaces of m_lan. Setup runs
 * from the network through accounts, configuration and certificates to the cloud and then the
 * computers, because each stage uses paths, addresses or the URL of an earlier one. Starting a
 * process means launching it and waiting for its sign of readiness; a failure returns false with
 * the reason in *error. Single parts can be stopped and started again while the rest keeps
 * running.
 */
#include "kendtoendworld.h"

#include "ktestcertificates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpressionMatch>
#include <QUrl>
#include <QUuid>

namespace {

// Engines start slowly on two cores under load.
constexpr int kStartTimeoutMs = 120000;

// Id128 gives 32 hexadecimal digits without braces or hyphens, so the password needs no quoting in
// a file.
QString randomPassword()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

// Restricts the file to its owner, since passwords are among the things written. When the open
// fails or the write is short, *error gets the path and the system's reason.
bool writeFile(const QString& path, const QByteArray& bytes, QString* error)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return true;
    }
    *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return false;
}

} // namespace

// Has to agree with the data folder that startService passes, which is "service" under the
// computer's folder.
QString KEndToEndWorld::Computer::historyDatabase() const
{
    return QDir(dir).filePath(
        QStringLiteral("service/users/%1/crossaccounttransfer.db").arg(account));
}

QString KEndToEndWorld::Computer::hostDataDir() const
{
    return QDir(dir).filePath(QStringLiteral("host"));
}

// The LAN has three members: index 0 is the cloud, 1 is computer A and 2 is computer B. The
// accounts and names set here are used later to write the accounts file and the command lines.
KEndToEndWorld::KEndToEndWorld(Options options)
    : m_options(std::move(options))
    , m_lan(3, QStringLiteral("cate2e"))
{
    m_computers[0].label = QStringLiteral("A");
    m_computers[0].account = QStringLiteral("alice");
    m_computers[0].accountName = QStringLiteral("Alice");
    m_computers[0].deviceName = m_options.senderDevice;
    m_computers[1].label = QStringLiteral("B");
    m_computers[1].account = QStringLiteral("bob");
    m_computers[1].accountName = QStringLiteral("Bob");
    m_computers[1].deviceName = m_options.receiverDevice;
}

KEndToEndWorld::~KEndToEndWorld()
{
    // Also covers a world whose setUp stopped half way, since tearDown checks for parts that were
    // not created.
    tearDown();
}

bool KEndToEndWorld::setUp(QString* error)
{
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    // Uses the prefix given to m_lan in the constructor; the two must stay equal, or the cleanup
    // would look for other names than the ones m_lan is about to create.
    KNetworkNamespaces::removeLeftovers(QStringLiteral("cate2e"));
    // The order matters: the certificate needs the cloud's LAN address, and the cloud needs the
    // accounts file and the certificate. The first failure ends the chain with its message in
    // *error.
    if (!m_lan.setUp(error) || !writeAccounts(error)
        || !writeFile(QDir(dir()).filePath(QStringLiteral("remote-config.json")),
            m_options.remoteConfig, error)
        || !makeCertificates(error) || !startCloud(error))
        return false;
    // The index is shifted by one because LAN member 0 is the cloud.
    for (int i = 0; i < 2; ++i) {
        if (!startComputer(m_computers[i], i + 1, error))
            return false;
    }
    return true;
}

// Takes things down in reverse: the host before the service and screen it uses, the cloud after
// both computers, and the network last, as the processes run inside it.
void KEndToEndWorld::tearDown()
{
    for (Computer& computer : m_computers) {
        stopHost(computer);
        if (computer.service)
            computer.service->stop();
        if (computer.screen)
            computer.screen->stop();
    }
    m_cloud.stop();
    m_lan.tearDown();
}

void KEndToEndWorld::stopHost(Computer& computer)
{
    // Asks the host to quit, with a limit of 5000 ms, before its process is stopped below, so that
    // it can end in its own way.
    if (computer.control && computer.control->isConnected())
        computer.control->call({ { QStringLiteral("cmd"), QStringLiteral("quit") } }, 5000);
    // Pointers taken from control end here. The host object itself stays, so its output can still
    // be read for a report.
    computer.control.reset();
    if (computer.host)
        computer.host->stop();
}

bool KEndToEndWorld::useLanguage(const QString& language, QString* error)
{
    if (language == m_options.language)
        return true;
    // Stored before the restart, because startHost reads the language from the options.
    m_options.language = language;
    return restartHosts(error);
}

// Restarts the computers in turn and gives up at the first failure, which may leave the second
// host running with its old settings.
bool KEndToEndWorld::restartHosts(QString* error)
{
    for (Computer& computer : m_computers) {
        stopHost(computer);
        if (!startHost(computer, error))
            return false;
    }
    return true;
}

// The new service gets the same data folder and socket path, so it finds its earlier data and the
// host can reach it where it did before.
bool KEndToEndWorld::restartService(Computer& computer, bool discovery, QString* error)
{
    if (computer.service)
        computer.service->stop();
    return startService(computer, discovery, error);
}

void KEndToEndWorld::stopService(Computer& computer, bool asACrash)
{
    if (!computer.service)
        return;
    // kill() stands for a crash, while stop() is the orderly end.
    if (asACrash)
        computer.service->kill();
    else
        computer.service->stop();
}

// With an empty configuration the host goes back to the file shared by both computers. Otherwise
// it gets its own file, which stays in force through restartHosts until the next call of this
// method.
bool KEndToEndWorld::restartHost(Computer& computer, const QByteArray& remoteConfig, QString* error)
{
    stopHost(computer);
    computer.configPath.clear();
    if (!remoteConfig.isEmpty()) {
        computer.configPath = QDir(computer.dir).filePath(QStringLiteral("remote-config.json"));
        if (!writeFile(computer.configPath, remoteConfig, error))
            return false;
    }
    return startHost(computer, error);
}

bool KEndToEndWorld::startCloudAgain(QString* error)
{
    // The services and hosts were given the URL on their command lines, so the cloud has to return
    // on the same port. It is read before startCloud overwrites m_cloudUrl.
    const QString port = QString::number(QUrl(m_cloudUrl).port());
    m_cloud.stop();
    const QString before = m_cloudUrl;
    if (!startCloud(error, port))
        return false;
    // A cloud at another URL would be running but out of reach for the computers, so this counts
    // as a failure.
    if (m_cloudUrl != before) {
        *error = QStringLiteral("the cloud came back at %1, not %2").arg(m_cloudUrl, before);
        return false;
    }
    return true;
}

// Besides the accounts file this makes each computer's folder and sets its dir, which the later
// start methods build their paths from. It therefore has to run before them.
bool KEndToEndWorld::writeAccounts(QString* error)
{
    QJsonArray accounts;
    for (Computer& computer : m_computers) {
        computer.password = randomPassword();
        computer.dir = QDir(dir()).filePath(computer.label);
        QDir().mkpath(computer.dir);
        accounts.append(QJsonObject { { QStringLiteral("id"), computer.account },
            { QStringLiteral("name"), computer.accountName },
            { QStringLiteral("password"), computer.password } });
        // The host gets the path of this file rather than the password, which would be visible
        // among the arguments of its process.
        if (!writeFile(QDir(computer.dir).filePath(QStringLiteral("password")),
                computer.password.toUtf8() + '\n', error))
            return false;
    }
    return writeFile(QDir(dir()).filePath(QStringLiteral("accounts.json")),
        QJsonDocument(accounts).toJson(), error);
}

bool KEndToEndWorld::makeCertificates(QString* error)
{
    const QString folder = QDir(dir()).filePath(QStringLiteral("tls"));
    QDir().mkpath(folder);
    // The computers reach the cloud by its address on the LAN.
    const std::optional<KTestCertificates::Files> files = KTestCertificates::make(
        folder, QStringLiteral("cloud"), { QStringLiteral("IP:") + m_lan.address(0) }, error);
    // KTestCertificates reports through the same error pointer, so nothing is added here.
    if (!files)
        return false;
    m_cloudCa = files->caCert;
    m_cloudCert = files->serverCert;
    m_cloudKey = files->serverKey;
    return true;
}

// Starts the server and waits for its ready line, whose URL becomes the one the computers are
// given. startCloudAgain passes a port of its own to keep that URL.
bool KEndToEndWorld::startCloud(QString* error, const QString& port)
{
    QStringList arguments { QStringLiteral("--listen"), m_lan.address(0), QStringLiteral("--port"),
        port, QStringLiteral("--tls-cert"), m_cloudCert, QStringLiteral("--tls-key"), m_cloudKey,
        QStringLiteral("--data-dir"), QDir(dir()).filePath(QStringLiteral("cloud")),
        QStringLiteral("--accounts-file"), QDir(dir()).filePath(QStringLiteral("accounts.json")) };
    for (const QString& file : qAsConst(m_options.senderFiles))
        arguments << QStringLiteral("--sample") << sender().account + QLatin1Char(':') + file;
    m_cloud.start(m_lan.name(0), QStringLiteral(CAT_CLOUD_BINARY), arguments);
    const QRegularExpressionMatch ready
        = m_cloud.waitForLine(QStringLiteral("^ready url=(\\S+)$"), kStartTimeoutMs);
    if (!ready.hasMatch()) {
        *error = QStringLiteral("the cloud server did not start\n") + m_cloud.output();
        return false;
    }
    m_cloudUrl = ready.captured(1);
    // The services and hosts are handed a CA to check the cloud with, which has a meaning over
    // https alone.
    if (!m_cloudUrl.startsWith(QLatin1String("https://"))) {
        *error = QStringLiteral("the cloud server serves %1, not https").arg(m_cloudUrl);
        return false;
    }
    return true;
}

// The host comes last because it needs the service's socket path and the number of the screen.
bool KEndToEndWorld::startComputer(Computer& computer, int index, QString* error)
{
    computer.netns = m_lan.name(index);
    computer.address = m_lan.address(index);
    return startService(computer, true, error) && startScreen(computer, error)
        && startHost(computer, error);
}

bool KEndToEndWorld::startService(Computer& computer, bool discovery, QString* error)
{
    KServiceProcess::Options service;
    service.discovery = discovery;
    service.dataDir = QDir(computer.dir).filePath(QStringLiteral("service"));
    service.socketPath = QDir(computer.dir).filePath(QStringLiteral("cloud.sock"));
    // The demo host signs in; the service starts with nobody.
    service.userId.clear();
    service.deviceName = computer.deviceName;
    service.multicastPort = 37020;
    service.interfaceName = QString::fromLatin1(KNetworkNamespaces::InterfaceName);
    service.peerAddress = computer.address;
    service.netns = computer.netns;
    // With the cloud the service lists vouched devices only: it registers its key with the
    // cloud at the host's sign-in, over https to the pinned CA.
    service.extraArgs = QStringList { QStringLiteral("--cloud-url"), m_cloudUrl,
        QStringLiteral("--cloud-ca"), m_cloudCa };
    // Replaces the earlier object, so restartService stops the old process first.
    computer.service = std::make_unique<KServiceProcess>(service);
    if (!computer.service->start(kStartTimeoutMs)) {
        *error = QStringLiteral("the service of %1 did not start\n%2")
                     .arg(computer.label, computer.service->log());
        return false;
    }
    return true;
}

// Xvfb picks a free display itself and writes its number to the descriptor named after -displayfd,
// here 1, its standard output. This avoids clashes between the two screens and with displays
// already in use.
bool KEndToEndWorld::startScreen(Computer& computer, QString* error)
{
    computer.screen = std::make_unique<KProgramProcess>(QStringLiteral("screen ") + computer.label);
    computer.screen->start(computer.netns, QStringLiteral("Xvfb"),
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
            QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
            QStringLiteral("tcp") });
    const QRegularExpressionMatch number
        = computer.screen->waitForLine(QStringLiteral("^(\\d+)$"), kStartTimeoutMs);
    if (!number.hasMatch()) {
        *error = QStringLiteral("no virtual screen for %1\n%2")
                     .arg(computer.label, computer.screen->output());
        return false;
    }
    // A line "5" becomes the display name ":5".
    computer.display = QLatin1Char(':') + number.captured(1);
    computer.input = std::make_unique<KScreenInput>(computer.netns, computer.display);
    return true;
}

// Expects the service and the screen to exist and an earlier host to be stopped. It succeeds once
// the host has printed "ready" and its control socket accepts a connection.
bool KEndToEndWorld::startHost(Computer& computer, QString* error)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The test process runs off screen; the host is on its computer's screen.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("DISPLAY"), computer.display);
    const QString control = QDir(computer.dir).filePath(QStringLiteral("control.sock"));
    // Assigning a new process drops the output of the previous one.
    computer.host = std::make_unique<KProgramProcess>(QStringLiteral("host ") + computer.label);
    computer.host->start(computer.netns, QStringLiteral(CAT_DEMO_BINARY),
        { QStringLiteral("--service"), computer.service->socketPath(), QStringLiteral("--cloud"),
            m_cloudUrl, QStringLiteral("--cloud-ca"), m_cloudCa, QStringLiteral("--account"),
            computer.account, QStringLiteral("--password-file"),
            QDir(computer.dir).filePath(QStringLiteral("password")), QStringLiteral("--data-dir"),
            computer.hostDataDir(), QStringLiteral("--config"),
            computer.configPath.isEmpty()
                ? QDir(dir()).filePath(QStringLiteral("remote-config.json"))
                : computer.configPath,
            QStringLiteral("--window-label"), QStringLiteral("Computer ") + computer.label,
            QStringLiteral("--language"), m_options.language, QStringLiteral("--control"), control,
            QStringLiteral("--log"), QDir(computer.dir).filePath(QStringLiteral("host.log")) },
        environment);
    if (!computer.host->waitForLine(QStringLiteral("^ready$"), kStartTimeoutMs).hasMatch()) {
        *error = QStringLiteral("the demo host of %1 did not start\n%2")
                     .arg(computer.label, computer.host->output());
        return false;
    }
    computer.control = std::make_unique<KDemoControl>(control);
    return computer.control->connectToHost(kStartTimeoutMs, error);
}

// Gathers what explains a failure into one text. A service or host that was not created is left
// out, as is a log that cannot be opened, so it also works after a setup that stopped early.
QString KEndToEndWorld::report() const
{
    QString text = m_cloud.output();
    for (const Computer& computer : m_computers) {
        if (computer.service)
            text += QStringLiteral("\n--- service %1\n").arg(computer.label)
                + computer.service->log();
        if (computer.host)
            text += QLatin1Char('\n') + computer.host->output();
        QFile hostLog(QDir(computer.dir).filePath(QStringLiteral("host.log")));
        // Keeps the last 20000 bytes of the host's log, which hold the latest events; logs()
        // returns it whole.
        if (hostLog.open(QIODevice::ReadOnly))
            text += QStringLiteral("\n--- host log %1\n").arg(computer.label)
                + QString::fromUtf8(hostLog.readAll().right(20000));
    }
    return text;
}

// Pairs a label with the complete text of each source, so a caller can search them one by one and
// name the one that matched.
QList<QPair<QString, QString>> KEndToEndWorld::logs() const
{
    QList<QPair<QString, QString>> logs { { QStringLiteral("cloud"), m_cloud.output() } };
    for (const Computer& computer : m_computers) {
        if (computer.service)
            logs.append({ QStringLiteral("service ") + computer.label, computer.service->log() });
        if (computer.host)
            logs.append(
                { QStringLiteral("host output ") + computer.label, computer.host->output() });
        QFile hostLog(QDir(computer.dir).filePath(QStringLiteral("host.log")));
        if (hostLog.open(QIODevice::ReadOnly))
            logs.append({ QStringLiteral("host log ") + computer.label,
                QString::fromUtf8(hostLog.readAll()) });
    }
    return logs;
}

QString KEndToEndWorld::cloudDatabase() const
{
    // Lies in the folder that startCloud passes as --data-dir, so the two paths have to change
    // together.
    return QDir(dir()).filePath(QStringLiteral("cloud/cloud.db"));
}
