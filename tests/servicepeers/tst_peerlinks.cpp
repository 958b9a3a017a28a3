// Which links a peer network keeps: one per device and address, idle ones closed, and slots
// given up by idle links for new ones.
#include "cloudservice/identity/kserviceidentity.h"
#include "cloudservice/peers/kpeernetwork.h"
#include "peersamples.h"
#include "support/casename.h"
#include "support/logcapture.h"
#include "support/waituntil.h"

#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

// Generous: CI has two cores and runs this under AddressSanitizer too.
constexpr int answerMs = 30000;
constexpr int waitMs = 60000;

const QHostAddress loopback(QHostAddress::LocalHost);

// A service's peer network on 127.0.0.1, with the messages it took.
struct PeerNode
{
    KServiceIdentity identity;
    std::unique_ptr<KPeerNetwork> network;
    std::vector<Json::Value> received;
    std::vector<bool> held;

    QString id() const { return identity.deviceId(); }
    quint16 port() const { return network->port(); }
};

class PeerLinksTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_temp.isValid()); }

    std::unique_ptr<PeerNode> makeNode(const QString& name, KPeerNetwork::Limits limits = {})
    {
        auto node = std::make_unique<PeerNode>();
        node->identity = makeIdentity(m_temp.path(), name);
        start(*node, name, limits);
        return node;
    }

    // A new network for the node's identity, on a new port: its service restarted.
    void start(PeerNode& node, const QString& name, KPeerNetwork::Limits limits = {})
    {
        node.network = std::make_unique<KPeerNetwork>(node.identity, limits);
        node.received.clear();
        node.held.clear();
        node.network->setLocalDevice(sampleDevice(node.id(), name));
        PeerNode* self = &node;
        node.network->setMessageHandler([self](const QString&, const QHostAddress&,
                                            const Json::Value&, const Json::Value& msg, bool held) {
            self->received.push_back(msg);
            self->held.push_back(held);
            return 0;
        });
        QString error;
        EXPECT_TRUE(node.network->listen(loopback, 0, &error)) << error.toStdString();
    }

    // from verifies to at the port given (its own by default); the record answered, if any.
    static std::optional<Json::Value> verify(
        PeerNode& from, const PeerNode& to, int timeoutMs = answerMs, quint16 port = 0)
    {
        std::optional<std::pair<bool, Json::Value>> answer;
        from.network->verify(to.id(), loopback, port ? port : to.port(), timeoutMs,
            [&](bool ok, const Json::Value& device) { answer.emplace(ok, device); });
        if (!waitUntil([&] { return answer.has_value(); }, waitMs) || !answer->first)
            return std::nullopt;
        return answer->second;
    }

    static bool ping(PeerNode& from, const PeerNode& to)
    {
        std::optional<bool> answered;
        from.network->ping(to.id(), loopback, to.port(), answerMs, [&](bool ok) { answered = ok; });
        return waitUntil([&] { return answered.has_value(); }, waitMs) && *answered;
    }

    bool logged(const QString& text) const
    {
        return !log.texts(QStringLiteral("service.peers")).filter(text).isEmpty();
    }

    QString peersLog() const
    {
        return log.texts(QStringLiteral("service.peers")).join(QLatin1Char('\n'));
    }

    QTemporaryDir m_temp;
    LogCapture log;
};

QString nameIn(const Json::Value& device)
{
    return QString::fromStdString(device["identify_info"]["device_name"].asString());
}

