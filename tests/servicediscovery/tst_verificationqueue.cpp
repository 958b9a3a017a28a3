// The soft bus's queue of announced devices to verify, on links whose checks the test answers:
// failed checks are asked again with back-off, a device that moved is asked at once where it
// is now, and devices known before are served ahead of a flood of made-up ones.
#include "cloudservice/channel/kchannelserver.h"
#include "cloudservice/softbus/ksoftbusservice.h"
#include "scriptedlinks.h"
#include "support/casename.h"
#include "support/logcapture.h"
#include "support/waituntil.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace {

constexpr int timeoutMs = 20000;

QString deviceIdFor(const QByteArray& name)
{
    return QString::fromLatin1(QCryptographicHash::hash(name, QCryptographicHash::Sha256).toHex());
}

QHostAddress lanAddress(int host)
{
    return QHostAddress(QStringLiteral("10.77.%1.%2").arg(host / 250).arg(host % 250 + 1));
}

class VerificationQueueTest : public ::testing::Test
{
protected:
    void start(int retryFirstMs = 20, int retryMaxMs = 200)
    {
        KSoftBusService::Config config;
        config.dataDir = m_dataDir.path();
        config.deviceId = QString(64, QLatin1Char('a'));
        config.discovery = true;
        config.peerPort = 1;
        config.ip = QStringLiteral("127.0.0.1");
        config.retryFirstMs = retryFirstMs;
        config.retryMaxMs = retryMaxMs;
        m_service = std::make_unique<KSoftBusService>(m_channel, m_links, config);
        m_service->signIn(QStringLiteral("user-1"), QStringLiteral("User One"));
        QObject::connect(m_service.get(), &KSoftBusService::deviceVerified,
            [this](const QString& deviceId) { m_listed.append(deviceId); });
    }

    void announce(
        const QString& deviceId, const QHostAddress& address, quint16 port, quint64 generation = 1)
    {
        m_service->onDeviceAnnounced(deviceId, address, port, generation);
    }

    QTemporaryDir m_dataDir;
    KChannelServer m_channel;
    ScriptedLinks m_links;
    std::unique_ptr<KSoftBusService> m_service;
    QStringList m_listed;
};

// A device whose first checks fail is asked again until it answers, unless asking again is no
// use: the address answers as another device, or the device is gone.
struct RetryCase
{
    enum Lost { NotLost, WhileAsked, AfterItFailed };
    const char* name;
    int failures;
    // The announced device sits where a verified device answers.
    bool atAnotherDevicesPort;
    Lost lost;
    bool listed;

    friend std::ostream& operator<<(std::ostream& os, const RetryCase& c) { return os << c.name; }
};

class RetriedCheck : public VerificationQueueTest, public ::testing::WithParamInterface<RetryCase>
{ };

TEST_P(RetriedCheck, listsTheDeviceOnceItAnswersOrGivesUpWhenAskingAgainIsNoUse)
{
    const RetryCase& c = GetParam();
    LogCapture log;
    const QString bob = deviceIdFor("bob");
    const QString carol = deviceIdFor("carol");
    // Carol answers at once and is the other device at the port. Dave, announced after bob's
    // first failure, fails twice and is the clock: once he is listed, bob would have been
    // asked again.
    const QString dave = deviceIdFor("dave");
    m_links.setPolicy([&](const ScriptedLinks::Check& check, int earlier) -> std::optional<bool> {
        if (check.deviceId == bob && c.lost == RetryCase::WhileAsked)
            return std::nullopt;
        if (check.deviceId == bob)
            return earlier >= c.failures;
        return check.deviceId != dave || earlier >= 2;
    });
    start();
    announce(carol, lanAddress(1), 7000);
    CAT_TRY_ASSERT(m_listed.contains(carol), timeoutMs);

    announce(bob, lanAddress(1), c.atAnotherDevicesPort ? 7000 : 7001);
    if (c.listed) {
        CAT_TRY_ASSERT(m_listed.contains(bob), timeoutMs);
        EXPECT_EQ(m_links.checksOf(bob), c.failures + 1);
        return;
    }
    if (c.lost == RetryCase::WhileAsked) {
        ASSERT_EQ(m_links.checksOf(bob), 1);
        m_service->onDeviceLost(bob);
        m_links.answer(m_links.checks().size() - 1, false);
    }
    const auto failed = [&] {
        return log.texts(QStringLiteral("service.softbus"))
                   .filter(QStringLiteral("device %1 at").arg(bob))
                   .size()
            == 1;
    };
    CAT_TRY_ASSERT(failed(), timeoutMs);
    if (c.lost == RetryCase::AfterItFailed)
        m_service->onDeviceLost(bob);
    announce(dave, lanAddress(2), 7000);
    CAT_TRY_ASSERT(m_listed.contains(dave), timeoutMs);
    EXPECT_EQ(m_links.checksOf(bob), 1) << "asked once only";
    EXPECT_FALSE(m_listed.contains(bob));
}

INSTANTIATE_TEST_SUITE_P(Cases, RetriedCheck,
    ::testing::Values(RetryCase { "refusedOnce", 1, false, RetryCase::NotLost, true },
        RetryCase { "refusedThreeTimes", 3, false, RetryCase::NotLost, true },
        RetryCase { "answeredByAnotherDevice", 1, true, RetryCase::NotLost, false },
        RetryCase { "lostWhileAsked", 1, false, RetryCase::WhileAsked, false },
        RetryCase { "lostAfterItFailed", 1, false, RetryCase::AfterItFailed, false }),
    CaseName());

