// What a service believes of the computers around it: real services on loopback, a computer
// that pretends (KFakePeer) and, for the cases with a cloud, a cloud that signs statements.
#include "network/ksoftbusclient.h"
#include "softbus/protocol/devicerecords.h"
#include "softbus/protocol/jsonfields.h"
#include "softbus/protocol/messagerecords.h"
#include "support/casename.h"
#include "support/kserviceprocess.h"
#include "support/waituntil.h"
#include "vouching/kfakepeer.h"
#include "vouching/ksigningcloud.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace {

using SoftBus::Protocol::DeviceInfo;
using Claims = KStatementSigner::Claims;

// Generous: CI runs the service under AddressSanitizer on two cores.
constexpr int stepMs = 45000;
// The ack of a msg the service refuses to take from an unvouched sender, where an accepted msg
// gets 0.
constexpr int notVouched = 1008;
// SetUp gives this token to the cloud and startService signs in with it, so both must use the same
// text. The registration test also searches the log for it, so it has to be a string that would
// not turn up there by chance.
const QString carolToken = QStringLiteral("carol-token-0123456789");
// Compared with the whole of a device's ext, so another member, a space or a different key order
// fails the comparison.
const QString unvouchedExt = QStringLiteral(R"({"vouched":false})");

qint64 now()
{
    return QDateTime::currentSecsSinceEpoch();
}

// A msg that names someone else as its sender.
Json::Value msgClaimingAlice(const QString& from, const QString& to)
{
    // The false part is the account: callers pass the fake's own device id as `from`, so the msg
    // names the right device with somebody else's user.
    SoftBus::Protocol::Msg msg;
    msg.client_id = 4242;
    msg.from = { QStringLiteral("zavoffice"), QStringLiteral("alice"), from,
        QStringLiteral("Alice's laptop") };
    msg.to = { QStringLiteral("zavoffice"), QString(), to, {} };
    // This action has to stay the one inboxCount asks for; if the two differed, an inbox count of
    // 0 would prove nothing.
    msg.body = { QStringLiteral("crossaccount.transfer"), 1,
        QStringLiteral(R"({"cmd":"request_transFile","taskId":"91001"})") };
    return SoftBus::Protocol::JsonFields::toJsonValue(msg);
}

