#include "cloudservice/identity/kserviceidentity.h"
#include "cloudservice/peers/kpeerframe.h"
#include "cloudservice/peers/kpeernetwork.h"
#include "peersamples.h"
#include "rawpeerclient.h"
#include "support/casename.h"
#include "support/logcapture.h"
#include "support/waituntil.h"

#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

// Generous: CI has two cores and runs this under AddressSanitizer too.
constexpr int answerMs = 30000;
constexpr int waitMs = 60000;

const QHostAddress loopback(QHostAddress::LocalHost);

struct Received
{
    QString peerDeviceId;
    QHostAddress from;
    Json::Value peerDevice;
    Json::Value msg;
    bool held = false;
};

struct Hello
{
    QString peerDeviceId;
    QHostAddress from;
    Json::Value peerDevice;
};

QString nameIn(const Json::Value& device)
{
    return QString::fromStdString(device["identify_info"]["device_name"].asString());
}

// Two services in this process on 127.0.0.1: alice serves, bob reaches her. Mallory is a third
// identity for the tests that need an impostor.
class PeerNetworkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        alice = makeIdentity(m_temp.path(), QStringLiteral("alice"));
        bob = makeIdentity(m_temp.path(), QStringLiteral("bob"));
        mallory = makeIdentity(m_temp.path(), QStringLiteral("mallory"));
        ASSERT_FALSE(HasFailure());
    }

    // Starts alice's and bob's networks with the limits given.
    void startNetworks(KPeerNetwork::Limits limits = {})
    {
        aliceNet = startNetwork(alice, QStringLiteral("Alice"), limits);
        bobNet = startNetwork(bob, QStringLiteral("Bob"), limits);
        aliceNet->setMessageHandler(
            [this](const QString& peer, const QHostAddress& from, const Json::Value& device,
                const Json::Value& msg, bool held) {
                received.push_back({ peer, from, device, msg, held });
                return ackCode;
            });
        aliceNet->setHelloHandler(
            [this](const QString& peer, const QHostAddress& from, const Json::Value& device) {
                hellos.push_back({ peer, from, device });
            });
    }

    std::unique_ptr<KPeerNetwork> startNetwork(
        const KServiceIdentity& identity, const QString& name, KPeerNetwork::Limits limits)
    {
        auto network = std::make_unique<KPeerNetwork>(identity, limits);
        network->setLocalDevice(sampleDevice(identity.deviceId(), name));
        QString error;
        EXPECT_TRUE(network->listen(loopback, 0, &error)) << error.toStdString();
        return network;
    }

    // from verifies the device of identity at its network; the record it answered, if any.
    std::optional<Json::Value> verify(
        KPeerNetwork& from, const KServiceIdentity& identity, KPeerNetwork& at, int timeoutMs)
    {
        std::optional<std::pair<bool, Json::Value>> answer;
        from.verify(identity.deviceId(), loopback, at.port(), timeoutMs,
            [&](bool ok, const Json::Value& device) { answer.emplace(ok, device); });
        if (!waitUntil([&] { return answer.has_value(); }, waitMs) || !answer->first)
            return std::nullopt;
        return answer->second;
    }

    // Bob pings alice and says whether she answered.
    bool bobReachesAlice()
    {
        std::optional<bool> answered;
        bobNet->ping(alice.deviceId(), loopback, aliceNet->port(), answerMs,
            [&](bool ok) { answered = ok; });
        return waitUntil([&] { return answered.has_value(); }, waitMs) && *answered;
    }

    int sendToAlice(const Json::Value& msg, bool held)
    {
        std::optional<int> ack;
        bobNet->sendMessage(alice.deviceId(), loopback, aliceNet->port(), msg, held, answerMs,
            [&](int code) { ack = code; });
        EXPECT_TRUE(waitUntil([&] { return ack.has_value(); }, waitMs));
        return ack.value_or(-2);
    }

    bool logged(const QString& text) const
    {
        const QStringList lines = log.texts(QStringLiteral("service.peers"));
        return std::any_of(
            lines.begin(), lines.end(), [&](const QString& line) { return line.contains(text); });
    }

    QTemporaryDir m_temp;
    LogCapture log;
    KServiceIdentity alice;
    KServiceIdentity bob;
    KServiceIdentity mallory;
    std::unique_ptr<KPeerNetwork> aliceNet;
    std::unique_ptr<KPeerNetwork> bobNet;
    std::vector<Received> received;
    std::vector<Hello> hellos;
    int ackCode = 0;
};

