// A message a receiving service acked to its sender reaches a host of that service, however the
// service stops: its host may read slowly or not at all, and the service may end by SIGTERM or
// by SIGKILL before the host had it.
#include "cloudservice/peers/kpeernetwork.h"
#include "service/rawhostsession.h"
#include "servicepeers/peersamples.h"
#include "softbus/protocol/jsonfields.h"
#include "support/casename.h"
#include "support/kserviceprocess.h"
#include "support/waituntil.h"

#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <ostream>

namespace {

constexpr int stepMs = 30000;
const QHostAddress loopback(QHostAddress::LocalHost);
// Together far more than a local socket's kernel buffer takes: most of it waits in the service.
constexpr int messageCount = 16;
constexpr int contentBytes = 60 * 1024;

const QString action = QStringLiteral("crossaccount.transfer"); // sampleMsg()'s

// The counts a session's (1,13) registrations were told, in order.
QList<int> unreadCounts(const RawHostSession& session)
{
    QList<int> counts;
    for (const RawHostSession::Answer& answer : session.answersOf(1, 13)) {
        Json::Value item;
        int count = -1;
        SoftBus::Protocol::JsonFields::parseObject(answer.body.toStdString(), item);
        SoftBus::Protocol::JsonFields::asInt(item["count"], count);
        counts.append(count);
    }
    return counts;
}

enum class Stop { Term, Kill };

struct StopCase
{
    const char* name;
    // The first session reads everything, or listens and then reads nothing until the end.
    bool hostReads;
    Stop stop;
};

void PrintTo(const StopCase& c, std::ostream* out)
{
    *out << c.name;
}

// A receiving service of its own, and a sender that is the peer network of a service.
class Receiver : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        KServiceProcess::Options options;
        options.dataDir = m_temp.filePath(QStringLiteral("receiver"));
        options.userId = QStringLiteral("user-2"); // whom sampleMsg() writes to
        options.multicastPort = KServiceProcess::uniquePort();
        m_receiver = std::make_unique<KServiceProcess>(options);
        ASSERT_TRUE(m_receiver->start()) << m_receiver->log().toStdString();
        m_identity = makeIdentity(m_temp.path(), QStringLiteral("sender"));
        ASSERT_FALSE(m_identity.isNull());
        m_sender = std::make_unique<KPeerNetwork>(m_identity);
        m_sender->setLocalDevice(sampleDevice(m_identity.deviceId(), QStringLiteral("Sender")));
        QString error;
        ASSERT_TRUE(m_sender->listen(loopback, 0, &error)) << error.toStdString();
    }

    // Sends the messages of these client ids at once; the ids acked 0.
    QList<quint64> send(quint64 first, int count)
    {
        std::map<quint64, int> acks;
        for (quint64 id = first; id < first + quint64(count); ++id) {
            const QString content = QStringLiteral("message %1 ")
                                        .arg(id)
                                        .leftJustified(contentBytes, QLatin1Char('x'));
            Json::Value msg = sampleMsg(m_identity.deviceId(), m_receiver->deviceId(), content);
            msg["client_id"] = Json::UInt64(id);
            m_sender->sendMessage(m_receiver->deviceId(), loopback, m_receiver->peerPort(), msg,
                false, stepMs, [&acks, id](int ack) { acks[id] = ack; });
        }
        EXPECT_TRUE(waitUntil([&] { return int(acks.size()) == count; }, stepMs + 5000));
        QList<quint64> acked;
        for (const auto& [id, ack] : acks) {
            if (ack == 0)
                acked.append(id);
        }
        return acked;
    }

    // Every acked message reached one of the hosts.
    static void expectReached(
        const QList<quint64>& acked, const RawHostSession& first, const RawHostSession& second)
    {
        for (const quint64 id : acked) {
            EXPECT_TRUE(first.wasHanded(id) || second.wasHanded(id))
                << "acked message " << id << " never reached a host";
        }
    }

    void stopReceiver(Stop stop)
    {
        if (stop == Stop::Term)
            m_receiver->stop();
        else
            m_receiver->kill();
    }

    QTemporaryDir m_temp;
    std::unique_ptr<KServiceProcess> m_receiver;
    KServiceIdentity m_identity;
    std::unique_ptr<KPeerNetwork> m_sender;
};