// Each test gets a directory, a multicast port and a cloud of its own from SetUp, then picks its
// kind of service with startService and the computers around it with makeFake. The helpers need
// m_service and m_client, so startService comes before them.
class VouchingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The service listens on this port and the fakes announce themselves on it; with two
        // different ports a fake would not be found.
        m_multicastPort = KServiceProcess::uniquePort();
        m_cloud.addToken(carolToken, { QStringLiteral("carol"), QStringLiteral("Carol") });
    }

    // A service of its own; with a cloud it is signed in by the host with Carol's token, so
    // that it registers; without one it starts signed in.
    void startService(bool withCloud, bool discovery = true, bool allowUnvouched = false)
    {
        KServiceProcess::Options options;
        options.dataDir = QDir(m_dir.path()).filePath(QStringLiteral("service"));
        options.discovery = discovery;
        options.multicastPort = m_multicastPort;
        options.allowUnvouched = allowUnvouched;
        options.deviceName = QStringLiteral("Carol's laptop");
        if (withCloud) {
            // The cloud is up before the service is told its address, so it can answer from the
            // service's first request on.
            ASSERT_TRUE(m_cloud.listen());
            // With no user id the service starts with nobody signed in, which leaves the account
            // to the signIn below.
            options.userId.clear();
            options.extraArgs = QStringList { QStringLiteral("--cloud-url"), m_cloud.url() };
        }
        m_service = std::make_unique<KServiceProcess>(options);
        // A failed ASSERT leaves this method but not the test that called it, which is why the
        // tests check HasFatalFailure right after startService.
        ASSERT_TRUE(m_service->start()) << m_service->log().toStdString();
        m_client = std::make_unique<KSoftBusClient>(m_service->socketPath());
        ASSERT_TRUE(m_client->waitForConnection(stepMs));
        if (!withCloud)
            return;
        // Without this wait a test could present a statement to a service that does not yet have
        // the key to check it with.
        ASSERT_TRUE(m_service->waitForLog(QStringLiteral("the cloud's key is known"), stepMs))
            << m_service->log().toStdString();
        m_client->signIn(QStringLiteral("carol"), QStringLiteral("Carol"), carolToken);
        // Signing in does not wait for the registration, so its outcome is awaited here. The
        // registration test relies on that when it reads the cloud's requests straight after
        // startService.
        ASSERT_TRUE(m_service->waitForLog(
            QStringLiteral("registered with the cloud as account carol"), stepMs))
            << m_service->log().toStdString();
    }

    // The name is that of the fake's folder inside the test's directory, not the device name it
    // claims. The check is an EXPECT because gtest's ASSERT cannot be used in a method that
    // returns a value.
    std::unique_ptr<KFakePeer> makeFake(const QString& name)
    {
        auto fake = std::make_unique<KFakePeer>(QDir(m_dir.path()).filePath(name));
        EXPECT_TRUE(fake->listen());
        return fake;
    }

    // Puts the question to the service once. waitListed repeats it until the device appears, and
    // the lapsing test repeats it until the device is gone.
    std::optional<DeviceInfo> listed(const QString& deviceId)
    {
        return m_client->onlineDevice(deviceId, stepMs);
    }

    // The condition stores each answer in `found`, so the caller gets the one that ended the wait,
    // or an empty one after stepMs.
    std::optional<DeviceInfo> waitListed(const QString& deviceId)
    {
        std::optional<DeviceInfo> found;
        waitUntil([&] { return (found = listed(deviceId)).has_value(); }, stepMs);
        return found;
    }

    // Messages that waited for a listener of the action the fake's msgs carry.
    int inboxCount()
    {
        const KSoftBusClient::Answer answer = m_client->request(1, 14,
            R"({"lastCur":0,"lastMaxCur":0,"count":0,"action":"crossaccount.transfer"})", stepMs);
        SoftBus::Protocol::RecvUnread reply;
        // A missing or unreadable answer gives -1, so a test that expects 0 fails instead of
        // taking silence for an empty inbox.
        if (!answer.answered || !SoftBus::Protocol::readFromText(answer.body.toStdString(), reply))
            return -1;
        return reply.msgs.size();
    }

    // Before the fake proved itself it heard our device id and status, nothing about us; and
    // no hello of ours ever names the kernel.
    static void expectNothingPersonalBeforeProof(const QList<KPeerFrame>& hellos)
    {
        // Without a hello the checks below would have nothing to look at, and first() needs a list
        // that is not empty.
        ASSERT_FALSE(hellos.isEmpty());
        // Just the first hello has to be this bare. Later ones may carry the device name, and the
        // registration test waits for one that does.
        const Json::Value& first = hellos.first().device;
        // Reading a member that is absent from a const Json::Value gives null, whose text is
        // empty, so a left-out field passes just like an empty one.
        EXPECT_EQ(first["identify_info"]["user_id"].asString(), "");
        EXPECT_EQ(first["identify_info"]["device_name"].asString(), "");
        EXPECT_EQ(first["client_info"]["type"].asString(), "");
        for (const KPeerFrame& hello : hellos)
            EXPECT_EQ(hello.device["os_info"]["level"].asString(), "");
    }

    // Members are destroyed in reverse order: the client and the service go before the cloud they
    // talk to and the directory they work in.
    QTemporaryDir m_dir;
    quint16 m_multicastPort = 0;
    KSigningCloud m_cloud;
    std::unique_ptr<KServiceProcess> m_service;
    std::unique_ptr<KSoftBusClient> m_client;
};