TEST_F(PeerNetworkTest, APeerThatNeverReachedUsHearsOnlyOurDeviceIdAndStatus)
{
    startNetworks();
    // Alice never reached bob: her answer waits for nothing more than this.
    const std::optional<Json::Value> device = verify(*bobNet, alice, *aliceNet, 1000);
    ASSERT_TRUE(device);
    EXPECT_EQ((*device)["identify_info"]["device_id"].asString(), alice.deviceId().toStdString());
    EXPECT_EQ(nameIn(*device), QString());
    EXPECT_EQ((*device)["identify_info"]["user_id"].asString(), "");
    EXPECT_EQ((*device)["status"].asInt(), 1);
    EXPECT_EQ((*device)["client_info"]["type"].asString(), "");
    // Bob said little until alice's hello proved her the device he meant to reach; then all
    // of him, but not his kernel.
    ASSERT_EQ(hellos.size(), 2u);
    EXPECT_EQ(nameIn(hellos[0].peerDevice), QString());
    EXPECT_EQ(hellos[1].peerDeviceId, bob.deviceId());
    EXPECT_EQ(hellos[1].from, loopback);
    EXPECT_EQ(nameIn(hellos[1].peerDevice), QStringLiteral("Bob"));
    EXPECT_EQ(hellos[1].peerDevice["os_info"]["level"].asString(), "");
}

TEST_F(PeerNetworkTest, VerifyAnswersTheWholeRecordOnceThePeerReachedUs)
{
    startNetworks();
    ASSERT_TRUE(verify(*aliceNet, bob, *bobNet, 1000));
    std::optional<std::pair<bool, Json::Value>> answer;
    bobNet->verify(alice.deviceId(), loopback, aliceNet->port(), answerMs,
        [&](bool ok, const Json::Value& device) { answer.emplace(ok, device); });
    EXPECT_FALSE(answer.has_value()) << "answered from inside the call";

    CAT_TRY_ASSERT(answer.has_value(), waitMs);
    ASSERT_TRUE(answer->first);
    EXPECT_EQ(nameIn(answer->second), QStringLiteral("Alice"));
    EXPECT_EQ(
        answer->second["identify_info"]["device_id"].asString(), alice.deviceId().toStdString());
    // What a hello claims of the account is never handed on; nobody vouches without a cloud.
    EXPECT_EQ(answer->second["identify_info"]["user_id"].asString(), "");
    EXPECT_EQ(answer->second["ext"].asString(), "{\"vouched\":false}");
    EXPECT_EQ(answer->second["os_info"]["level"].asString(), "");
}

TEST_F(PeerNetworkTest, VerifyOverAReusedLinkAnswersTheLatestHello)
{
    startNetworks();
    ASSERT_TRUE(verify(*aliceNet, bob, *bobNet, 1000));
    ASSERT_TRUE(bobReachesAlice());
    aliceNet->setLocalDevice(sampleDevice(alice.deviceId(), QStringLiteral("Alice renamed")));

    std::optional<Json::Value> device;
    bobNet->verify(alice.deviceId(), loopback, aliceNet->port(), answerMs,
        [&](bool ok, const Json::Value& peerDevice) { device = ok ? peerDevice : Json::Value(); });
    CAT_TRY_ASSERT(device.has_value(), waitMs);
    EXPECT_EQ(nameIn(*device), QStringLiteral("Alice renamed"));
    EXPECT_EQ(aliceNet->inboundCount(), 1);
}

TEST_F(PeerNetworkTest, PingIsAnsweredAndNotFromInsideTheCall)
{
    startNetworks();
    std::optional<bool> answered;
    bobNet->ping(
        alice.deviceId(), loopback, aliceNet->port(), answerMs, [&](bool ok) { answered = ok; });
    EXPECT_FALSE(answered.has_value());
    CAT_TRY_ASSERT(answered.has_value(), waitMs);
    EXPECT_TRUE(*answered);
}

struct DeliveryCase
{
    const char* name;
    bool held;
    int handlerCode;
};

void PrintTo(const DeliveryCase& c, std::ostream* out)
{
    *out << c.name;
}

class PeerDeliveryTest : public PeerNetworkTest, public ::testing::WithParamInterface<DeliveryCase>
{ };

