// Floods the receiver's service from two sides: forged discovery announcements from another
// computer of the LAN, and soft-bus requests from a host session on its own channel. While the
// flood lasts a real call must be answered, and afterwards the service's memory must not have
// grown without bound.
#include "faultlanfixture.h"
#include "kfaultcommand.h"
#include "knetnssocket.h"
#include "ksoftbusbenchclient.h"
#include "support/waituntil.h"

#include <QElapsedTimer>
#include <QHostAddress>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>

namespace {

using SoftBus::Protocol::Operation;

constexpr int Attacker = 2;
constexpr int Burst = 200;
// Generous: the heap of a service that handled a flood keeps what it once took, and a
// sanitizer build adds to it; a leak per datagram or per request goes far past it.
constexpr qint64 GrowthBoundKiB = 64 * 1024;

class FloodTest : public FaultLanFixture
{
protected:
    void SetUp() override
    {
        requireTools({});
        if (IsSkipped())
            return;
        startLan(3);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(listed(Sender, Receiver)) << service(Sender).log().toStdString();
        ASSERT_TRUE(listed(Receiver, Sender)) << service(Receiver).log().toStdString();
        m_rssBefore = residentKiB(Receiver);
        ASSERT_GT(m_rssBefore, 0) << "the receiver's memory cannot be read";
        startProbe();
        ASSERT_TRUE(waitUntil([this] { return m_probe->isConnected(); }, StepTimeoutMs));
    }

    // One real call placed a quarter into the flood, from a session of its own that does not
    // wait: the flood goes on while the service answers it, or not.
    void startProbe()
    {
        m_probe = std::make_unique<KSoftBusBenchClient>(service(Receiver).socketPath());
        const QString sender = service(Sender).deviceId();
        m_probe->setEventHandler([this, sender](const KSoftBusBenchClient::Event& event) {
            if (event.answer && event.code == 0 && event.body.contains(sender))
                m_probeAnswered = true;
        });
    }

    void placeProbe()
    {
        ASSERT_TRUE(m_probe->isConnected());
        ASSERT_TRUE(m_probe->send({ 2, 2 }, R"({"status":1})"));
    }

    std::unique_ptr<KSoftBusBenchClient> m_probe;
    bool m_probeAnswered = false;

    void expectBounded(const QString& campaign, int sent, bool answered, const QString& extra = {})
    {
        const qint64 after = residentKiB(Receiver);
        std::printf("faults: %s sent=%d answered-during=%d rss-before-kib=%lld "
                    "rss-after-kib=%lld%s\n",
            qPrintable(campaign), sent, answered ? 1 : 0, static_cast<long long>(m_rssBefore),
            static_cast<long long>(after), qPrintable(extra));
        EXPECT_TRUE(answered) << "the real call was not answered while the flood lasted";
        EXPECT_TRUE(service(Receiver).isRunning()) << service(Receiver).log().toStdString();
        EXPECT_GT(after, 0);
#if !defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer keeps what is freed in quarantine (256 MiB): growth means nothing.
        EXPECT_LT(after - m_rssBefore, GrowthBoundKiB);
#endif
    }

    qint64 m_rssBefore = 0;
};

// Announcements of made-up devices from the attacker's computer, as fast as it can send them,
// in bursts with the event loop turned between them.
TEST_F(FloodTest, forgedAnnouncementsLeaveTheServiceAnsweringAndItsMemoryBounded)
{
    const int total = KFaultCommand::longForm() ? 500000 : 40000;
    const int fd
        = KNetnsSocket::boundUdp(m_lan->name(Attacker), QHostAddress(m_lan->address(Attacker)),
            QString::fromLatin1(KNetworkNamespaces::InterfaceName));
    ASSERT_GE(fd, 0);
    sockaddr_in group {};
    group.sin_family = AF_INET;
    group.sin_port = htons(m_multicastPort);
    group.sin_addr.s_addr = htonl(QHostAddress(QStringLiteral("239.255.77.77")).toIPv4Address());
    int sent = 0;
    for (int i = 0; i < total; ++i) {
        const QByteArray datagram
            = QStringLiteral(R"({"v":1,"t":"announce","id":"%1","port":%2,"gen":%3})")
                  .arg(i, 64, 16, QLatin1Char('0'))
                  .arg(1 + i % 65535)
                  .arg(i)
                  .toUtf8();
        if (::sendto(fd, datagram.constData(), size_t(datagram.size()), 0,
                reinterpret_cast<const sockaddr*>(&group), sizeof group)
            > 0)
            ++sent;
        if (i % Burst == Burst - 1)
            QTest::qWait(1);
        if (i == total / 4)
            placeProbe();
    }
    const bool answered = m_probeAnswered;
    ::close(fd);
    expectBounded(QStringLiteral("discovery-flood"), sent, answered);
    // The flood reached the service: its discovery dropped what was beyond its rate.
    EXPECT_TRUE(service(Receiver).waitForLog(QStringLiteral("(rate limit)"), StepTimeoutMs))
        << service(Receiver).log().toStdString();
}

struct RequestCase
{
    const char* name;
    Operation operation;
    const char* body;
};

const RequestCase requestCases[] = {
    { "deviceList", { 2, 2 }, R"({"status":1})" },
    { "currentDevice", { 2, 8 }, "{}" },
    { "unreadableSend", { 1, 4 }, "not json" },
    { "unknownOperation", { 99, 99 }, "{}" },
};

void PrintTo(const RequestCase& c, std::ostream* out)
{
    *out << c.name;
}

class RequestFloodTest : public FloodTest, public ::testing::WithParamInterface<RequestCase>
{ };

// A host session that places requests without waiting for their answers, in bursts, while
// another session of the same service makes a real call.
TEST_P(RequestFloodTest, theServiceAnswersAnotherSessionAndItsMemoryStaysBounded)
{
    const RequestCase& c = GetParam();
    const int total = KFaultCommand::longForm() ? 200000 : 20000;
    KSoftBusBenchClient flooder(service(Receiver).socketPath());
    ASSERT_TRUE(waitUntil([&] { return flooder.isConnected(); }, StepTimeoutMs));
    int placed = 0;
    for (int i = 0; i < total; ++i) {
        if (flooder.send(c.operation, c.body))
            ++placed;
        if (i % Burst == Burst - 1)
            QTest::qWait(1);
        if (i == total / 4)
            placeProbe();
    }
    const bool answered = m_probeAnswered;
    // The flood's own answers drain, or the session is dropped; either ends.
    waitUntil(
        [&] { return flooder.unansweredCalls() == 0 || !flooder.isConnected(); }, StepTimeoutMs);
    expectBounded(QStringLiteral("request-flood-%1").arg(QLatin1String(c.name)), placed, answered,
        QStringLiteral(" unanswered=%1 refused=%2")
            .arg(flooder.unansweredCalls())
            .arg(flooder.refusedCalls()));
}

INSTANTIATE_TEST_SUITE_P(Floods, RequestFloodTest, ::testing::ValuesIn(requestCases),
    [](const ::testing::TestParamInfo<RequestCase>& named) {
        return std::string(named.param.name);
    });

} // namespace