// Being listed and being heard are separate matters here: the device is shown with its own name
// but no account, while its msg gets 1008 and does not reach the inbox.
TEST_F(VouchingTest, WithoutACloudAClaimedAccountIsShownAsUnvouchedAndItsMessagesAreRefused)
{
    startService(false);
    // If startService stopped early, m_service or m_client may still be null, and the lines below
    // would dereference it.
    ASSERT_FALSE(HasFatalFailure());
    const auto fake = makeFake(QStringLiteral("fake"));
    fake->announce(m_multicastPort);

    const std::optional<DeviceInfo> device = waitListed(fake->deviceId());
    ASSERT_TRUE(device) << m_service->log().toStdString();
    EXPECT_EQ(device->identify_info.user_id, QString());
    EXPECT_EQ(device->ext, unvouchedExt);
    // What it calls itself is passed on as its claim.
    EXPECT_EQ(device->identify_info.device_name, QStringLiteral("Bob's desktop"));

    const KFakePeer::ClientRun run = fake->sendAsClient(
        m_service->peerPort(), msgClaimingAlice(fake->deviceId(), m_service->deviceId()), stepMs);
    // The connection itself is accepted and the refusal comes with the msg, unlike with discovery
    // off, where no hello is answered at all.
    ASSERT_TRUE(run.helloAnswered);
    EXPECT_EQ(run.ack, notVouched);
    EXPECT_EQ(inboxCount(), 0);
    expectNothingPersonalBeforeProof(fake->hellosHeard());
}

// Here allowUnvouched turns the ack from 1008 into 0, but the claim is still not believed: "alice"
// goes in and an empty user_id comes out, next to the fake's real device id.
TEST_F(VouchingTest, OnATrustedLanAMessageArrivesFromItsDeviceWithoutTheAccountItClaims)
{
    startService(false, true, true);
    ASSERT_FALSE(HasFatalFailure());
    // Listening before the msg is sent makes it arrive as an event rather than wait in the inbox.
    ASSERT_TRUE(m_client->listen(1, 6, stepMs));
    // Never announced: a sender nobody found, naming Alice as the msg's sender.
    const auto fake = makeFake(QStringLiteral("sender"));

    const KFakePeer::ClientRun run = fake->sendAsClient(
        m_service->peerPort(), msgClaimingAlice(fake->deviceId(), m_service->deviceId()), stepMs);
    ASSERT_TRUE(run.helloAnswered);
    EXPECT_EQ(run.ack, 0);
    // The ack goes to the fake and the event to the client, two separate connections, so having
    // the ack does not mean the event is there yet.
    ASSERT_TRUE(waitUntil([&] { return !m_client->events().isEmpty(); }, stepMs));
    Json::Value body;
    ASSERT_TRUE(SoftBus::Protocol::JsonFields::parseObject(
        m_client->events().first().body.toStdString(), body));
    const Json::Value& from = body["msgs"][0]["from"];
    EXPECT_EQ(from["user_id"].asString(), "");
    EXPECT_EQ(from["device_id"].asString(), fake->deviceId().toStdString());
    expectNothingPersonalBeforeProof(fake->hellosHeard());
}

TEST_F(VouchingTest, WithDiscoveryOffAStrangersConnectionIsRefusedBeforeItHearsAnything)
{
    startService(false, false);
    ASSERT_FALSE(HasFatalFailure());
    const auto fake = makeFake(QStringLiteral("stranger"));

    const KFakePeer::ClientRun run = fake->sendAsClient(
        m_service->peerPort(), msgClaimingAlice(fake->deviceId(), m_service->deviceId()), stepMs);
    EXPECT_FALSE(run.helloAnswered);
    EXPECT_TRUE(fake->hellosHeard().isEmpty());
    // The text stops at the colon because the port that follows is that of the fake's outgoing
    // connection, which the test does not know.
    EXPECT_TRUE(m_service->waitForLog(
        QStringLiteral("refused device %1 from 127.0.0.1:").arg(fake->deviceId()), stepMs))
        << m_service->log().toStdString();
    // Read without a wait of its own, so the service has to log the reason no later than the
    // refusal awaited above.
    EXPECT_TRUE(m_service->log().contains(
        QStringLiteral("discovery is off and this device was never verified here")));
}

// A row holds a function instead of a finished statement because the table exists before any test
// runs, while the cloud's key and the fake's device id exist only inside the test.
struct StatementCase
{
    const char* name;
    // The statement the fake says hello with, given its device id; null: none.
    std::function<Json::Value(const KStatementSigner& cloud, const QString& deviceId)> statement;
    // Picks the branch the test takes, both for finding the device and for its msg.
    bool vouched;
    friend void PrintTo(const StatementCase& c, std::ostream* out) { *out << c.name; }
};

