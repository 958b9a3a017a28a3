// Real services on "lo": a check refused because the peer was down is asked again, so the
// peer is listed once it is up, without being announced again.
#include "cloudservice/discovery/kdiscoverydatagram.h"
#include "discoveryprobe.h"
#include "support/kserviceprocess.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr int startTimeoutMs = 60000;
constexpr int listedTimeoutMs = 30000;

TEST(RestartedPeer, refusedWhileDownIsAskedAgainAndListedOnceUp)
{
    QTemporaryDir aliceDir;
    QTemporaryDir bobDir;
    KServiceProcess::Options bobOptions;
    bobOptions.dataDir = bobDir.path();
    // Bob announces on a port of his own: alice hears of him only from the one forged
    // datagram below.
    bobOptions.multicastPort = KServiceProcess::uniquePort();
    KServiceProcess bob(bobOptions);
    ASSERT_TRUE(bob.start(startTimeoutMs)) << bob.log().toStdString();
    const QString bobId = bob.deviceId();
    const quint16 bobPort = bob.peerPort();
    bob.stop();

    KServiceProcess::Options aliceOptions;
    aliceOptions.dataDir = aliceDir.path();
    aliceOptions.multicastPort = KServiceProcess::uniquePort();
    KServiceProcess alice(aliceOptions);
    ASSERT_TRUE(alice.start(startTimeoutMs)) << alice.log().toStdString();
    DiscoveryProbe probe;
    QString error;
    const QHostAddress group(QStringLiteral("239.255.77.77"));
    ASSERT_TRUE(probe.open(group, aliceOptions.multicastPort, &error)) << error.toStdString();
    KDiscoveryDatagram datagram;
    datagram.type = KDiscoveryDatagram::Type::Announce;
    datagram.deviceId = bobId;
    datagram.peerPort = bobPort;
    datagram.generation = 1;
    probe.send(datagram.toBytes());
    const QString refused
        = QStringLiteral("device %1 at 127.0.0.1 port %2 not verified").arg(bobId).arg(bobPort);
    ASSERT_TRUE(alice.waitForLog(refused, listedTimeoutMs)) << alice.log().toStdString();

    bobOptions.extraArgs = QStringList { QStringLiteral("--peer-port"), QString::number(bobPort) };
    KServiceProcess bobAgain(bobOptions);
    ASSERT_TRUE(bobAgain.start(startTimeoutMs)) << bobAgain.log().toStdString();
    ASSERT_EQ(bobAgain.deviceId(), bobId);
    EXPECT_TRUE(alice.waitForLog(QStringLiteral("device %1 online at").arg(bobId), listedTimeoutMs))
        << alice.log().toStdString();
}

} // namespace