TEST_P(PeerDeliveryTest, MessageReachesTheHandlerWithTheVerifiedPeerAndItsAckComesBack)
{
    startNetworks();
    ackCode = GetParam().handlerCode;
    // The msg claims to come from mallory: who sent it is the certificate's to say, not the msg's.
    const Json::Value msg = sampleMsg(mallory.deviceId(), alice.deviceId(), QStringLiteral("hi"));

    EXPECT_EQ(sendToAlice(msg, GetParam().held), GetParam().handlerCode);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].peerDeviceId, bob.deviceId());
    EXPECT_EQ(received[0].from, loopback);
    EXPECT_EQ(nameIn(received[0].peerDevice), QStringLiteral("Bob"));
    EXPECT_EQ(received[0].msg["body"]["content"].asString(), "hi");
    EXPECT_EQ(received[0].held, GetParam().held);
}

const DeliveryCase deliveryCases[] = {
    { "Delivered", false, 0 },
    { "HeldAndRefused", true, 1004 },
};
INSTANTIATE_TEST_SUITE_P(Cases, PeerDeliveryTest, ::testing::ValuesIn(deliveryCases), CaseName());

TEST_F(PeerNetworkTest, RequestsMadeWhileConnectingShareOneLink)
{
    startNetworks();
    std::vector<int> acks;
    for (int i = 0; i < 3; ++i) {
        bobNet->sendMessage(alice.deviceId(), loopback, aliceNet->port(),
            sampleMsg(bob.deviceId(), alice.deviceId(), QString::number(i)), false, answerMs,
            [&](int code) { acks.push_back(code); });
    }
    CAT_TRY_ASSERT(acks.size() == 3, waitMs);
    EXPECT_EQ(acks, std::vector<int>({ 0, 0, 0 }));
    ASSERT_EQ(received.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(received[size_t(i)].msg["body"]["content"].asString(), std::to_string(i));
    EXPECT_EQ(aliceNet->inboundCount(), 1);
    EXPECT_EQ(bobNet->outboundCount(), 1);
}

TEST_F(PeerNetworkTest, RequestsBeyondTheWaitingBoundAreAnsweredAtOnceWithMinusOne)
{
    KPeerNetwork::Limits limits;
    limits.maxWaitingPerLink = 2;
    startNetworks(limits);
    std::vector<int> acks(3, -2);
    for (size_t i = 0; i < acks.size(); ++i) {
        bobNet->sendMessage(alice.deviceId(), loopback, aliceNet->port(),
            sampleMsg(bob.deviceId(), alice.deviceId(), QStringLiteral("m")), false, answerMs,
            [&acks, i](int code) { acks[i] = code; });
    }
    CAT_TRY_ASSERT(std::count(acks.begin(), acks.end(), -2) == 0, waitMs);
    EXPECT_EQ(acks, std::vector<int>({ 0, 0, -1 }));
    EXPECT_TRUE(logged(QStringLiteral("requests already wait")));
}

TEST_F(PeerNetworkTest, IdleLinkIsClosedAndANewOneMadeWhenNeeded)
{
    KPeerNetwork::Limits limits;
    limits.idleTimeoutMs = 1000;
    startNetworks(limits);
    ASSERT_TRUE(bobReachesAlice());
    CAT_TRY_ASSERT(aliceNet->inboundCount() == 0 && bobNet->outboundCount() == 0, waitMs);
    EXPECT_TRUE(logged(QStringLiteral("closed idle")));
    EXPECT_TRUE(bobReachesAlice());
}

TEST_F(PeerNetworkTest, VerifyWhereAnotherIdentityAnswersFails)
{
    startNetworks();
    const auto malloryNet = startNetwork(mallory, QStringLiteral("Mallory"), {});
    std::optional<bool> ok;
    bobNet->verify(alice.deviceId(), loopback, malloryNet->port(), answerMs,
        [&](bool verified, const Json::Value&) { ok = verified; });
    CAT_TRY_ASSERT(ok.has_value(), waitMs);
    EXPECT_FALSE(*ok);
    EXPECT_TRUE(logged(QStringLiteral("certificate is device ") + mallory.deviceId()));
    // Nothing of bob's reached mallory as a verified peer.
    EXPECT_TRUE(bobReachesAlice());
}

TEST_F(PeerNetworkTest, ClosedPortAnswersFailure)
{
    startNetworks();
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(loopback, 0));
    const quint16 closedPort = probe.serverPort();
    probe.close();

    std::optional<int> ack;
    std::optional<bool> pinged;
    std::optional<bool> verified;
    bobNet->sendMessage(alice.deviceId(), loopback, closedPort,
        sampleMsg(bob.deviceId(), alice.deviceId(), QStringLiteral("m")), false, answerMs,
        [&](int code) { ack = code; });
    bobNet->ping(alice.deviceId(), loopback, closedPort, answerMs, [&](bool ok) { pinged = ok; });
    bobNet->verify(alice.deviceId(), loopback, closedPort, answerMs,
        [&](bool ok, const Json::Value&) { verified = ok; });
    CAT_TRY_ASSERT(ack && pinged && verified, waitMs);
    EXPECT_EQ(*ack, -1);
    EXPECT_FALSE(*pinged);
    EXPECT_FALSE(*verified);
}

