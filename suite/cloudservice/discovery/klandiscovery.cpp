#include "klandiscovery.h"

#include "zavlite/kxloggerlite.h"

#include <QDateTime>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QStringList>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>

namespace {

using Type = KDiscoveryDatagram::Type;

// Reading stops after this many datagrams, so that a flood cannot keep the service from its other
// work. The socket signals readyRead again in the next turn of the event loop while datagrams are
// left; reading them from anywhere but that signal would leave the socket's notifier switched off.
constexpr int datagramsPerRead = 64;
constexpr int dropReportIntervalMs = 1000;

void log(const QString& text)
{
    KxLoggerLite::writeInfo(L"service.discovery", text.toStdWString());
}

// Turns an IPv4 address in its IPv6-mapped form into the plain one, so that comparing a sender
// with a stored address does not fail over the notation. Other addresses pass unchanged.
QHostAddress plainIPv4(const QHostAddress& address)
{
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(ipv4) : address;
}

} // namespace

KLanDiscovery::KLanDiscovery(QObject* parent)
    : QObject(parent)
    , m_announceTimer(new QTimer(this))
    , m_sweepTimer(new QTimer(this))
    , m_answerTimer(new QTimer(this))
    , m_dropReportTimer(new QTimer(this))
    , m_generation(static_cast<quint64>(std::max<qint64>(QDateTime::currentMSecsSinceEpoch(), 0)))
{
    // Started once and not restarted, so that each heardMs stays comparable with later readings,
    // even when the wall clock is set.
    m_clock.start();
    m_answerTimer->setSingleShot(true);
    m_dropReportTimer->setInterval(dropReportIntervalMs);
    connect(m_announceTimer, &QTimer::timeout, this, [this] { send(Type::Announce); });
    connect(m_answerTimer, &QTimer::timeout, this, [this] { send(Type::Announce); });
    connect(m_sweepTimer, &QTimer::timeout, this, &KLanDiscovery::sweepLost);
    connect(m_dropReportTimer, &QTimer::timeout, this, &KLanDiscovery::reportDrops);
}

// The socket is a child of this object and is deleted after this body has run, so it can still
// send here.
KLanDiscovery::~KLanDiscovery()
{
    if (isLive())
        send(Type::Bye);
}

bool KLanDiscovery::start(const Options& options, QString* error)
{
    // m_socket is set only when opening succeeded, so a start that failed may be tried again with
    // other options.
    if (m_socket) {
        if (error)
            *error = QStringLiteral("discovery is already started");
        return false;
    }
    if (!checkOptions(options, error) || !openSocket(options, error))
        return false;
    // Stored before goLive(), because send() takes the group and port from m_options.
    m_options = options;
    m_bucket = KTokenBucket(options.maxDatagramsPerSecond);
    // The intervals are only set here; goLive() starts the timers. With the default lostAfterMs of
    // 7000 the sweep would come every 1750 ms, which the clamp cuts to 1000.
    m_announceTimer->setInterval(options.announceIntervalMs);
    // A device is lost at most a quarter of lostAfterMs (and never more than a second) late.
    m_sweepTimer->setInterval(std::clamp(options.lostAfterMs / 4, 10, 1000));
    log(QStringLiteral("discovery: listening on %1:%2, interface %3")
            .arg(options.group.toString())
            .arg(options.port)
            .arg(options.interfaceName.isEmpty() ? QStringLiteral("of the system's choice")
                                                 : options.interfaceName));
    // Covers setEnabled(true) having come before start(); the other order goes live from
    // setEnabled().
    if (m_enabled)
        goLive();
    return true;
}

bool KLanDiscovery::checkOptions(const Options& options, QString* error) const
{
    QString problem;
    if (options.group.protocol() != QAbstractSocket::IPv4Protocol || !options.group.isMulticast())
        problem = QStringLiteral("%1 is no IPv4 multicast group").arg(options.group.toString());
    else if (options.port == 0)
        problem = QStringLiteral("the multicast port must not be 0");
    else if (options.announceIntervalMs <= 0 || options.lostAfterMs <= options.announceIntervalMs)
        problem = QStringLiteral("devices must be lost later than they announce themselves");
    else if (options.maxDatagramsPerSecond <= 0 || options.maxDevices <= 0
        || options.maxCandidates <= 0 || options.maxCandidatesPerAddress <= 0)
        problem = QStringLiteral("the limits of datagrams and devices must be positive");
    else if (options.maxAnswerDelayMs < 0 || options.maxAnswerDelayMs > options.lostAfterMs)
        problem = QStringLiteral("an answer must come before its device is lost");
    if (!problem.isEmpty() && error)
        *error = problem;
    return problem.isEmpty();
}