TEST_F(
    PeerLinksTest, ARestartedPeerIsVerifiedAtItsNewPortAndGetsHeldMessagesWhileSendsToTheOldOneGoOn)
{
    const auto alice = makeNode(QStringLiteral("alice"));
    const auto bob = makeNode(QStringLiteral("bob"));
    const quint16 oldPort = alice->port();
    std::optional<int> first;
    bob->network->sendMessage(alice->id(), loopback, oldPort,
        sampleMsg(bob->id(), alice->id(), QStringLiteral("before")), false, answerMs,
        [&](int ack) { first = ack; });
    CAT_TRY_ASSERT(first.has_value(), waitMs);
    ASSERT_EQ(*first, 0);

    start(*alice, QStringLiteral("Alice"));
    ASSERT_NE(alice->port(), oldPort);
    // Back, she reaches bob again, so that he hears all of her.
    ASSERT_TRUE(ping(*alice, *bob));
    // The sender still has the old port for her and keeps sending there.
    std::vector<int> oldAcks;
    int oldSent = 0;
    const auto sendToOldPort = [&] {
        ++oldSent;
        bob->network->sendMessage(alice->id(), loopback, oldPort,
            sampleMsg(bob->id(), alice->id(), QStringLiteral("lost")), false, answerMs,
            [&](int ack) { oldAcks.push_back(ack); });
    };
    QTimer oldPortSender;
    QObject::connect(&oldPortSender, &QTimer::timeout, sendToOldPort);
    oldPortSender.start(1);

    std::optional<bool> verified;
    bob->network->verify(alice->id(), loopback, alice->port(), answerMs,
        [&](bool ok, const Json::Value&) { verified = ok; });
    sendToOldPort();
    CAT_TRY_ASSERT(verified.has_value(), waitMs);
    EXPECT_TRUE(*verified) << peersLog().toStdString();

    std::vector<int> heldAcks;
    for (int i = 0; i < 3; ++i) {
        bob->network->sendMessage(alice->id(), loopback, alice->port(),
            sampleMsg(bob->id(), alice->id(), QStringLiteral("held %1").arg(i)), true, answerMs,
            [&](int ack) { heldAcks.push_back(ack); });
        sendToOldPort();
    }
    CAT_TRY_ASSERT(heldAcks.size() == 3, waitMs);
    oldPortSender.stop();
    EXPECT_EQ(heldAcks, std::vector<int>({ 0, 0, 0 })) << peersLog().toStdString();
    ASSERT_EQ(alice->received.size(), 3u);
    EXPECT_EQ(alice->held, std::vector<bool>({ true, true, true }));
    EXPECT_EQ(alice->received[0]["body"]["content"].asString(), "held 0");

    // Nothing reaches a port nobody listens on any more, and each send there is answered.
    CAT_TRY_ASSERT(int(oldAcks.size()) == oldSent, waitMs);
    EXPECT_EQ(std::count(oldAcks.begin(), oldAcks.end(), -1), oldSent);
    EXPECT_LE(bob->network->outboundCount(alice->id()), 2);
}

TEST_F(PeerLinksTest, ALinkARequestStillWaitsOnIsNotClosedAsIdle)
{
    KPeerNetwork::Limits quick;
    quick.idleTimeoutMs = 100;
    const auto alice = makeNode(QStringLiteral("alice"));
    const auto bob = makeNode(QStringLiteral("bob"), quick);
    // Alice never reached bob, so she keeps her record from him: his verify waits for its time,
    // far past his idle time, and then answers with her minimal hello.
    const std::optional<Json::Value> device = verify(*bob, *alice, 1500);
    ASSERT_TRUE(device) << peersLog().toStdString();
    EXPECT_EQ(nameIn(*device), QString());
    // Once nothing waits, the link goes.
    CAT_TRY_EXPECT(bob->network->outboundCount() == 0, waitMs);
    EXPECT_TRUE(logged(QStringLiteral("closed idle connection to device ") + alice->id()));
}

struct IdleCase
{
    const char* name;
    // Bob's idle time for his link; alice's for bob's link to her, once she verified him.
    int outboundIdleMs;
    int inboundIdleMs;
    // The side that closes: "closed idle <this>".
    const char* closer;
};

void PrintTo(const IdleCase& c, std::ostream* out)
{
    *out << c.name;
}

class PeerIdleTest : public PeerLinksTest, public ::testing::WithParamInterface<IdleCase>
{ };

TEST_P(PeerIdleTest, AnUnusedLinkIsClosedAndTheNextRequestMakesANewOne)
{
    KPeerNetwork::Limits limits;
    limits.idleTimeoutMs = GetParam().outboundIdleMs;
    limits.inboundIdleTimeoutMs = GetParam().inboundIdleMs;
    const auto alice = makeNode(QStringLiteral("alice"), limits);
    const auto bob = makeNode(QStringLiteral("bob"), limits);
    // Each reached the other: both links are of verified devices.
    ASSERT_TRUE(ping(*bob, *alice));
    ASSERT_TRUE(verify(*alice, *bob));

    CAT_TRY_ASSERT(bob->network->outboundCount() == 0 && alice->network->inboundCount() == 0
            && alice->network->outboundCount() == 0 && bob->network->inboundCount() == 0,
        waitMs);
    EXPECT_TRUE(logged(QStringLiteral("closed idle ") + QLatin1String(GetParam().closer)))
        << peersLog().toStdString();
    // The other side never timed its link out: it heard of the close.
    const QString other = QLatin1String(GetParam().closer).startsWith(QLatin1String("inbound"))
        ? QStringLiteral("closed idle connection to device")
        : QStringLiteral("closed idle inbound connection");
    EXPECT_FALSE(logged(other)) << peersLog().toStdString();
    EXPECT_TRUE(ping(*bob, *alice));
}

