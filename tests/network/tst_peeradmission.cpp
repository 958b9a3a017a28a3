#include "kfloodpeer.h"
#include "limitsfixture.h"
#include "support/casename.h"
#include "support/waituntil.h"

#include <QDir>
#include <QTcpSocket>

#include <memory>
#include <vector>

namespace {

struct CrowdCase
{
    const char* name;
    QStringList extraArgsOfB;
    int links;
    // One certificate for every link, or one each.
    bool oneCertificate;
    QString refusal;
};

void PrintTo(const CrowdCase& c, std::ostream* out)
{
    *out << c.name;
}

class PeerCrowd : public LimitsFixture, public ::testing::WithParamInterface<CrowdCase>
{ };

// A's own certificate, from A's address: the device B verified.
TEST_P(PeerCrowd, leavesRoomForAKnownDevice)
{
    const CrowdCase& c = GetParam();
    startBoth(c.extraArgsOfB);
    ASSERT_FALSE(HasFatalFailure());
    const KServiceIdentity shared = makeIdentity(QStringLiteral("crowd"));
    std::vector<std::unique_ptr<KFloodPeer>> crowd;
    std::vector<KServiceIdentity> identities;
    for (int i = 0; i < c.links; ++i) {
        identities.push_back(
            c.oneCertificate ? shared : makeIdentity(QStringLiteral("crowd%1").arg(i)));
        crowd.push_back(std::make_unique<KFloodPeer>(
            identities.back(), QHostAddress(QStringLiteral("127.0.0.2"))));
        crowd.back()->start(m_serviceB->peerPort());
    }
    EXPECT_TRUE(m_serviceB->waitForLog(c.refusal, StepTimeoutMs))
        << m_serviceB->log().right(4000).toStdString();

    KServiceIdentity identityOfA;
    QString error;
    ASSERT_TRUE(
        identityOfA.loadOrCreate(QDir(m_dir.path()).filePath(QStringLiteral("a/identity")), &error))
        << error.toStdString();
    ASSERT_EQ(identityOfA.deviceId(), m_serviceA->deviceId());
    KFloodPeer known(identityOfA, QHostAddress(QStringLiteral("127.0.0.1")));
    ASSERT_TRUE(known.connectTo(m_serviceB->peerPort(), StepTimeoutMs))
        << m_serviceB->log().right(4000).toStdString();
    EXPECT_TRUE(known.sayHello(StepTimeoutMs));
    EXPECT_TRUE(aPingsB());
}

INSTANTIATE_TEST_SUITE_P(Crowds, PeerCrowd,
    ::testing::Values(CrowdCase { "oneCertificate",
                          { QStringLiteral("--max-peer-connections"), QStringLiteral("8") }, 8,
                          true, QStringLiteral("already 2 connections of device") },
        CrowdCase { "oneAddress", { QStringLiteral("--max-peer-connections"), QStringLiteral("8") },
            8, false,
            QStringLiteral("the last 2 inbound connections are kept for verified devices") }),
    CaseName());

using PeerAdmission = LimitsFixture;

TEST_F(PeerAdmission, aHandshakeFloodIsCutBeforeTlsAndAKnownPeerIsStillAnswered)
{
    constexpr int Handshakes = 200;
    startBoth();
    ASSERT_FALSE(HasFatalFailure());
    const KServiceIdentity flooder = makeIdentity(QStringLiteral("handshakes"));
    std::vector<std::unique_ptr<KFloodPeer>> flood;
    for (int i = 0; i < Handshakes; ++i) {
        flood.push_back(
            std::make_unique<KFloodPeer>(flooder, QHostAddress(QStringLiteral("127.0.0.3"))));
        flood.back()->start(m_serviceB->peerPort());
    }
    // While the handshakes are still coming in.
    EXPECT_TRUE(aPingsB());
    EXPECT_TRUE(m_serviceB->waitForLog(
        QStringLiteral("more than 10 handshakes a second from this address"), StepTimeoutMs))
        << m_serviceB->log().right(4000).toStdString();
    EXPECT_TRUE(m_serviceB->isRunning());
}

TEST_F(PeerAdmission, aConnectionOfAnUnverifiedDeviceIsClosedSoonerWhenIdle)
{
    startBoth();
    ASSERT_FALSE(HasFatalFailure());
    KFloodPeer stranger(
        makeIdentity(QStringLiteral("idle")), QHostAddress(QStringLiteral("127.0.0.5")));
    ASSERT_TRUE(stranger.connectTo(m_serviceB->peerPort(), StepTimeoutMs));
    ASSERT_TRUE(stranger.sayHello(StepTimeoutMs));
    // Well before the 60 s a verified device's connection may idle.
    EXPECT_TRUE(stranger.waitForClosed(StepTimeoutMs));
    EXPECT_TRUE(m_serviceB->waitForLog(
        QStringLiteral("closed idle inbound connection from 127.0.0.5:"), StepTimeoutMs));
    EXPECT_TRUE(m_serviceB->log().contains(QStringLiteral("after 10000 ms")));
}

struct HelloCase
{
    const char* name;
    int firstPadding;
    // A second hello once the first was taken; -1: none.
    int secondPadding;
    QString logged;
};

void PrintTo(const HelloCase& c, std::ostream* out)
{
    *out << c.name;
}

class OversizedHello : public LimitsFixture, public ::testing::WithParamInterface<HelloCase>
{ };

TEST_P(OversizedHello, closesTheConnectionWithALogLine)
{
    const HelloCase& c = GetParam();
    startBoth();
    ASSERT_FALSE(HasFatalFailure());
    KFloodPeer peer(makeIdentity(QStringLiteral("big")), QHostAddress(QStringLiteral("127.0.0.4")));
    ASSERT_TRUE(peer.connectTo(m_serviceB->peerPort(), StepTimeoutMs));
    if (c.secondPadding >= 0) {
        ASSERT_TRUE(peer.sayHello(StepTimeoutMs, c.firstPadding));
        peer.send(KFloodPeer::hello(peer.deviceId(), c.secondPadding));
    } else {
        peer.send(KFloodPeer::hello(peer.deviceId(), c.firstPadding));
    }
    EXPECT_TRUE(peer.waitForClosed(StepTimeoutMs));
    EXPECT_TRUE(m_serviceB->waitForLog(c.logged, StepTimeoutMs))
        << m_serviceB->log().right(4000).toStdString();
    EXPECT_TRUE(aPingsB());
}

INSTANTIATE_TEST_SUITE_P(Hellos, OversizedHello,
    ::testing::Values(
        HelloCase { "first", 440 * 1024, -1, QStringLiteral("exceeds the limit of 16384 bytes") },
        HelloCase { "later", 0, 20 * 1024, QStringLiteral("exceeds the limit of 16384 bytes") }),
    CaseName());

using PeerPort = LimitsFixture;

TEST_F(PeerPort, listensOnlyOnTheDiscoveryInterfaceWhenNoAddressIsGiven)
{
    KServiceProcess::Options options;
    options.dataDir = QDir(m_dir.path()).filePath(QStringLiteral("lo"));
    options.socketPath = QDir(m_dir.path()).filePath(QStringLiteral("lo.sock"));
    options.multicastPort = m_multicastPort;
    options.interfaceName = QStringLiteral("lo");
    options.peerAddress.clear();
    KServiceProcess service(options);
    ASSERT_TRUE(service.start(StartTimeoutMs)) << service.log().toStdString();

    const auto reaches = [&](const QString& address) {
        QTcpSocket socket;
        socket.connectToHost(address, service.peerPort());
        return socket.waitForConnected(StepTimeoutMs);
    };
    EXPECT_TRUE(reaches(QStringLiteral("127.0.0.1")));
    // Another address of this computer, which a listener on every address would take.
    EXPECT_FALSE(reaches(QStringLiteral("127.0.0.2")));
}

} // namespace