// Claims that hold at this moment: with now() at 10000 they were issued at 9940 and expire at
// 13600. The account is left at its default in Claims, which the tests expect to be bob, named
// Bob.
Claims bobOf(const QString& deviceId)
{
    Claims claims;
    claims.device = deviceId;
    claims.issued = now() - 60;
    claims.expires = now() + 3600;
    return claims;
}

class VouchingWithACloud : public VouchingTest, public ::testing::WithParamInterface<StatementCase>
{ };

// Each statement is tried in two ways, first when the fake is discovered and then when it sends a
// msg, and both must agree. A believed one gives a listing, events and ack 0; the others give no
// listing, no events and ack 1008.
TEST_P(VouchingWithACloud, OnlyAStatementOfTheCloudForThatVeryDeviceIsBelieved)
{
    startService(true);
    ASSERT_FALSE(HasFatalFailure());
    const auto fake = makeFake(QStringLiteral("fake"));
    // Made after the fake, because the statement has to name the device id the fake has by then.
    const Json::Value statement = GetParam().statement(m_cloud.signer(), fake->deviceId());
    // The hello claims to be Bob's in every case, so a difference in outcome comes from the
    // statement alone.
    fake->setHello(KFakePeer::claimedDevice(
                       fake->deviceId(), QStringLiteral("bob"), QStringLiteral("Bob's desktop")),
        statement);
    ASSERT_TRUE(m_client->listen(1, 6, stepMs));
    // Device events and a search hear of it only when it is vouched for.
    ASSERT_TRUE(m_client->listen(1, 3, stepMs));
    // Asked for before the search begins, so that a device the search finds is not missed.
    ASSERT_TRUE(m_client->listen(7, 4, stepMs));
    ASSERT_EQ(
        m_client->request(7, 0, R"({"name":"","type":0,"id":0,"operation":0})", stepMs).code, 0);
    // Announced last, when the listeners and the search are in place; that is what gives the later
    // checks for missing events their meaning.
    fake->announce(m_multicastPort);
    const auto toldOf = [&](int type, int ability) {
        const QList<KSoftBusClient::Event> events = m_client->events();
        return std::any_of(events.begin(), events.end(), [&](const KSoftBusClient::Event& event) {
            return event.type == type && event.ability == ability
                && event.body.contains(fake->deviceId());
        });
    };

    if (GetParam().vouched) {
        const std::optional<DeviceInfo> device = waitListed(fake->deviceId());
        ASSERT_TRUE(device) << m_service->log().toStdString();
        EXPECT_EQ(device->identify_info.user_id, QStringLiteral("bob"));
        EXPECT_EQ(
            device->ext, QStringLiteral(R"({"vouched":true,"account":"bob","accountName":"Bob"})"));
        EXPECT_EQ(device->identify_info.device_name, QStringLiteral("Bob's desktop"));
        // The two events may come in either order, so they are awaited together.
        EXPECT_TRUE(waitUntil([&] { return toldOf(1, 3) && toldOf(7, 4); }, stepMs));
    } else {
        // This line shows the service has weighed the fake and turned it down. Without the wait,
        // the checks below could pass merely because nothing had happened yet.
        ASSERT_TRUE(m_service->waitForLog(
            QStringLiteral("device %1 at 127.0.0.1 not listed").arg(fake->deviceId()), stepMs))
            << m_service->log().toStdString();
        EXPECT_FALSE(listed(fake->deviceId()));
        EXPECT_FALSE(toldOf(1, 3));
        EXPECT_FALSE(toldOf(7, 4));
    }

    const KFakePeer::ClientRun run = fake->sendAsClient(
        m_service->peerPort(), msgClaimingAlice(fake->deviceId(), m_service->deviceId()), stepMs);
    ASSERT_TRUE(run.helloAnswered);
    EXPECT_EQ(run.ack, GetParam().vouched ? 0 : notVouched);
    if (GetParam().vouched) {
        // The sender is who the cloud says, whatever the msg claims.
        const auto delivered = [&]() -> std::optional<KSoftBusClient::Event> {
            // Device and search events are in the same list, so the msg's event is looked for by
            // its type and ability instead of being taken as the first.
            for (const KSoftBusClient::Event& event : m_client->events()) {
                if (event.type == 1 && event.ability == 6)
                    return event;
            }
            return std::nullopt;
        };
        ASSERT_TRUE(waitUntil([&] { return delivered().has_value(); }, stepMs));
        Json::Value body;
        ASSERT_TRUE(
            SoftBus::Protocol::JsonFields::parseObject(delivered()->body.toStdString(), body));
        const Json::Value& from = body["msgs"][0]["from"];
        EXPECT_EQ(from["user_id"].asString(), "bob");
        EXPECT_EQ(from["device_id"].asString(), fake->deviceId().toStdString());
    } else {
        // With a listener present a msg could come as an event instead of waiting in the inbox, so
        // both ways are checked.
        EXPECT_EQ(inboxCount(), 0);
        EXPECT_FALSE(toldOf(1, 6));
    }
    expectNothingPersonalBeforeProof(fake->hellosHeard());
}

