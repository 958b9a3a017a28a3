/*
 * Runs KLanDiscovery objects against each other on the loopback interface, with a DiscoveryProbe
 * on the same multicast port that sends hand-made datagrams and counts what it hears. The fixture
 * chooses port and options; a test changes options before it starts a service, because start() is
 * given them there. A DiscoveryRecorder collects what one service reports, and CAT_TRY_ASSERT
 * waits up to timeoutMs for a condition. To show that something does not happen, a test waits for
 * a later event from another device, or sets the timers so long that they cannot be the cause.
 */
#include "cloudservice/discovery/klandiscovery.h"
#include "discoveryprobe.h"
#include "discoveryrecorder.h"
#include "support/casename.h"
#include "support/logcapture.h"
#include "support/waituntil.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

namespace {

using Type = KDiscoveryDatagram::Type;

// Generous: CI has two cores and runs everything under AddressSanitizer as well.
constexpr int timeoutMs = 20000;
// Long enough that nothing in a test is explained by a periodic announcement or a loss.
constexpr int neverMs = 600000;

// The SHA-256 of the name as 64 lowercase hex digits: the same name gives the same id, so a test
// can refer to a peer by name wherever it needs the id.
QString deviceIdFor(const char* name)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray(name), QCryptographicHash::Sha256).toHex());
}

// Goes through toBytes(), so the result is well formed; the cases that need a broken datagram edit
// these bytes afterwards.
QByteArray datagram(Type type, const QString& deviceId, quint16 peerPort, quint64 generation)
{
    KDiscoveryDatagram d;
    d.type = type;
    d.deviceId = deviceId;
    d.peerPort = peerPort;
    d.generation = generation;
    return d.toBytes();
}

// The captured lines as one text, so that contains() finds a fragment in whichever line has it. A
// fragment must lie within one line.
QString discoveryLog(const LogCapture& log)
{
    return log.texts(QStringLiteral("service.discovery")).join(QLatin1Char('\n'));
}

// Each test has a multicast port of its own, so that test processes running side by side do
// not hear each other.
class LanDiscoveryTest : public ::testing::Test
{
protected:
    // Leaves the probe open on the port that m_options names, so services started later with these
    // options share it. ASSERT_TRUE here keeps the test body from running without a probe.
    void SetUp() override
    {
        m_options.interfaceName = QStringLiteral("lo");
        // At these values about ten announcements in a row must go missing before a peer counts as
        // lost.
        m_options.announceIntervalMs = 100;
        m_options.lostAfterMs = 1000;
        // A random port may be one another process holds right now: a few others are tried.
        QString error;
        bool opened = false;
        // The upper bound is exclusive, so ports run from 40000 to 60000. The loop ends at the
        // first port that opens; after 20 failures error holds the message of the last.
        for (int attempt = 0; attempt < 20 && !opened; ++attempt) {
            m_options.port
                = static_cast<quint16>(QRandomGenerator::global()->bounded(40000, 60001));
            opened = m_probe.open(m_options.group, m_options.port, &error);
        }
        ASSERT_TRUE(opened) << error.toStdString();
    }

    // Call it before startService, which passes m_options to start(). The two values go together:
    // start() refuses a loss time that equals the announcement interval.
    void setTiming(int announceIntervalMs, int lostAfterMs)
    {
        m_options.announceIntervalMs = announceIntervalMs;
        m_options.lostAfterMs = lostAfterMs;
    }

    // Returns a service that is already switched on, owned by the caller, or null after a recorded
    // failure; callers therefore check the pointer before they use it. The id and port are set
    // before start(), and switching on comes last because that sends the first announcement.
    std::unique_ptr<KLanDiscovery> startService(const char* name, quint16 peerPort)
    {
        auto discovery = std::make_unique<KLanDiscovery>();
        discovery->setLocal(deviceIdFor(name), peerPort);
        QString error;
        if (!discovery->start(m_options, &error)) {
            // ASSERT_TRUE would not compile here, as it returns without a value; the failure is
            // recorded and null tells the caller to stop.
            ADD_FAILURE() << "discovery did not start: " << error.toStdString();
            return nullptr;
        }
        discovery->setEnabled(true);
        return discovery;
    }

