#include "limitsfixture.h"
#include "softbus/protocol/jsonfields.h"
#include "softbus/protocol/messagerecords.h"
#include "softbus/protocol/requestrecords.h"
#include "support/waituntil.h"

#include <QDeadlineTimer>

#include <algorithm>

namespace {

using namespace SoftBus::Protocol;

constexpr int SendsBetweenLooks = 10;

using PeerRestart = LanTest;

// B's service is killed and started again on a new peer port while A's host keeps sending to B
// as A knew it: every send still goes to B's old port until B is checked at its new one.
TEST_P(PeerRestart, aServiceBackOnANewPortIsListedThereAndGetsWhatWasSentMeanwhile)
{
    startBoth();
    ASSERT_FALSE(HasFatalFailure());
    const quint16 oldPort = m_serviceB->peerPort();
    // Killed: no goodbye, so A still has B online at the old port.
    m_serviceB->kill();
    ASSERT_TRUE(m_serviceB->start(StartTimeoutMs)) << m_serviceB->log().toStdString();
    const quint16 newPort = m_serviceB->peerPort();
    ASSERT_NE(newPort, oldPort);

    SendMsgRequest send;
    send.targets = { *m_bSeenByA };
    send.body.action = QStringLiteral("restart");
    send.body.version = 1;
    QStringList acked;
    bool listedAtNewPort = false;
    QDeadlineTimer deadline(StepTimeoutMs);
    for (int i = 0; !listedAtNewPort && !deadline.hasExpired(); ++i) {
        send.body.content = QStringLiteral("meanwhile-%1").arg(i);
        const KSoftBusClient::Answer answer
            = m_clientA->request(1, 4, writeToText(send), StepTimeoutMs);
        // Acked: delivered or held; beyond what may be held, B is among the invalid devices.
        AckMsg ack;
        if (answer.answered && answer.code == 0 && readFromText(answer.body.toStdString(), ack)
            && ack.invalid_devices.isEmpty())
            acked << send.body.content;
        if (i % SendsBetweenLooks == 0) {
            const std::optional<DeviceInfo> b = listed(*m_clientA, m_serviceB->deviceId(), 1);
            listedAtNewPort = b && b->net_info.ports.contains(newPort);
        }
    }
    ASSERT_TRUE(listedAtNewPort) << "A never listed B at its new port\n"
                                 << m_serviceA->log().right(6000).toStdString();
    ASSERT_FALSE(acked.isEmpty());

    KSoftBusClient listener(m_serviceB->socketPath());
    ASSERT_TRUE(listener.waitForConnection(StepTimeoutMs));
    ASSERT_TRUE(listener.listen(1, 6, StepTimeoutMs));
    const auto heard = [&](const QString& content) {
        for (const KSoftBusClient::Event& event : listener.events()) {
            if (event.type == 1 && event.ability == 6 && event.body.contains(content))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(
        waitUntil([&] { return std::all_of(acked.begin(), acked.end(), heard); }, StepTimeoutMs))
        << acked.size() << " acked, not heard: " <<
        [&] {
            QStringList missing;
            for (const QString& content : acked) {
                if (!heard(content))
                    missing << content;
            }
            return missing.join(QLatin1Char(' ')).toStdString();
        }()
        << "\n"
        << m_serviceA->log().right(6000).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Lans, PeerRestart, ::testing::ValuesIn(bothLans), LanCaseName());

} // namespace