// A client that does not keep to the protocol is dropped with a log line, and the service goes
// on serving a good peer.
struct MisbehaviourCase
{
    const char* name;
    RawPeerClient::Kind kind;
    // What the client sends once connected; from the ids of mallory (the client), bob.
    std::function<QByteArray(const QString& own, const QString& other)> bytes;
    // The log line, or a part of it; from the same ids.
    std::function<QString(const QString& own, const QString& other)> logLine;
    // The client's hello is a verified peer's, told to the hello handler before the drop.
    bool helloAccepted = false;
    int handshakeTimeoutMs = 60000;
};

void PrintTo(const MisbehaviourCase& c, std::ostream* out)
{
    *out << c.name;
}

class PeerMisbehaviourTest : public PeerNetworkTest,
                             public ::testing::WithParamInterface<MisbehaviourCase>
{ };

TEST_P(PeerMisbehaviourTest, ClientIsDroppedWithALogLineWhileAGoodPeerIsServed)
{
    const MisbehaviourCase& c = GetParam();
    KPeerNetwork::Limits limits;
    limits.maxFrameBytes = 4096;
    limits.handshakeTimeoutMs = c.handshakeTimeoutMs;
    startNetworks(limits);
    ASSERT_TRUE(bobReachesAlice());

    RawPeerClient client(c.kind, mallory);
    client.start(aliceNet->port(), c.bytes(mallory.deviceId(), bob.deviceId()));
    CAT_TRY_ASSERT(client.isClosed(), waitMs);
    const QString expected = c.logLine(mallory.deviceId(), bob.deviceId());
    CAT_TRY_EXPECT(logged(expected), waitMs);
    CAT_TRY_EXPECT(aliceNet->inboundCount() == 1, waitMs);

    EXPECT_TRUE(bobReachesAlice());
    const auto fromClient = std::count_if(hellos.begin(), hellos.end(),
        [&](const Hello& hello) { return hello.peerDeviceId != bob.deviceId(); });
    EXPECT_EQ(fromClient, c.helloAccepted ? 1 : 0);
}

QByteArray helloOf(const QString& id)
{
    return KPeerFrame::hello(sampleDevice(id, QStringLiteral("Someone"))).encode();
}