// The refused rows with a statement each differ from "Vouched" in one respect: the device, the
// time or the key. A new row should do the same, so that a failure points at one rule.
const StatementCase statementCases[] = {
    { "NoStatement", [](const KStatementSigner&, const QString&) { return Json::Value(); }, false },
    { "ForAnotherDevice",
        [](const KStatementSigner& cloud, const QString&) {
            // Signed by the right cloud and still in date, but for a device id that is not the
            // fake's.
            return cloud.statement(bobOf(QString(64, QLatin1Char('c'))));
        },
        false },
    { "Expired",
        [](const KStatementSigner& cloud, const QString& deviceId) {
            // Both times move back, so the claims still span a sensible hour: with now() at 10000
            // they run from 2800 to 6400. The expiry is then what is wrong with them.
            Claims claims = bobOf(deviceId);
            claims.issued = now() - 7200;
            claims.expires = now() - 3600;
            return cloud.statement(claims);
        },
        false },
    { "SignedByAnotherKey",
        [](const KStatementSigner&, const QString& deviceId) {
            // A signer made on the spot has a key other than the cloud's, while the claims are the
            // very ones of the "Vouched" row.
            const KStatementSigner stranger;
            return stranger.statement(bobOf(deviceId));
        },
        false },
    { "Vouched",
        [](const KStatementSigner& cloud, const QString& deviceId) {
            return cloud.statement(bobOf(deviceId));
        },
        true },
};

// The last argument supplies each test's name suffix, which gtest wants unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Statements, VouchingWithACloud, ::testing::ValuesIn(statementCases), CaseName());

// The payload's member of the statement a hello carried; empty without one.
QString statementMember(const KPeerFrame& hello, const char* member)
{
    if (!hello.statement.isObject())
        return QString();
    Json::Value payload;
    // The payload is JSON text in base64. It is only read here; the signature is not checked.
    const QByteArray bytes
        = QByteArray::fromBase64(QByteArray::fromStdString(hello.statement["payload"].asString()));
    if (!SoftBus::Protocol::JsonFields::parseObject(bytes.toStdString(), payload))
        return QString();
    // A member that is missing reads as empty, the same as no statement, so callers compare with a
    // value that is not empty.
    return QString::fromStdString(payload[member].asString());
}