bool KLanDiscovery::openSocket(const Options& options, QString* error)
{
    QNetworkInterface networkInterface;
    if (!options.interfaceName.isEmpty()) {
        networkInterface = QNetworkInterface::interfaceFromName(options.interfaceName);
        if (!networkInterface.isValid()) {
            if (error)
                *error = QStringLiteral("no network interface named %1").arg(options.interfaceName);
            return false;
        }
    }
    auto* socket = new QUdpSocket(this);
    // Several services on one computer share the port, and each hears the others' datagrams.
    const bool bound = socket->bind(QHostAddress::AnyIPv4, options.port,
        QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint);
    // Loopback lets services on the same computer hear each other. It also brings back our own
    // datagrams, which handle() drops by their id.
    socket->setSocketOption(QAbstractSocket::MulticastLoopbackOption, 1);
    // One hop: routers do not pass the datagrams on, so discovery stays within the local network
    // segment.
    socket->setSocketOption(QAbstractSocket::MulticastTtlOption, 1);
    const bool joined = bound
        && (networkInterface.isValid() ? socket->joinMulticastGroup(options.group, networkInterface)
                                       : socket->joinMulticastGroup(options.group));
    if (!joined) {
        if (error)
            *error = QStringLiteral("cannot %1 %2:%3: %4")
                         .arg(bound ? QStringLiteral("join") : QStringLiteral("bind"))
                         .arg(options.group.toString())
                         .arg(options.port)
                         .arg(socket->errorString());
        // Deleted only after errorString() was read for the message. m_socket is still null, so
        // the object remains not started.
        delete socket;
        return false;
    }
    // Sending out of the named interface is what lets "lo" work, which has no multicast route.
    if (networkInterface.isValid())
        socket->setMulticastInterface(networkInterface);
    connect(socket, &QUdpSocket::readyRead, this, &KLanDiscovery::readPending);
    // Set last, since a non-null m_socket is what isLive() and start() take as a working socket.
    m_socket = socket;
    return true;
}

// The order matters: send() reads the members, so "bye" must go out before they change and the
// announcement after. A new port under the same id needs no "bye"; receivers see the announcement
// as a change of a known device.
void KLanDiscovery::setLocal(const QString& deviceId, quint16 peerPort)
{
    if (deviceId == m_deviceId && peerPort == m_peerPort)
        return;
    // Those that knew us under the old id forget it now rather than after lostAfterMs.
    if (deviceId != m_deviceId && isLive())
        send(Type::Bye);
    m_deviceId = deviceId;
    m_peerPort = peerPort;
    if (!m_deviceId.isEmpty() && !KDiscoveryDatagram::isDeviceId(m_deviceId))
        log(QStringLiteral("discovery: not announcing, %1 is no device id").arg(m_deviceId));
    if (isLive())
        send(Type::Announce);
}

void KLanDiscovery::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    if (enabled) {
        m_enabled = true;
        log(QStringLiteral("discovery: switched on"));
        if (m_socket)
            goLive();
        return;
    }
    // "bye" goes out while m_enabled is still true, as isLive() would refuse it afterwards. The
    // socket stays open and joined, so switching on again needs no new start().
    if (isLive())
        send(Type::Bye);
    m_enabled = false;
    m_announceTimer->stop();
    m_sweepTimer->stop();
    m_answerTimer->stop();
    log(QStringLiteral("discovery: switched off"));
    // Comes last, so that whoever handles deviceLost already finds discovery off and its timers
    // stopped.
    dropAllDevices();
}

void KLanDiscovery::bumpGeneration()
{
    // Counts up even while off or not started; the next announcement then carries the new value.
    ++m_generation;
    if (isLive())
        send(Type::Announce);
}

void KLanDiscovery::query()
{
    if (isLive())
        send(Type::Query);
}