// A device announced at a new port (it restarted) is asked there at once, whatever its old
// port waits for: the back-off after its failures, or an answer that has not come yet.
struct NewPortCase
{
    const char* name;
    bool oldStillAsked;

    friend std::ostream& operator<<(std::ostream& os, const NewPortCase& c) { return os << c.name; }
};

class NewPort : public VerificationQueueTest, public ::testing::WithParamInterface<NewPortCase>
{ };

TEST_P(NewPort, isAskedAtOnce)
{
    const NewPortCase& c = GetParam();
    const QString bob = deviceIdFor("bob");
    // Dave fails twice and is the clock: once he is listed, bob would have been asked again.
    const QString dave = deviceIdFor("dave");
    m_links.setPolicy([&](const ScriptedLinks::Check& check, int earlier) -> std::optional<bool> {
        if (check.deviceId == dave)
            return earlier >= 2;
        if (check.port == 7001 && c.oldStillAsked)
            return std::nullopt;
        return check.port == 7002;
    });
    // Asked again once soon, then not for a minute.
    start(20, 60000);
    announce(bob, lanAddress(1), 7001);
    const int oldChecks = c.oldStillAsked ? 1 : 2;
    CAT_TRY_ASSERT(m_links.checksOf(bob, 7001) == oldChecks, timeoutMs);
    if (!c.oldStillAsked) {
        CAT_TRY_ASSERT(m_links.checks().last().answered, timeoutMs);
        QCoreApplication::processEvents();
    }

    // Discovery offers an unverified device again now and then: that waits its turn.
    announce(bob, lanAddress(1), 7001);
    EXPECT_EQ(m_links.checks().size(), oldChecks);

    announce(bob, lanAddress(1), 7002);
    ASSERT_EQ(m_links.checks().size(), oldChecks + 1) << "asked at the new port at once";
    EXPECT_EQ(m_links.checks().last().port, 7002);
    CAT_TRY_ASSERT(m_listed.contains(bob), timeoutMs);
    if (c.oldStillAsked) {
        // The old port's late refusal neither takes bob away nor is asked again.
        m_links.answer(0, false);
        announce(dave, lanAddress(2), 7000);
        CAT_TRY_ASSERT(m_listed.contains(dave), timeoutMs);
        EXPECT_EQ(m_links.checksOf(bob, 7001), 1);
        announce(bob, lanAddress(1), 7002);
        EXPECT_EQ(m_listed.count(bob), 2) << "still listed where it answered";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NewPort,
    ::testing::Values(NewPortCase { "whileTheOldWaitsItsBackOff", false },
        NewPortCase { "whileTheOldIsStillAsked", true }),
    CaseName());

// A known device restarts while unknown ones flood the queue, their checks never answered (as
// addresses where nobody is): it is asked again as soon as it is announced.
struct RestartCase
{
    const char* name;
    quint16 portAfterRestart;

    friend std::ostream& operator<<(std::ostream& os, const RestartCase& c) { return os << c.name; }
};

class KnownDeviceUnderFlood : public VerificationQueueTest,
                              public ::testing::WithParamInterface<RestartCase>
{ };

TEST_P(KnownDeviceUnderFlood, isAskedAgainAheadOfTheUnknownOnes)
{
    const QString bob = deviceIdFor("bob");
    bool bobIsUp = true;
    m_links.setPolicy([&](const ScriptedLinks::Check& check, int) -> std::optional<bool> {
        if (check.deviceId != bob)
            return std::nullopt;
        return bobIsUp;
    });
    start();
    announce(bob, lanAddress(0), 7000);
    CAT_TRY_ASSERT(m_listed.count(bob) == 1, timeoutMs);

    constexpr int flood = 400;
    for (int i = 0; i < flood; ++i)
        announce(deviceIdFor("forged-" + QByteArray::number(i)), lanAddress(1 + i % 100), 9);
    const int floodChecks = m_links.checks().size() - 1;
    EXPECT_GT(floodChecks, 0);
    EXPECT_LT(floodChecks, 32) << "unknown devices take only their share of the checks";

    bobIsUp = false;
    m_service->onDeviceLost(bob);
    CAT_TRY_ASSERT(m_links.checksOf(bob) == 2, timeoutMs);
    CAT_TRY_ASSERT(m_links.checks().last().answered, timeoutMs);
    QCoreApplication::processEvents();
    bobIsUp = true;
    announce(bob, lanAddress(0), GetParam().portAfterRestart, 2);
    ASSERT_EQ(m_links.checksOf(bob), 3) << "asked at once, not after the flood";
    EXPECT_EQ(m_links.checks().size(), floodChecks + 3) << "no unknown device went first";
    CAT_TRY_ASSERT(m_listed.count(bob) == 2, timeoutMs);
}

INSTANTIATE_TEST_SUITE_P(Cases, KnownDeviceUnderFlood,
    ::testing::Values(RestartCase { "atTheSamePort", 7000 }, RestartCase { "atANewPort", 7001 }),
    CaseName());

} // namespace
