#include "knetnssocket.h"
#include "limitsfixture.h"
#include "support/waituntil.h"

#include <QTimer>
#include <QUdpSocket>

#include <unistd.h>

namespace {

// Made-up devices announced from one address (of the computer in that namespace, when named),
// at a rate below discovery's: each announces a port where nothing listens.
class MadeUpDevices
{
public:
    MadeUpDevices(const QString& netns, const QHostAddress& source, const QString& interfaceName,
        quint16 multicastPort, int count)
        : m_multicastPort(multicastPort)
        , m_count(count)
    {
        const int fd = KNetnsSocket::boundUdp(netns, source, interfaceName);
        m_bound = fd >= 0 && m_socket.setSocketDescriptor(fd, QAbstractSocket::BoundState);
        if (fd >= 0 && !m_bound)
            ::close(fd);
        // 8 every 100 ms: 80 a second, under the 100 a second discovery handles.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (int i = 0; i < 8; ++i)
                announceNext();
        });
        m_timer.start(100);
    }
    bool isBound() const { return m_bound; }
    int sent() const { return m_sent; }

private:
    void announceNext()
    {
        const QString id = QStringLiteral("%1").arg(m_sent % m_count, 64, 16, QLatin1Char('e'));
        m_socket.writeDatagram(
            QStringLiteral(R"({"v":1,"t":"announce","id":"%1","port":9,"gen":1})").arg(id).toUtf8(),
            QHostAddress(QStringLiteral("239.255.77.77")), m_multicastPort);
        ++m_sent;
    }

    QUdpSocket m_socket;
    QTimer m_timer;
    quint16 m_multicastPort;
    int m_count;
    int m_sent = 0;
    bool m_bound = false;
};

using UnverifiedDevices = LanTest;

TEST_P(UnverifiedDevices, fromOneAddressLeaveRoomForANewComputerAtAnother)
{
    constexpr int MadeUp = 300;
    startBoth();
    ASSERT_FALSE(HasFatalFailure());
    const QString attacker = addressOf(Attacker).toString();
    MadeUpDevices flood(
        netnsOf(Attacker), addressOf(Attacker), lanInterface(), m_multicastPort, MadeUp);
    ASSERT_TRUE(flood.isBound());
    // Every made-up id announced at least once, and the flood goes on while C comes.
    ASSERT_TRUE(waitUntil([&] { return flood.sent() >= MadeUp; }, StepTimeoutMs));

    auto serviceC = makeService(QStringLiteral("c"), NewComputer, {});
    ASSERT_TRUE(serviceC->start(StartTimeoutMs)) << serviceC->log().toStdString();
    EXPECT_TRUE(listed(*m_clientB, serviceC->deviceId())) << m_serviceB->log().toStdString();
    EXPECT_TRUE(isListed(*m_clientB, m_serviceA->deviceId()));

    EXPECT_TRUE(m_serviceB->waitForLog(
        QStringLiteral("(unverified devices beyond the limit of 4 per address and 64 in all), "
                       "the last from ")
            + attacker,
        StepTimeoutMs))
        << m_serviceB->log().right(4000).toStdString();
    // Only the few admitted were tried over TLS, not every port the flood named.
    const int tried
        = linesOf(*m_serviceB, QStringLiteral(" at %1 port 9 not verified").arg(attacker));
    EXPECT_LT(tried, 64) << m_serviceB->log().right(4000).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Lans, UnverifiedDevices, ::testing::ValuesIn(bothLans), LanCaseName());

} // namespace