TEST_F(VouchingTest, TheServiceRegistersAtSignInSaysHelloWithItsStatementAndDropsItAtSignOut)
{
    startService(true);
    ASSERT_FALSE(HasFatalFailure());
    bool registered = false;
    // Each POST the cloud recorded is taken for a registration and must carry Carol's token and
    // the service's public key; requests with other methods are passed over.
    for (const KScriptedCloud::Request& request : m_cloud.requests()) {
        if (request.method != "POST")
            continue;
        // The leading line break ties the match to the start of a header line.
        EXPECT_TRUE(request.head.contains("\r\nAuthorization: Bearer " + carolToken.toLatin1()));
        Json::Value body;
        ASSERT_TRUE(SoftBus::Protocol::JsonFields::parseObject(request.body.toStdString(), body));
        // The device id is computed from the public key, so this shows that the key sent to the
        // cloud is the one behind the service's own id.
        EXPECT_EQ(KStatementSigner::deviceIdOf(QByteArray::fromBase64(
                      QByteArray::fromStdString(body["publicKey"].asString()))),
            m_service->deviceId());
        registered = true;
    }
    // With no POST at all the loop would have checked nothing and still passed.
    EXPECT_TRUE(registered);
    EXPECT_FALSE(m_service->log().contains(carolToken)) << "the token was logged";

    const auto fake = makeFake(QStringLiteral("fake"));
    // The fake brings a valid statement of its own, since the test waits for a hello that says
    // more than the bare first one.
    fake->setHello(KFakePeer::claimedDevice(
                       fake->deviceId(), QStringLiteral("bob"), QStringLiteral("Bob's desktop")),
        m_cloud.signer().statement(bobOf(fake->deviceId())));
    fake->announce(m_multicastPort);
    // Looks at the latest hello and wants both the statement's account and a device name, which
    // the first hello must not have.
    const auto fullHelloWithStatement = [&] {
        const QList<KPeerFrame> hellos = fake->hellosHeard();
        return !hellos.isEmpty() && statementMember(hellos.last(), "account") == "carol"
            && !hellos.last().device["identify_info"]["device_name"].asString().empty();
    };
    ASSERT_TRUE(waitUntil(fullHelloWithStatement, stepMs)) << m_service->log().toStdString();
    const KPeerFrame full = fake->hellosHeard().last();
    EXPECT_EQ(statementMember(full, "device"), m_service->deviceId());
    // The account is the statement's to say; the hello names none.
    EXPECT_EQ(full.device["identify_info"]["user_id"].asString(), "");
    expectNothingPersonalBeforeProof(fake->hellosHeard());

    // An empty user, name and token sign the user out.
    m_client->signIn(QString(), QString(), QString());
    // last() has something to return because the wait above already saw a hello; this one waits
    // for a newer hello that carries no statement.
    EXPECT_TRUE(waitUntil([&] { return !fake->hellosHeard().last().statement.isObject(); }, stepMs))
        << m_service->log().toStdString();
}

TEST_F(VouchingTest, AStatementThatLapsesWhileItsConnectionLivesVouchesNoMore)
{
    startService(true);
    ASSERT_FALSE(HasFatalFailure());
    const auto fake = makeFake(QStringLiteral("fake"));
    Claims shortLived = bobOf(fake->deviceId());
    // The 3 s count from here and have to cover the announcement and the first listing. The lapse
    // then falls well inside the 45 s the next wait allows.
    shortLived.expires = now() + 3;
    fake->setHello(KFakePeer::claimedDevice(
                       fake->deviceId(), QStringLiteral("bob"), QStringLiteral("Bob's desktop")),
        m_cloud.signer().statement(shortLived));
    fake->announce(m_multicastPort);
    ASSERT_TRUE(waitListed(fake->deviceId())) << m_service->log().toStdString();

    // Nothing new is said on the link: the service weighs the statement again when asked.
    EXPECT_TRUE(waitUntil([&] { return !listed(fake->deviceId()); }, stepMs));
    const KFakePeer::ClientRun run = fake->sendAsClient(
        m_service->peerPort(), msgClaimingAlice(fake->deviceId(), m_service->deviceId()), stepMs);
    ASSERT_TRUE(run.helloAnswered);
    EXPECT_EQ(run.ack, notVouched);
}

TEST_F(VouchingTest, ARegistrationTheCloudRefusesIsTriedAgainAfterLongerPauses)
{
    // Leaves the service registered as carol, so there is a statement to drop when dave signs in.
    startService(true);
    ASSERT_FALSE(HasFatalFailure());
    // Another user whose token the cloud does not know: Carol's statement must not stay.
    m_client->signIn(QStringLiteral("dave"), QStringLiteral("Dave"), QStringLiteral("stale-token"));
    EXPECT_TRUE(
        m_service->waitForLog(QStringLiteral("this device's statement is dropped"), stepMs));
    EXPECT_TRUE(m_service->waitForLog(
        QStringLiteral("registering this device with the cloud failed: HTTP 401"), stepMs));
    // This awaits the first pause, of 2 s, and not the ones after it.
    EXPECT_TRUE(m_service->waitForLog(
        QStringLiteral("registering this device with the cloud: trying again in 2 s"), stepMs))
        << m_service->log().toStdString();
    // Checked after the failure and the retry have been logged, the places where the token could
    // have slipped into the text.
    EXPECT_FALSE(m_service->log().contains(QStringLiteral("stale-token")));
}

} // namespace