    void announce(const char* name, quint16 peerPort, quint64 generation,
        const QHostAddress& from = QHostAddress::LocalHost)
    {
        m_probe.send(datagram(Type::Announce, deviceIdFor(name), peerPort, generation), from);
    }

    KLanDiscovery::Options m_options;
    // Sends and listens for the whole test. Its counts show what services put on the wire, whereas
    // a recorder shows what a service made of it.
    DiscoveryProbe m_probe;
};

// Alice's recorder exists before Bob starts, so no report about him can come too early for it. Bob
// starts second and still has to learn of Alice.
TEST_F(LanDiscoveryTest, twoServicesFindEachOtherButNotThemselves)
{
    auto alice = startService("alice", 41001);
    ASSERT_TRUE(alice);
    DiscoveryRecorder aliceSaw(*alice);
    auto bob = startService("bob", 41002);
    ASSERT_TRUE(bob);
    DiscoveryRecorder bobSaw(*bob);

    CAT_TRY_ASSERT(aliceSaw.announcementsOf(deviceIdFor("bob")).size() == 1, timeoutMs);
    CAT_TRY_ASSERT(bobSaw.announcementsOf(deviceIdFor("alice")).size() == 1, timeoutMs);
    const auto bobAsAliceSawIt = aliceSaw.announcementsOf(deviceIdFor("bob")).first();
    // The address is that of the datagram's sender; the port and generation come from its
    // contents.
    EXPECT_EQ(bobAsAliceSawIt.address, QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(bobAsAliceSawIt.peerPort, 41002);
    EXPECT_EQ(bobAsAliceSawIt.generation, bob->generation());
    const auto aliceAsBobSawIt = bobSaw.announcementsOf(deviceIdFor("alice")).first();
    EXPECT_EQ(aliceAsBobSawIt.address, QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(aliceAsBobSawIt.peerPort, 41001);

    // Each has heard its own announcements several times by now, as the probe did.
    CAT_TRY_ASSERT(m_probe.countOf(deviceIdFor("alice"), Type::Announce) >= 3
            && m_probe.countOf(deviceIdFor("bob"), Type::Announce) >= 3,
        timeoutMs);
    // Comparing the whole list catches a repeated id as well as a stranger. It is done after at
    // least three announcements from each side, so repeats had their chance to show.
    EXPECT_EQ(aliceSaw.announcedIds(), QStringList { deviceIdFor("bob") })
        << "repeated announcements are no news, and its own are none";
    EXPECT_EQ(bobSaw.announcedIds(), QStringList { deviceIdFor("alice") });
    EXPECT_TRUE(aliceSaw.lost().isEmpty());
}

TEST_F(LanDiscoveryTest, aNewGenerationIsAnnouncedAtOnce)
{
    // Announcements 300 seconds apart lie far beyond the 20 second timeout, so a second one within
    // the test can come from bumpGeneration() alone. Half of neverMs keeps the interval below the
    // loss time.
    setTiming(neverMs / 2, neverMs);
    auto alice = startService("alice", 41001);
    ASSERT_TRUE(alice);
    DiscoveryRecorder aliceSaw(*alice);
    auto bob = startService("bob", 41002);
    ASSERT_TRUE(bob);
    CAT_TRY_ASSERT(aliceSaw.announcementsOf(deviceIdFor("bob")).size() == 1, timeoutMs);

    const quint64 before = bob->generation();
    bob->bumpGeneration();
    EXPECT_EQ(bob->generation(), before + 1);
    // Bob's address and port are unchanged: the higher generation by itself makes Alice report him
    // a second time.
    CAT_TRY_ASSERT(aliceSaw.announcementsOf(deviceIdFor("bob")).size() == 2, timeoutMs);
    EXPECT_EQ(aliceSaw.announcementsOf(deviceIdFor("bob")).last().generation, before + 1);
}

// With a loss time of 600 seconds, silence cannot explain why Alice loses Bob within the timeout;
// his bye must have done it.
TEST_F(LanDiscoveryTest, switchingOffSaysByeAndThePeerLosesItAtOnce)
{
    setTiming(neverMs / 2, neverMs);
    auto alice = startService("alice", 41001);
    ASSERT_TRUE(alice);
    DiscoveryRecorder aliceSaw(*alice);
    auto bob = startService("bob", 41002);
    ASSERT_TRUE(bob);
    DiscoveryRecorder bobSaw(*bob);
    CAT_TRY_ASSERT(aliceSaw.announcementsOf(deviceIdFor("bob")).size() == 1, timeoutMs);
    CAT_TRY_ASSERT(bobSaw.announcementsOf(deviceIdFor("alice")).size() == 1, timeoutMs);

    bob->setEnabled(false);
    EXPECT_FALSE(bob->isEnabled());
    // Checked without waiting: setEnabled(false) has to report the losses before it returns.
    // Alice's side needs a wait, since the bye reaches her through the socket.
    EXPECT_EQ(bobSaw.lost(), QStringList { deviceIdFor("alice") }) << "off forgets every device";
    EXPECT_EQ(bob->deviceCount(), 0);
    CAT_TRY_ASSERT(aliceSaw.lost() == QStringList { deviceIdFor("bob") }, timeoutMs);
    EXPECT_EQ(m_probe.countOf(deviceIdFor("bob"), Type::Bye), 1);
    EXPECT_EQ(alice->deviceCount(), 0);
}

TEST_F(LanDiscoveryTest, stoppingSaysBye)
{
    setTiming(neverMs / 2, neverMs);
    auto bob = startService("bob", 41002);
    ASSERT_TRUE(bob);
    // Destroys the service while it is still switched on, so the bye has to go out during
    // destruction, without a call to setEnabled(false).
    bob.reset();
    CAT_TRY_ASSERT(m_probe.countOf(deviceIdFor("bob"), Type::Bye) == 1, timeoutMs);
}

TEST_F(LanDiscoveryTest, switchedOffItNeitherAnnouncesNorAnswersNorListens)
{
    // Answers without delay, so an answer from Bob, if he sent one, would not be held back beyond
    // the time the test watches.
    m_options.maxAnswerDelayMs = 0;
    auto bob = startService("bob", 41002);
    ASSERT_TRUE(bob);
    DiscoveryRecorder bobSaw(*bob);
    // Carol stays on: what she sends shows how long Bob had to send something too.
    auto carol = startService("carol", 41003);
    ASSERT_TRUE(carol);
    CAT_TRY_ASSERT(bobSaw.announcementsOf(deviceIdFor("carol")).size() == 1, timeoutMs);

    bob->setEnabled(false);
    CAT_TRY_ASSERT(m_probe.countOf(deviceIdFor("bob"), Type::Bye) == 1, timeoutMs);
    // Taken once the probe has seen the bye; otherwise the bye could arrive later and look like
    // something sent while switched off.
    const int bobSentBefore = m_probe.datagramsOf(deviceIdFor("bob")).size();
    const int carolSentBefore = m_probe.countOf(deviceIdFor("carol"), Type::Announce);
    m_probe.send(datagram(Type::Query, deviceIdFor("probe"), 9, 0));
    announce("dave", 41004, 1);

    // An answer, then several periodic announcements from Carol.
    CAT_TRY_ASSERT(
        m_probe.countOf(deviceIdFor("carol"), Type::Announce) >= carolSentBefore + 4, timeoutMs);
    EXPECT_EQ(m_probe.datagramsOf(deviceIdFor("bob")).size(), bobSentBefore);
    // Dave's announcement was sent while Bob was off, so his id must not appear here.
    EXPECT_EQ(bobSaw.announcedIds(), QStringList { deviceIdFor("carol") });
    EXPECT_EQ(bob->deviceCount(), 0);
}

TEST_F(LanDiscoveryTest, aQueryMakesEnabledServicesAnswer)
{
    setTiming(neverMs / 2, neverMs);
    auto bob = startService("bob", 41002);
    ASSERT_TRUE(bob);
    // Switching on announces once; the next periodic one is far away.
    CAT_TRY_ASSERT(m_probe.countOf(deviceIdFor("bob"), Type::Announce) == 1, timeoutMs);

    // The second announcement can only be the answer, because the next periodic one is 300 seconds
    // away.
    m_probe.send(datagram(Type::Query, deviceIdFor("probe"), 9, 0));
    CAT_TRY_ASSERT(m_probe.countOf(deviceIdFor("bob"), Type::Announce) == 2, timeoutMs);

    // A service switched on later asks, and so learns of Bob long before his next announcement.
    auto alice = startService("alice", 41001);
    ASSERT_TRUE(alice);
    DiscoveryRecorder aliceSaw(*alice);
    CAT_TRY_ASSERT(m_probe.countOf(deviceIdFor("alice"), Type::Query) == 1, timeoutMs);
    CAT_TRY_ASSERT(aliceSaw.announcementsOf(deviceIdFor("bob")).size() == 1, timeoutMs);
}

TEST_F(LanDiscoveryTest, aDeviceThatFallsSilentIsLostWhileOneThatAnnouncesStays)
{
    // Bob can announce about eight times within the 800 ms after which the silent device is lost,
    // so one late announcement does not cost him his place.
    setTiming(100, 800);
    auto alice = startService("alice", 41001);
    ASSERT_TRUE(alice);
    DiscoveryRecorder aliceSaw(*alice);
    auto bob = startService("bob", 41002);
    ASSERT_TRUE(bob);
    announce("silent", 41009, 1);
    CAT_TRY_ASSERT(aliceSaw.announcementsOf(deviceIdFor("silent")).size() == 1, timeoutMs);
    CAT_TRY_ASSERT(aliceSaw.announcementsOf(deviceIdFor("bob")).size() == 1, timeoutMs);

    CAT_TRY_ASSERT(aliceSaw.lostCount(deviceIdFor("silent")) == 1, timeoutMs);
    EXPECT_EQ(aliceSaw.lostCount(deviceIdFor("bob")), 0);
    // The device that remains is Bob.
    EXPECT_EQ(alice->deviceCount(), 1);
}

// What a second datagram about a device already known does.
struct FollowUpCase
{
    const char* name;
    Type type;
    quint16 peerPort;
    quint64 generation;
    // The loopback address the second datagram is sent from.
    const char* from;
    // Whether Alice reports the device a second time, with the new values.
    bool announcedAgain;
    // Whether she reports it lost.
    bool lost;

    // Lets GoogleTest print a case by its name instead of its bytes.
    friend std::ostream& operator<<(std::ostream& os, const FollowUpCase& c)
    {
        return os << c.name;
    }
};

class LanDiscoveryFollowUp : public LanDiscoveryTest,
                             public ::testing::WithParamInterface<FollowUpCase>
{ };

// Makes a device known, sends the second datagram about it, and then counts Alice's reports. For
// aNewGeneration, generation 8 follows 7, so two reports are expected and the last carries 8; for
// theSameAnnouncement there is still one.
TEST_P(LanDiscoveryFollowUp, changesWhatIsKnownOnlyWhenItShould)
{
    const FollowUpCase& c = GetParam();
    setTiming(neverMs / 2, neverMs);
    auto alice = startService("alice", 41001);
    ASSERT_TRUE(alice);
    DiscoveryRecorder aliceSaw(*alice);
    const QString known = deviceIdFor("known");
    announce("known", 5000, 7);
    CAT_TRY_ASSERT(aliceSaw.announcementsOf(known).size() == 1, timeoutMs);

    m_probe.send(
        datagram(c.type, known, c.peerPort, c.generation), QHostAddress(QLatin1String(c.from)));
    // Alice reads datagrams in order: once she knows the next device, she has read the one above.
    announce("marker", 5001, 1);
    CAT_TRY_ASSERT(aliceSaw.announcementsOf(deviceIdFor("marker")).size() == 1, timeoutMs);

    const auto seen = aliceSaw.announcementsOf(known);
    ASSERT_EQ(seen.size(), c.announcedAgain ? 2 : 1);
    if (c.announcedAgain) {
        EXPECT_EQ(seen.last().address, QHostAddress(QLatin1String(c.from)));
        EXPECT_EQ(seen.last().peerPort, c.peerPort);
        EXPECT_EQ(seen.last().generation, c.generation);
    }
    // The loss time is 600 seconds, so a loss counted here comes from the second datagram.
    EXPECT_EQ(aliceSaw.lostCount(known), c.lost ? 1 : 0);
}

// The announcements after the first row change one field each. The last two rows show that a bye
// counts when it comes from the address the device is known at, and is ignored from another.
INSTANTIATE_TEST_SUITE_P(Datagrams, LanDiscoveryFollowUp,
    ::testing::Values(
        FollowUpCase { "theSameAnnouncement", Type::Announce, 5000, 7, "127.0.0.1", false, false },
        FollowUpCase { "aNewGeneration", Type::Announce, 5000, 8, "127.0.0.1", true, false },
        FollowUpCase { "aNewPeerPort", Type::Announce, 5005, 7, "127.0.0.1", true, false },
        FollowUpCase { "aNewSourceAddress", Type::Announce, 5000, 7, "127.0.0.2", true, false },
        FollowUpCase { "aQueryFromIt", Type::Query, 5000, 7, "127.0.0.1", false, false },
        FollowUpCase { "byeFromItsAddress", Type::Bye, 5000, 7, "127.0.0.1", false, true },
        FollowUpCase { "byeFromAnotherAddress", Type::Bye, 5000, 7, "127.0.0.2", false, false }),
    CaseName());

// Datagrams that must be dropped, and the log line that says so. The real peer is looked for
// after them, unless the case needs it known before.
struct DropCase
{
    const char* name;
    // Applied to the options before Alice starts.
    std::function<void(KLanDiscovery::Options&)> configure;
    std::function<void(DiscoveryProbe&)> send;
    // A fragment of the expected line, not necessarily the whole of it.
    const char* logged;
    // Set when the datagrams could use up the room that Bob needs, since he comes from the same
    // address.
    bool peerFirst;
    // How many of the datagrams sent may still count as devices.
    int maxAnnounced;

    friend std::ostream& operator<<(std::ostream& os, const DropCase& c) { return os << c.name; }
};

class LanDiscoveryDrops : public LanDiscoveryTest, public ::testing::WithParamInterface<DropCase>
{ };

// Alice starts with the case's options and receives the bad datagrams; the test waits for the log
// line before it counts what got through. Bob, whether known before or started afterwards, must be
// found once and not lost, so dropping must not cost Alice a real peer.
TEST_P(LanDiscoveryDrops, withALogLineWhileARealPeerIsStillFound)
{
    const DropCase& c = GetParam();
    LogCapture log;
    c.configure(m_options);
    auto alice = startService("alice", 41001);
    ASSERT_TRUE(alice);
    DiscoveryRecorder aliceSaw(*alice);
    std::unique_ptr<KLanDiscovery> bob;
    if (c.peerFirst) {
        bob = startService("bob", 41002);
        ASSERT_TRUE(bob);
        CAT_TRY_ASSERT(aliceSaw.announcementsOf(deviceIdFor("bob")).size() == 1, timeoutMs);
    }

    c.send(m_probe);
    CAT_TRY_ASSERT(discoveryLog(log).contains(QLatin1String(c.logged)), timeoutMs);
    // Bob, if he started first, is one of the reports and is not the probe's doing.
    const int announcedFromProbe = aliceSaw.announced().size() - (bob ? 1 : 0);
    EXPECT_LE(announcedFromProbe, c.maxAnnounced);

    if (!bob) {
        bob = startService("bob", 41002);
        ASSERT_TRUE(bob);
    }
    CAT_TRY_ASSERT(aliceSaw.announcementsOf(deviceIdFor("bob")).size() == 1, timeoutMs);
    EXPECT_EQ(aliceSaw.lostCount(deviceIdFor("bob")), 0);
    EXPECT_LE(alice->deviceCount(), m_options.maxDevices);
}

// Four datagrams, each wrong in one way: no JSON, another version, port zero, an unexpected field.
// The edits rely on the exact text that toBytes() writes; if a pattern were not found, replace()
// would change nothing and a valid announcement would go out.
void sendMalformed(DiscoveryProbe& probe)
{
    const QString id = deviceIdFor("mallory");
    probe.send("not json");
    probe.send(datagram(Type::Announce, id, 9, 1).replace("\"v\":1", "\"v\":2"));
    probe.send(datagram(Type::Announce, id, 9, 1).replace("\"port\":9", "\"port\":0"));
    probe.send(datagram(Type::Announce, id, 9, 1).replace("}", ",\"name\":\"Mallory\"}"));
}

void sendOversized(DiscoveryProbe& probe)
{
    QByteArray bytes = datagram(Type::Announce, deviceIdFor("mallory"), 9, 1);
    // Spaces after the opening brace leave the JSON valid, so size is the sole reason to drop it.
    bytes.insert(1, QByteArray(2000, ' '));
    probe.send(bytes);
}

// Far beyond the rate: each is a device of its own, so every one that got through shows. The
// receiving socket's queue may hold fewer than all of them, but still far more than the rate.
void sendFlood(DiscoveryProbe& probe)
{
    // The ids are made from "0" to "399". The temporary byte array lives until the full expression
    // ends, so the pointer stays valid during the call.
    for (int i = 0; i < 400; ++i)
        probe.send(datagram(Type::Announce, deviceIdFor(QByteArray::number(i).constData()), 9, 1));
}

void sendManyDevices(DiscoveryProbe& probe)
{
    for (int i = 0; i < 6; ++i)
        probe.send(datagram(Type::Announce, deviceIdFor(QByteArray::number(i).constData()), 9, 1));
}

INSTANTIATE_TEST_SUITE_P(Cases, LanDiscoveryDrops,
    ::testing::Values(
        DropCase { "malformed", [](KLanDiscovery::Options&) {}, sendMalformed,
            "dropped 4 datagrams in the last second (malformed), the last from 127.0.0.1", false,
            0 },
        DropCase { "oversized", [](KLanDiscovery::Options&) {}, sendOversized,
            "dropped 1 datagram in the last second (oversized, more than 1024 bytes)", false, 0 },
        DropCase { "floodBeyondTheRate",
            [](KLanDiscovery::Options& options) { options.maxDatagramsPerSecond = 20; }, sendFlood,
            "datagrams in the last second (rate limit)", false, 100 },
        DropCase { "moreUnverifiedDevicesFromOneAddressThanItMayHold",
            [](KLanDiscovery::Options& options) { options.maxCandidatesPerAddress = 3; },
            sendManyDevices,
            "dropped 4 datagrams in the last second (unverified devices beyond the limit of 3 per "
            "address and 64 in all)",
            true, 2 }),
    CaseName());

// One change to options that otherwise work, enough to make start() refuse them.
struct StartCase
{
    const char* name;
    std::function<void(KLanDiscovery::Options&)> configure;

    friend std::ostream& operator<<(std::ostream& os, const StartCase& c) { return os << c.name; }
};

class LanDiscoveryStart : public LanDiscoveryTest, public ::testing::WithParamInterface<StartCase>
{ };

// Calls start() directly, since startService would record the refusal as a test failure.
TEST_P(LanDiscoveryStart, refusesOptionsThatCannotWork)
{
    GetParam().configure(m_options);
    KLanDiscovery discovery;
    QString error;
    EXPECT_FALSE(discovery.start(m_options, &error));
    EXPECT_FALSE(error.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, LanDiscoveryStart,
    ::testing::Values(StartCase { "unknownInterface",
                          [](KLanDiscovery::Options& o) {
                              o.interfaceName = QStringLiteral("no-such-if0");
                          } },
        StartCase { "portZero",
            [](KLanDiscovery::Options& o) {
                o.port = 0;
            } },
        StartCase { "unicastGroup",
            [](KLanDiscovery::Options& o) {
                o.group = QHostAddress(QStringLiteral("10.1.2.3"));
            } },
        StartCase { "ipv6Group",
            [](KLanDiscovery::Options& o) {
                // A multicast address, but not an IPv4 one.
                o.group = QHostAddress(QStringLiteral("ff02::1"));
            } },
        StartCase { "lostBeforeTheNextAnnouncement",
            [](KLanDiscovery::Options& o) {
                // Equal is already too short: the loss time has to be longer than the interval.
                o.lostAfterMs = o.announceIntervalMs;
            } },
        StartCase { "answerLaterThanTheLoss",
            [](KLanDiscovery::Options& o) {
                // With the fixture's values this is 1001 ms against a loss time of 1000 ms.
                o.maxAnswerDelayMs = o.lostAfterMs + 1;
            } },
        StartCase { "noDatagramsAllowed",
            [](KLanDiscovery::Options& o) {
                o.maxDatagramsPerSecond = 0;
            } }),
    CaseName());

// The same options succeed first, so the refusal is due to the second call; this also shows that
// the fixture's options are valid before a StartCase changes them.
TEST_F(LanDiscoveryTest, startsOnlyOnce)
{
    KLanDiscovery discovery;
    QString error;
    ASSERT_TRUE(discovery.start(m_options, &error)) << error.toStdString();
    EXPECT_FALSE(discovery.start(m_options, &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