bool KLanDiscovery::isLive() const
{
    return m_socket && m_enabled;
}

void KLanDiscovery::goLive()
{
    m_announceTimer->start();
    m_sweepTimer->start();
    // Announcing first lets the others learn of us without waiting for the first interval.
    send(Type::Announce);
    // Brings the others' announcements after their short answer delay instead of at their next
    // interval.
    send(Type::Query);
}

// Callers check isLive() first or run from a timer that stops when discovery is switched off,
// because m_socket is used without a check. Without a valid id and port nothing goes out, not even
// a query, since receivers would refuse such a datagram as malformed.
void KLanDiscovery::send(Type type)
{
    if (!KDiscoveryDatagram::isDeviceId(m_deviceId) || m_peerPort == 0)
        return;
    KDiscoveryDatagram datagram;
    datagram.type = type;
    datagram.deviceId = m_deviceId;
    datagram.peerPort = m_peerPort;
    datagram.generation = m_generation;
    const bool sent
        = m_socket->writeDatagram(datagram.toBytes(), m_options.group, m_options.port) >= 0;
    // Sending repeats every interval: one line when it starts to fail, none while it keeps failing.
    if (!sent && !m_sendFailing)
        log(QStringLiteral("discovery: cannot send to %1:%2: %3")
                .arg(m_options.group.toString())
                .arg(m_options.port)
                .arg(m_socket->errorString()));
    // Cleared by the next success, so a later failure gets its own line.
    m_sendFailing = !sent;
}

void KLanDiscovery::scheduleAnswer()
{
    // A burst of queries is answered once.
    if (m_answerTimer->isActive())
        return;
    // bounded() excludes its upper end, so one is added: a limit of 250 gives 0 to 250 ms, and a
    // limit of 0 gives 0. As a running timer is left alone, a steady stream of queries cannot keep
    // pushing the answer back.
    const quint32 highest = static_cast<quint32>(m_options.maxAnswerDelayMs) + 1;
    m_answerTimer->start(static_cast<int>(QRandomGenerator::global()->bounded(highest)));
}

void KLanDiscovery::readPending()
{
    QByteArray buffer;
    for (int i = 0; i < datagramsPerRead && m_socket->hasPendingDatagrams(); ++i) {
        // One byte more than allowed tells an oversized datagram from one that just fits.
        buffer.resize(KDiscoveryDatagram::maxBytes + 1);
        QHostAddress from;
        const qint64 size = m_socket->readDatagram(buffer.data(), buffer.size(), &from);
        // Checked after reading, so that datagrams arriving while switched off are taken from the
        // socket and discarded. It is checked for every datagram because a slot called from
        // handle() may switch discovery off in the middle of this loop.
        if (size < 0 || !m_enabled)
            continue;
        // The rate is limited before parsing, so that a flood costs no JSON work beyond the limit.
        if (!m_bucket.take(m_clock.elapsed())) {
            countDrop(RateLimit, from);
            continue;
        }
        buffer.truncate(static_cast<int>(size));
        handle(buffer, plainIPv4(from));
    }
}

void KLanDiscovery::handle(const QByteArray& bytes, const QHostAddress& from)
{
    KDiscoveryDatagram datagram;
    switch (KDiscoveryDatagram::read(bytes, datagram)) {
    case KDiscoveryDatagram::ReadResult::Oversized:
        countDrop(Oversized, from);
        return;
    case KDiscoveryDatagram::ReadResult::Malformed:
        countDrop(Malformed, from);
        return;
    case KDiscoveryDatagram::ReadResult::Ok:
        break;
    }
    // Our own datagram, come back by loopback. Before setLocal() the id is empty and matches none,
    // since read() lets only full ids through.
    if (datagram.deviceId == m_deviceId)
        return;
    switch (datagram.type) {
    case Type::Announce:
        handleAnnounce(datagram, from);
        break;
    case Type::Query:
        scheduleAnswer();
        break;
    case Type::Bye:
        handleBye(datagram, from);
        break;
    }
}