const IdleCase idleCases[] = {
    // The usual order: the side that knows what it waits for goes first.
    { "OutgoingFirst", 200, 60000, "connection to device" },
    { "InboundWhenThePeerKeepsItsLink", 60000, 200, "inbound connection" },
};
INSTANTIATE_TEST_SUITE_P(Cases, PeerIdleTest, ::testing::ValuesIn(idleCases), CaseName());

struct FullCase
{
    const char* name;
    // The hub verified the two devices whose links fill its slots.
    bool fillersVerified;
    bool admitted;
};

void PrintTo(const FullCase& c, std::ostream* out)
{
    *out << c.name;
}

class PeerFullTest : public PeerLinksTest, public ::testing::WithParamInterface<FullCase>
{ };

TEST_P(PeerFullTest, ANewConnectionTakesTheSlotOfTheLeastRecentlyUsedLinkOfAVerifiedDevice)
{
    KPeerNetwork::Limits small;
    small.maxInbound = 2;
    small.evictableAfterMs = 0;
    const auto hub = makeNode(QStringLiteral("hub"), small);
    const auto first = makeNode(QStringLiteral("first"));
    const auto second = makeNode(QStringLiteral("second"));
    const auto newcomer = makeNode(QStringLiteral("newcomer"));
    for (PeerNode* filler : { first.get(), second.get() }) {
        ASSERT_TRUE(ping(*filler, *hub));
        if (GetParam().fillersVerified) {
            ASSERT_TRUE(verify(*hub, *filler));
        }
    }
    ASSERT_EQ(hub->network->inboundCount(), 2);

    EXPECT_EQ(ping(*newcomer, *hub), GetParam().admitted) << peersLog().toStdString();
    EXPECT_EQ(hub->network->inboundCount(), 2);
    if (GetParam().admitted) {
        CAT_TRY_EXPECT(first->network->outboundCount() == 0, waitMs);
        EXPECT_EQ(second->network->outboundCount(), 1);
        EXPECT_TRUE(logged(QStringLiteral("closed the least recently used inbound connection")));
    } else {
        EXPECT_TRUE(logged(QStringLiteral("refused connection from 127.0.0.1")));
    }
    // The device whose link went connects again when it needs to.
    EXPECT_TRUE(ping(*first, *hub));
}

const FullCase fullCases[] = {
    { "IdleLinkOfAVerifiedDeviceGoes", true, true },
    // A stranger's link idles out soon anyway; it is not what a flood could push out.
    { "StrangersLinksStay", false, false },
};
INSTANTIATE_TEST_SUITE_P(Cases, PeerFullTest, ::testing::ValuesIn(fullCases), CaseName());

TEST_F(PeerLinksTest, ThirtyPeersAndTheHubVerifyEachOtherThroughEightSlotsEachWay)
{
    constexpr int peerCount = 30;
    KPeerNetwork::Limits small;
    small.maxInbound = 8;
    small.maxOutbound = 8;
    small.maxInboundPerAddress = peerCount;
    small.maxHandshakesPerSecondPerAddress = 4 * peerCount;
    small.evictableAfterMs = 0;
    const auto hub = makeNode(QStringLiteral("hub"), small);
    // All stay up, holding their links until the hub needs the room.
    std::vector<std::unique_ptr<PeerNode>> peers;
    for (int i = 0; i < peerCount; ++i) {
        peers.push_back(makeNode(QStringLiteral("peer%1").arg(i)));
        PeerNode* peer = peers.back().get();
        // The peer checks the hub, the hub checks the peer, and the peer's check of the hub
        // then hears all of it: each needs a slot the earlier peers left unused.
        ASSERT_TRUE(ping(*peer, *hub)) << i << "\n" << peersLog().toStdString();
        ASSERT_TRUE(verify(*hub, *peer)) << i << "\n" << peersLog().toStdString();
        const std::optional<Json::Value> record = verify(*peer, *hub);
        ASSERT_TRUE(record) << i << "\n" << peersLog().toStdString();
        EXPECT_EQ(nameIn(*record), QStringLiteral("hub"));
        EXPECT_LE(hub->network->inboundCount(), 8);
        EXPECT_LE(hub->network->outboundCount(), 8);
    }
}

} // namespace
