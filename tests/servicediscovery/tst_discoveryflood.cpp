// A flood of forged announcements on "lo" through discovery and the soft bus together: what it
// writes to the log stays bounded, with counts of the lines left out.
#include "cloudservice/channel/kchannelserver.h"
#include "cloudservice/discovery/klandiscovery.h"
#include "cloudservice/softbus/ksoftbusservice.h"
#include "discoveryprobe.h"
#include "scriptedlinks.h"
#include "support/logcapture.h"
#include "support/waituntil.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr int timeoutMs = 20000;

QString deviceIdFor(const QByteArray& name)
{
    return QString::fromLatin1(QCryptographicHash::hash(name, QCryptographicHash::Sha256).toHex());
}

QByteArray announcement(const QString& deviceId, quint16 peerPort)
{
    KDiscoveryDatagram datagram;
    datagram.type = KDiscoveryDatagram::Type::Announce;
    datagram.deviceId = deviceId;
    datagram.peerPort = peerPort;
    datagram.generation = 1;
    return datagram.toBytes();
}

int linesOf(const LogCapture& log)
{
    return log.texts(QStringLiteral("service.discovery")).size()
        + log.texts(QStringLiteral("service.softbus")).size();
}

TEST(DiscoveryFlood, writesABoundedNumberOfLinesAndCountsTheOthers)
{
    LogCapture log;
    KLanDiscovery::Options options;
    options.port = static_cast<quint16>(QRandomGenerator::global()->bounded(40000, 60001));
    options.interfaceName = QStringLiteral("lo");
    // Forged devices fall silent and come back while the flood runs, so that every kind of
    // line an outsider causes is written again and again.
    options.announceIntervalMs = 100;
    options.lostAfterMs = 300;
    options.maxDatagramsPerSecond = 1000;
    DiscoveryProbe probe;
    QString error;
    ASSERT_TRUE(probe.open(options.group, options.port, &error)) << error.toStdString();

    QTemporaryDir dataDir;
    KChannelServer channel;
    ScriptedLinks links;
    // Nobody answers at a forged address.
    links.setPolicy([](const ScriptedLinks::Check&, int) { return std::optional<bool>(false); });
    KSoftBusService::Config config;
    config.dataDir = dataDir.path();
    config.deviceId = QString(64, QLatin1Char('a'));
    config.discovery = true;
    config.peerPort = 1;
    config.ip = QStringLiteral("127.0.0.1");
    config.retryFirstMs = 50;
    config.retryMaxMs = 200;
    KSoftBusService softBus(channel, links, config);
    softBus.signIn(QStringLiteral("user-1"), QStringLiteral("User One"));
    KLanDiscovery discovery;
    QObject::connect(
        &discovery, &KLanDiscovery::deviceAnnounced, &softBus, &KSoftBusService::onDeviceAnnounced);
    QObject::connect(
        &discovery, &KLanDiscovery::deviceLost, &softBus, &KSoftBusService::onDeviceLost);
    QObject::connect(
        &softBus, &KSoftBusService::deviceVerified, &discovery, &KLanDiscovery::confirm);
    discovery.setLocal(config.deviceId, 1);
    ASSERT_TRUE(discovery.start(options, &error)) << error.toStdString();
    discovery.setEnabled(true);
    const int before = linesOf(log);

    // Bursts of forged devices from 40 addresses, a turn of the event loop between them.
    constexpr int bursts = 60;
    constexpr int perBurst = 50;
    for (int burst = 0; burst < bursts; ++burst) {
        for (int i = 0; i < perBurst; ++i) {
            const int n = burst * perBurst + i;
            probe.send(announcement(deviceIdFor("forged-" + QByteArray::number(n % 400)), 9),
                QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + n % 40)));
        }
        waitUntil([] { return false; }, 20);
    }
    EXPECT_GT(links.checks().size(), 100) << "the flood reached the checks";
    const auto told = [&](const QString& kind) {
        return (log.texts(QStringLiteral("service.discovery"))
            + log.texts(QStringLiteral("service.softbus")))
            .filter(QStringLiteral("similar lines left out (%1)").arg(kind))
            .size();
    };
    CAT_TRY_ASSERT(told(QStringLiteral("unverified device announced")) >= 1
            && told(QStringLiteral("unknown device not verified")) >= 1
            && told(QStringLiteral("unverified device not heard")) >= 1,
        timeoutMs);
    const int written = linesOf(log) - before;
    // Each kind once per 5 s and its count, over the few seconds the flood lasts, and the
    // drop reports of once a second.
    EXPECT_LE(written, 60)
        << log.texts(QStringLiteral("service.discovery")).join(QLatin1Char('\n')).toStdString()
        << log.texts(QStringLiteral("service.softbus")).join(QLatin1Char('\n')).toStdString();
}

} // namespace