void KLanDiscovery::handleAnnounce(const KDiscoveryDatagram& datagram, const QHostAddress& from)
{
    auto known = m_devices.find(datagram.deviceId);
    if (known == m_devices.end() && !admitCandidate(from)) {
        countDrop(CandidateLimit, from);
        return;
    }
    const bool isNew = known == m_devices.end();
    Device& device = isNew ? m_devices[datagram.deviceId] : known.value();
    const qint64 now = m_clock.elapsed();
    device.heardMs = now;
    if (isNew)
        device.sinceMs = now;
    const bool changed = isNew || device.address != from || device.peerPort != datagram.peerPort
        || device.generation != datagram.generation;
    // One not verified yet (say, refused while its verifier was busy) is offered again now and
    // then while it keeps announcing itself.
    const bool again
        = !changed && !device.confirmed && now - device.offeredMs >= m_options.unverifiedRetryMs;
    if (!changed && !again)
        return;
    const bool moved = !isNew && device.address != from;
    device.address = from;
    device.peerPort = datagram.peerPort;
    device.generation = datagram.generation;
    device.offeredMs = now;
    if (again) {
        Q_EMIT deviceAnnounced(datagram.deviceId, from, datagram.peerPort, datagram.generation);
        return;
    }
    // Anyone can announce made-up devices, or a known one from elsewhere, at the rate: only a
    // verified device's own announcements are logged one by one.
    const QString line = QStringLiteral("discovery: device %1 at %2 port %3 gen %4")
                             .arg(datagram.deviceId, from.toString())
                             .arg(datagram.peerPort)
                             .arg(datagram.generation);
    if (device.confirmed && !moved)
        log(line);
    else
        logLimited(device.confirmed ? QStringLiteral("verified device announced from elsewhere")
                                    : QStringLiteral("unverified device announced"),
            line);
    Q_EMIT deviceAnnounced(datagram.deviceId, from, datagram.peerPort, datagram.generation);
}

bool KLanDiscovery::admitCandidate(const QHostAddress& from)
{
    QHash<QString, int> perAddress;
    int total = 0;
    for (const Device& device : qAsConst(m_devices)) {
        if (!device.confirmed) {
            ++perAddress[device.address.toString()];
            ++total;
        }
    }
    const int here = perAddress.value(from.toString());
    if (here >= m_options.maxCandidatesPerAddress)
        return false;
    if (total < m_options.maxCandidates)
        return true;
    // Full: the address holding the most gives up its oldest candidate, as long as it holds
    // more than this one does, so that places go round the addresses rather than to the
    // loudest.
    QString crowded;
    for (auto it = perAddress.cbegin(); it != perAddress.cend(); ++it) {
        if (crowded.isEmpty() || it.value() > perAddress.value(crowded))
            crowded = it.key();
    }
    if (perAddress.value(crowded) <= here)
        return false;
    auto oldest = m_devices.end();
    for (auto it = m_devices.begin(); it != m_devices.end(); ++it) {
        if (!it->confirmed && it->address.toString() == crowded
            && (oldest == m_devices.end() || it->sinceMs < oldest->sinceMs))
            oldest = it;
    }
    if (oldest == m_devices.end())
        return false;
    m_devices.erase(oldest);
    return true;
}

void KLanDiscovery::confirm(const QString& deviceId)
{
    const auto found = m_devices.find(deviceId);
    if (found == m_devices.end() || found->confirmed)
        return;
    const auto confirmed = std::count_if(m_devices.cbegin(), m_devices.cend(),
        [](const Device& device) { return device.confirmed; });
    if (confirmed >= m_options.maxDevices) {
        countDrop(DeviceLimit, found->address);
        return;
    }
    found->confirmed = true;
}

int KLanDiscovery::candidateCount() const
{
    return int(std::count_if(m_devices.cbegin(), m_devices.cend(),
        [](const Device& device) { return !device.confirmed; }));
}

void KLanDiscovery::handleBye(const KDiscoveryDatagram& datagram, const QHostAddress& from)
{
    // Only the address the device announced from may take it away; another computer would
    // otherwise make us forget anyone by naming them.
    const auto known = m_devices.constFind(datagram.deviceId);
    if (known == m_devices.constEnd() || known->address != from)
        return;
    const bool confirmed = known->confirmed;
    m_devices.erase(known);
    const QString line = QStringLiteral("discovery: device %1 said bye").arg(datagram.deviceId);
    if (confirmed)
        log(line);
    else
        logLimited(QStringLiteral("unverified device said bye"), line);
    Q_EMIT deviceLost(datagram.deviceId);
}