TEST_F(Receiver, aHostListeningLaterGetsWhatAStalledHostDidNotTake)
{
    RawHostSession stalled;
    ASSERT_TRUE(stalled.connectTo(m_receiver->socketPath()));
    ASSERT_TRUE(stalled.listenForMessages(stepMs)) << m_receiver->log().toStdString();
    const QList<quint64> acked = send(1, messageCount);
    ASSERT_EQ(acked.size(), messageCount) << m_receiver->log().toStdString();

    RawHostSession later;
    ASSERT_TRUE(later.connectTo(m_receiver->socketPath()));
    ASSERT_TRUE(later.listenForMessages(stepMs)) << m_receiver->log().toStdString();
    const quint64 marker = messageCount + 1;
    ASSERT_EQ(send(marker, 1), QList<quint64> { marker });
    CAT_TRY_ASSERT((later.readNow(), later.wasHanded(marker)), stepMs);
    // Gone for good: what the stalled host holds now is all it ever gets.
    m_receiver->kill();
    ASSERT_TRUE(stalled.readToTheEnd(stepMs));

    expectReached(acked, stalled, later);
}

class AcknowledgedMessages : public Receiver, public ::testing::WithParamInterface<StopCase>
{ };

TEST_P(AcknowledgedMessages, reachAHostAfterTheReceiverStopsAndComesBack)
{
    const StopCase& c = GetParam();
    RawHostSession before;
    ASSERT_TRUE(before.connectTo(m_receiver->socketPath()));
    ASSERT_TRUE(before.request(1, 13, QStringLiteral("{\"action\":\"%1\"}").arg(action)));
    CAT_TRY_ASSERT((before.readNow(), !before.answersOf(1, 13).isEmpty()), stepMs);
    ASSERT_TRUE(before.listenForMessages(stepMs)) << m_receiver->log().toStdString();

    const QList<quint64> acked = send(1, messageCount);
    ASSERT_EQ(acked.size(), messageCount) << m_receiver->log().toStdString();
    if (c.hostReads) {
        CAT_TRY_ASSERT((before.readNow(), before.handed().size() >= messageCount), stepMs);
        // Answered after every count the handing caused: none of them was ever offline.
        ASSERT_TRUE(before.request(1, 14, QStringLiteral("{\"action\":\"%1\"}").arg(action)));
        CAT_TRY_ASSERT((before.readNow(), !before.answersOf(1, 14).isEmpty()), stepMs);
        EXPECT_EQ(unreadCounts(before), QList<int> { 0 });
        EXPECT_EQ(before.answersOf(1, 14).first().body.count(QStringLiteral("msg_id")), 0);
    }
    stopReceiver(c.stop);
    // What reached the first session's socket is its host's, the service gone or not.
    ASSERT_TRUE(before.readToTheEnd(stepMs));

    ASSERT_TRUE(m_receiver->start()) << m_receiver->log().toStdString();
    RawHostSession after;
    ASSERT_TRUE(after.connectTo(m_receiver->socketPath()));
    ASSERT_TRUE(after.listenForMessages(stepMs)) << m_receiver->log().toStdString();
    // Events come in order: once this one is there, the inbox was handed before it.
    const quint64 marker = messageCount + 1;
    ASSERT_EQ(send(marker, 1), QList<quint64> { marker }) << m_receiver->log().toStdString();
    CAT_TRY_ASSERT((after.readNow(), after.wasHanded(marker)), stepMs);

    QSet<quint64> idsBefore;
    for (const RawHostSession::Handed& handed : before.handed())
        idsBefore.insert(handed.msgId);
    expectReached(acked, before, after);
    for (const quint64 id : qAsConst(acked)) {
        // Written into the first session's socket before a SIGTERM: not handed a second time.
        if (c.stop == Stop::Term) {
            EXPECT_FALSE(before.wasHanded(id) && after.wasHanded(id))
                << "message " << id << " handed again after a clean stop";
        }
    }
    for (const RawHostSession::Handed& handed : after.handed()) {
        if (handed.clientId == marker) {
            EXPECT_FALSE(idsBefore.contains(handed.msgId))
                << "msg_id " << handed.msgId << " given to two messages";
        }
    }
    m_receiver->stop();
}

INSTANTIATE_TEST_SUITE_P(Stops, AcknowledgedMessages,
    ::testing::Values(StopCase { "aHostThatDoesNotReadAndSigterm", false, Stop::Term },
        StopCase { "aHostThatDoesNotReadAndSigkill", false, Stop::Kill },
        StopCase { "aHostThatReadEverythingAndSigterm", true, Stop::Term }),
    CaseName());

} // namespace
