#include "limitsfixture.h"
#include "softbus/protocol/jsonfields.h"
#include "softbus/protocol/messagerecords.h"
#include "softbus/protocol/requestrecords.h"
#include "support/waituntil.h"

#include <algorithm>

namespace {

using namespace SoftBus::Protocol;

constexpr int InboxPerPeer = 4;
constexpr int HeldWhileAway = 3;

class FullInbox : public LimitsFixture
{
protected:
    bool aSends(const QString& content) { return aSendsToB(content, QStringLiteral("inbox")); }
};

// B's host reads nothing, so what A sends fills B's inbox; what A holds while B is away then
// finds that inbox full. A keeps it (A's host was told it is on its way) and offers it again
// until B's host has read the rest and there is room.
TEST_F(FullInbox, heldMessagesAPeerHasNoRoomForYetReachItsHostOnceThereIsRoom)
{
    startBoth({ QStringLiteral("--max-queued-per-peer"), QString::number(InboxPerPeer) });
    ASSERT_FALSE(HasFatalFailure());
    QStringList acked;
    for (int i = 0; i < InboxPerPeer; ++i) {
        const QString content = QStringLiteral("direct-%1").arg(i);
        ASSERT_TRUE(aSends(content)) << m_serviceA->log().right(4000).toStdString();
        acked << content;
    }
    m_serviceB->stop();
    ASSERT_TRUE(
        waitUntil([&] { return !isListed(*m_clientA, m_serviceB->deviceId()); }, StepTimeoutMs))
        << "A still lists B after it stopped";
    for (int i = 0; i < HeldWhileAway; ++i) {
        const QString content = QStringLiteral("held-%1").arg(i);
        ASSERT_TRUE(aSends(content)) << m_serviceA->log().right(4000).toStdString();
        acked << content;
    }
    ASSERT_TRUE(m_serviceB->start(StartTimeoutMs)) << m_serviceB->log().toStdString();
    ASSERT_TRUE(m_serviceB->waitForLog(QStringLiteral("inbox full"), StepTimeoutMs))
        << m_serviceB->log().right(4000).toStdString();

    KSoftBusClient listener(m_serviceB->socketPath());
    ASSERT_TRUE(listener.waitForConnection(StepTimeoutMs));
    ASSERT_TRUE(listener.listen(1, 6, StepTimeoutMs));
    const auto heard = [&](const QString& content) {
        const QList<KSoftBusClient::Event> events = listener.events();
        return std::any_of(events.begin(), events.end(), [&](const KSoftBusClient::Event& event) {
            return event.type == 1 && event.ability == 6 && event.body.contains(content);
        });
    };
    EXPECT_TRUE(
        waitUntil([&] { return std::all_of(acked.begin(), acked.end(), heard); }, StepTimeoutMs))
        << m_serviceA->log().right(6000).toStdString();
}

} // namespace
