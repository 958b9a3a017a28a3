#include "limitsfixture.h"
#include "softbus/protocol/jsonfields.h"
#include "softbus/protocol/messagerecords.h"
#include "softbus/protocol/requestrecords.h"
#include "support/waituntil.h"

#include <algorithm>

namespace {

using namespace SoftBus::Protocol;

constexpr int HeldWhileAway = 3;

class NoUserYet : public LimitsFixture
{
protected:
    bool aSends(const QString& content) { return aSendsToB(content, QStringLiteral("signin")); }
};

// B's service comes back before its host has signed the user in, as at every start of the
// computer. What A held for B while it was away, and what A sends in that window, waits with A
// and reaches B's user once the host signs in: the service had no user to refuse them for.
TEST_F(NoUserYet, messagesForAComputerWhoseUserIsNotSignedInYetReachThatUserOnceSignedIn)
{
    startBoth();
    ASSERT_FALSE(HasFatalFailure());
    m_serviceB->stop();
    ASSERT_TRUE(
        waitUntil([&] { return !isListed(*m_clientA, m_serviceB->deviceId()); }, StepTimeoutMs))
        << "A still lists B after it stopped";
    QStringList acked;
    for (int i = 0; i < HeldWhileAway; ++i) {
        const QString content = QStringLiteral("held-%1").arg(i);
        ASSERT_TRUE(aSends(content)) << m_serviceA->log().right(4000).toStdString();
        acked << content;
    }

    m_clientB.reset();
    m_serviceB = makeService(QStringLiteral("b"), ComputerB, {}, User::NoneYet);
    ASSERT_TRUE(m_serviceB->start(StartTimeoutMs)) << m_serviceB->log().toStdString();
    // B has answered A's offer of what it holds.
    ASSERT_TRUE(m_serviceB->waitForLog(
        QStringLiteral("message from device ") + m_serviceA->deviceId(), StepTimeoutMs))
        << m_serviceB->log().right(4000).toStdString();
    m_bSeenByA = listed(*m_clientA, m_serviceB->deviceId());
    ASSERT_TRUE(m_bSeenByA) << m_serviceA->log().right(4000).toStdString();
    const QString direct = QStringLiteral("direct-before-sign-in");
    ASSERT_TRUE(aSends(direct)) << "the window before sign-in fails a send instead of holding it";
    acked << direct;

    KSoftBusClient host(m_serviceB->socketPath());
    ASSERT_TRUE(host.waitForConnection(StepTimeoutMs));
    // The channel takes a listen only from a signed-in host.
    host.signIn(QStringLiteral("user-b"), QStringLiteral("User B"), QString());
    ASSERT_TRUE(waitUntil([&] { return host.listen(1, 6, StepTimeoutMs); }, StepTimeoutMs));
    const auto heard = [&](const QString& content) {
        const QList<KSoftBusClient::Event> events = host.events();
        return std::count_if(events.begin(), events.end(), [&](const KSoftBusClient::Event& event) {
            return event.type == 1 && event.ability == 6 && event.body.contains(content);
        });
    };
    EXPECT_TRUE(waitUntil(
        [&] {
            return std::all_of(
                acked.begin(), acked.end(), [&](const QString& c) { return heard(c) > 0; });
        },
        StepTimeoutMs))
        << m_serviceA->log().right(6000).toStdString();
    for (const QString& content : acked)
        EXPECT_EQ(heard(content), 1) << content.toStdString();
}

} // namespace
