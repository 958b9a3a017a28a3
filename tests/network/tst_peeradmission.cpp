#include "kfloodpeer.h"
#include "limitsfixture.h"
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

using PeerCrowd = LanCaseTest<CrowdCase>;

// A's own certificate, from A's address: the device B verified.
TEST_P(PeerCrowd, leavesRoomForAKnownDevice)
{
    const CrowdCase& c = testCase();
    startBoth(c.extraArgsOfB);
    ASSERT_FALSE(HasFatalFailure());
    const KServiceIdentity shared = makeIdentity(QStringLiteral("crowd"));
    std::vector<std::unique_ptr<KFloodPeer>> crowd;
    std::vector<KServiceIdentity> identities;
    for (int i = 0; i < c.links; ++i) {
        identities.push_back(
            c.oneCertificate ? shared : makeIdentity(QStringLiteral("crowd%1").arg(i)));
        crowd.push_back(peerOn(Attacker, identities.back()));
        startToB(*crowd.back());
    }
    EXPECT_TRUE(m_serviceB->waitForLog(c.refusal, StepTimeoutMs))
        << m_serviceB->log().right(4000).toStdString();

    KServiceIdentity identityOfA;
    QString error;
    ASSERT_TRUE(
        identityOfA.loadOrCreate(QDir(m_dir.path()).filePath(QStringLiteral("a/identity")), &error))
        << error.toStdString();
    ASSERT_EQ(identityOfA.deviceId(), m_serviceA->deviceId());
    const auto known = peerOn(ComputerA, identityOfA);
    ASSERT_TRUE(connectToB(*known)) << m_serviceB->log().right(4000).toStdString();
    EXPECT_TRUE(known->sayHello(StepTimeoutMs));
    EXPECT_TRUE(aPingsB());
}

INSTANTIATE_TEST_SUITE_P(Crowds, PeerCrowd,
    ::testing::Combine(::testing::ValuesIn(bothLans),
        ::testing::Values(CrowdCase { "oneCertificate",
                              { QStringLiteral("--max-peer-connections"), QStringLiteral("8") }, 8,
                              true, QStringLiteral("already 2 connections of device") },
            CrowdCase { "oneAddress",
                { QStringLiteral("--max-peer-connections"), QStringLiteral("8") }, 8, false,
                QStringLiteral("the last 2 inbound connections are kept for verified devices") })),
    LanCaseName());

using PeerAdmission = LanTest;

TEST_P(PeerAdmission, aHandshakeFloodIsCutBeforeTlsAndAKnownPeerIsStillAnswered)
{
    constexpr int Handshakes = 200;
    startBoth();
    ASSERT_FALSE(HasFatalFailure());
    const KServiceIdentity flooder = makeIdentity(QStringLiteral("handshakes"));
    std::vector<std::unique_ptr<KFloodPeer>> flood;
    for (int i = 0; i < Handshakes; ++i) {
        flood.push_back(peerOn(Attacker, flooder));
        startToB(*flood.back());
    }
    // While the handshakes are still coming in.
    EXPECT_TRUE(aPingsB());
    EXPECT_TRUE(m_serviceB->waitForLog(
        QStringLiteral("more than 10 handshakes a second from this address"), StepTimeoutMs))
        << m_serviceB->log().right(4000).toStdString();
    EXPECT_TRUE(m_serviceB->isRunning());
}

TEST_P(PeerAdmission, aConnectionOfAnUnverifiedDeviceIsClosedSoonerWhenIdle)
{
    startBoth();
    ASSERT_FALSE(HasFatalFailure());
    const auto stranger = peerOn(Attacker, makeIdentity(QStringLiteral("idle")));
    ASSERT_TRUE(connectToB(*stranger));
    ASSERT_TRUE(stranger->sayHello(StepTimeoutMs));
    // Sooner than the 20 s a verified device's connection may idle.
    EXPECT_TRUE(stranger->waitForClosed(StepTimeoutMs));
    EXPECT_TRUE(m_serviceB->waitForLog(QStringLiteral("closed idle inbound connection from %1:")
                                           .arg(addressOf(Attacker).toString()),
        StepTimeoutMs))
        << m_serviceB->log().right(4000).toStdString();
    EXPECT_TRUE(m_serviceB->log().contains(QStringLiteral("after 10000 ms")));
}

INSTANTIATE_TEST_SUITE_P(Lans, PeerAdmission, ::testing::ValuesIn(bothLans), LanCaseName());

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

using OversizedHello = LanCaseTest<HelloCase>;

TEST_P(OversizedHello, closesTheConnectionWithALogLine)
{
    const HelloCase& c = testCase();
    startBoth();
    ASSERT_FALSE(HasFatalFailure());
    const auto peer = peerOn(Attacker, makeIdentity(QStringLiteral("big")));
    ASSERT_TRUE(connectToB(*peer));
    if (c.secondPadding >= 0) {
        ASSERT_TRUE(peer->sayHello(StepTimeoutMs, c.firstPadding));
        peer->send(KFloodPeer::hello(peer->deviceId(), c.secondPadding));
    } else {
        peer->send(KFloodPeer::hello(peer->deviceId(), c.firstPadding));
    }
    EXPECT_TRUE(peer->waitForClosed(StepTimeoutMs));
    EXPECT_TRUE(m_serviceB->waitForLog(c.logged, StepTimeoutMs))
        << m_serviceB->log().right(4000).toStdString();
    EXPECT_TRUE(aPingsB());
}

INSTANTIATE_TEST_SUITE_P(Hellos, OversizedHello,
    ::testing::Combine(::testing::ValuesIn(bothLans),
        ::testing::Values(HelloCase { "first", 440 * 1024, -1,
                              QStringLiteral("exceeds the limit of 16384 bytes") },
            HelloCase {
                "later", 0, 20 * 1024, QStringLiteral("exceeds the limit of 16384 bytes") })),
    LanCaseName());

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