void KLanDiscovery::sweepLost()
{
    const qint64 now = m_clock.elapsed();
    QStringList lost;
    QStringList confirmed;
    for (auto it = m_devices.begin(); it != m_devices.end();) {
        if (now - it->heardMs > m_options.lostAfterMs) {
            lost.append(it.key());
            if (it->confirmed)
                confirmed.append(it.key());
            it = m_devices.erase(it);
        } else {
            ++it;
        }
    }
    for (const QString& deviceId : qAsConst(lost)) {
        const QString line = QStringLiteral("discovery: device %1 not heard for %2 ms")
                                 .arg(deviceId)
                                 .arg(m_options.lostAfterMs);
        if (confirmed.contains(deviceId))
            log(line);
        else
            logLimited(QStringLiteral("unverified device not heard"), line);
        Q_EMIT deviceLost(deviceId);
    }
}

void KLanDiscovery::dropAllDevices()
{
    // The ids are copied and the table emptied before the first signal, so that a slot sees no
    // devices left and cannot disturb the loop.
    const QStringList ids = m_devices.keys();
    m_devices.clear();
    for (const QString& deviceId : ids)
        Q_EMIT deviceLost(deviceId);
}

void KLanDiscovery::logLimited(const QString& kind, const QString& text)
{
    int leftOutBefore = 0;
    if (!m_lines.admit(kind, m_clock.elapsed(), &leftOutBefore)) {
        if (!m_dropReportTimer->isActive())
            m_dropReportTimer->start();
        return;
    }
    if (leftOutBefore > 0)
        log(QStringLiteral("discovery: ") + KLogRateLimiter::leftOutText(kind, leftOutBefore));
    log(text);
    if (!m_dropReportTimer->isActive())
        m_dropReportTimer->start();
}

// The timer is not restarted while it runs; otherwise a steady flood would put off the report for
// as long as it lasted.
void KLanDiscovery::countDrop(Drop kind, const QHostAddress& from)
{
    DropTally& tally = m_drops[kind];
    ++tally.count;
    // Drops by rate limit come straight from readPending() with the address as received, so it is
    // made plain here.
    tally.lastFrom = plainIPv4(from);
    if (!m_dropReportTimer->isActive())
        m_dropReportTimer->start();
}

// At most one line a second for each kind of drop, however many datagrams it covers, and the
// counts of lines left out; the timer stops once there is nothing left to tell.
void KLanDiscovery::reportDrops()
{
    bool dropped = false;
    for (int kind = 0; kind < DropKinds; ++kind) {
        DropTally& tally = m_drops[kind];
        if (tally.count == 0)
            continue;
        log(QStringLiteral("discovery: dropped %1 %2 in the last second (%3), the last from %4")
                .arg(tally.count)
                .arg(tally.count == 1 ? QStringLiteral("datagram") : QStringLiteral("datagrams"),
                    dropReason(static_cast<Drop>(kind)), tally.lastFrom.toString()));
        tally = DropTally();
        dropped = true;
    }
    const bool counting = m_lines.flush(m_clock.elapsed(), [](const QString& kind, int leftOut) {
        log(QStringLiteral("discovery: ") + KLogRateLimiter::leftOutText(kind, leftOut));
    });
    dropped = dropped || counting;
    if (!dropped)
        m_dropReportTimer->stop();
}

QString KLanDiscovery::dropReason(Drop kind) const
{
    switch (kind) {
    case RateLimit:
        return QStringLiteral("rate limit");
    case Malformed:
        return QStringLiteral("malformed");
    case Oversized:
        return QStringLiteral("oversized, more than %1 bytes").arg(KDiscoveryDatagram::maxBytes);
    case CandidateLimit:
        return QStringLiteral("unverified devices beyond the limit of %1 per address and %2 in all")
            .arg(m_options.maxCandidatesPerAddress)
            .arg(m_options.maxCandidates);
    case DeviceLimit:
    case DropKinds:
        break;
    }
    return QStringLiteral("verified devices beyond the limit of %1").arg(m_options.maxDevices);
}