const MisbehaviourCase misbehaviourCases[] = {
    { "ClaimsAnotherDevice", RawPeerClient::Kind::Tls,
        [](const QString&, const QString& other) { return helloOf(other); },
        [](const QString& own, const QString& other) {
            return QStringLiteral("peer claims device ") + other
                + QStringLiteral(" but its certificate is ") + own;
        } },
    { "NoCertificate", RawPeerClient::Kind::TlsWithoutCertificate,
        [](const QString& own, const QString&) { return helloOf(own); },
        [](const QString&, const QString&) {
            return QStringLiteral("the peer presented no certificate");
        } },
    { "Plaintext", RawPeerClient::Kind::PlainTcp,
        [](const QString& own, const QString&) { return helloOf(own); },
        [](const QString&, const QString&) {
            return QStringLiteral("dropped inbound connection");
        } },
    { "NeverFinishesTheHandshake", RawPeerClient::Kind::PlainTcp,
        [](const QString&, const QString&) { return QByteArray(); },
        [](const QString&, const QString&) {
            return QStringLiteral("no TLS handshake and hello within 500 ms");
        },
        false, 500 },
    { "GarbageAfterHello", RawPeerClient::Kind::Tls,
        [](const QString& own, const QString&) {
            return helloOf(own) + frameHeader(8) + "nonsense";
        },
        [](const QString&, const QString&) { return QStringLiteral("frame is not a JSON object"); },
        true },
    { "OversizedFrame", RawPeerClient::Kind::Tls,
        [](const QString& own, const QString&) {
            return helloOf(own) + frameHeader(4097) + QByteArray(100, ' ');
        },
        [](const QString&, const QString&) {
            return QStringLiteral("frame of 4097 bytes exceeds the limit of 4096 bytes");
        },
        true },
    { "FrameBeforeHello", RawPeerClient::Kind::Tls,
        [](const QString& own, const QString&) {
            return KPeerFrame::ping(1).encode() + helloOf(own);
        },
        [](const QString&, const QString&) {
            return QStringLiteral("ping frame before hello");
        } },
    { "UnknownFrameType", RawPeerClient::Kind::Tls,
        [](const QString& own, const QString&) {
            Json::Value bogus(Json::objectValue);
            bogus["type"] = "bogus";
            return helloOf(own) + frameBytes(bogus);
        },
        [](const QString&, const QString&) {
            return QStringLiteral("unknown frame type \"bogus\"");
        },
        true },
};
INSTANTIATE_TEST_SUITE_P(
    Cases, PeerMisbehaviourTest, ::testing::ValuesIn(misbehaviourCases), CaseName());

// Connections beyond the bounds are refused before any TLS work; a place that frees up is taken
// again.
struct BoundsCase
{
    const char* name;
    int maxInbound;
    int maxInboundPerAddress;
    QStringList fill; // source addresses of the connections that fill the bound
    QString extra; // the one refused
    const char* refusal;
};

void PrintTo(const BoundsCase& c, std::ostream* out)
{
    *out << c.name;
}

class PeerBoundsTest : public PeerNetworkTest, public ::testing::WithParamInterface<BoundsCase>
{ };

TEST_P(PeerBoundsTest, ConnectionsBeyondTheBoundAreRefused)
{
    const BoundsCase& c = GetParam();
    KPeerNetwork::Limits limits;
    limits.maxInbound = c.maxInbound;
    limits.maxInboundPerAddress = c.maxInboundPerAddress;
    startNetworks(limits);

    std::vector<std::unique_ptr<RawPeerClient>> clients;
    for (const QString& from : c.fill) {
        clients.push_back(std::make_unique<RawPeerClient>(RawPeerClient::Kind::PlainTcp, mallory));
        clients.back()->start(aliceNet->port(), {}, QHostAddress(from));
    }
    CAT_TRY_ASSERT(aliceNet->inboundCount() == c.fill.size(), waitMs);

    RawPeerClient refused(RawPeerClient::Kind::PlainTcp, mallory);
    refused.start(aliceNet->port(), {}, QHostAddress(c.extra));
    CAT_TRY_ASSERT(refused.isClosed(), waitMs);
    EXPECT_TRUE(logged(QStringLiteral("refused connection from ") + c.extra))
        << log.texts(QStringLiteral("service.peers")).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(logged(QLatin1String(c.refusal)));
    EXPECT_EQ(aliceNet->inboundCount(), c.fill.size());
    for (const auto& client : clients)
        EXPECT_FALSE(client->isClosed());

    clients.front()->close();
    CAT_TRY_ASSERT(aliceNet->inboundCount() == c.fill.size() - 1, waitMs);
    RawPeerClient again(RawPeerClient::Kind::PlainTcp, mallory);
    again.start(aliceNet->port(), {}, QHostAddress(c.fill.front()));
    CAT_TRY_ASSERT(aliceNet->inboundCount() == c.fill.size(), waitMs);
    EXPECT_FALSE(again.isClosed());
}

const BoundsCase boundsCases[] = {
    { "PerAddress", 8, 2, { QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1") },
        QStringLiteral("127.0.0.1"), "already 2 connections from this address" },
    { "InAll", 2, 8, { QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2") },
        QStringLiteral("127.0.0.3"), "already 2 inbound connections" },
};
INSTANTIATE_TEST_SUITE_P(Cases, PeerBoundsTest, ::testing::ValuesIn(boundsCases), CaseName());

} // namespace
