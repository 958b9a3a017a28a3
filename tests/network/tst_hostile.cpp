/*
 * Sends the running services false identities, malformed frames, oversized messages and forged
 * datagrams, then checks that A and B still work together. The usual path is to start both, wait
 * until A lists B, send the bad input to B's peer port or to the multicast group, wait for a log
 * line or a closed connection, and finish with expectBothStillServed. Log lines are counted before
 * the input goes out, because the services have already been logging by then.
 */
#include "cloudservice/identity/kserviceidentity.h"
#include "core/kcrossaccounttransfermgr.h"
#include "kpeerclient.h"
#include "ksoftbusclient.h"
#include "networkfixture.h"
#include "support/casename.h"
#include "support/waituntil.h"

#include <QDir>
#include <QNetworkInterface>
#include <QtEndian>
#include <QUdpSocket>

#include <functional>

namespace {

using SoftBus::Protocol::DeviceInfo;

// Services under attack still serve the honest computers: A still lists B as B is, and a
// request from A still reaches B's module.
class HostileInput : public NetworkFixture
{
protected:
    // Fits the loopback LAN only, because of the address it expects. The task id must be new to
    // the test, since B's whole output is searched and an earlier request with the same id would
    // satisfy the check.
    void expectBothStillServed(const QString& taskId)
    {
        const auto b = deviceSeenByA(m_serviceB->deviceId());
        ASSERT_TRUE(b) << m_serviceA->log().toStdString();
        // A forged announcement that had been believed would show here, as the address it was sent
        // from or as a port that is not B's.
        EXPECT_EQ(b->net_info.ip, QStringLiteral("127.0.0.1"));
        EXPECT_TRUE(b->net_info.ports.contains(m_serviceB->peerPort()));
        sendRequestFromA(*b, taskId);
        EXPECT_TRUE(requestArrivedAtB(taskId, StepTimeoutMs)) << m_hostB->output().toStdString();
    }

    int linesOf(const KServiceProcess& service, const QString& category) const
    {
        return service.log().count(QLatin1Char('[') + category + QLatin1Char(']'));
    }

    KServiceIdentity makeIdentity(const QString& name)
    {
        KServiceIdentity identity;
        QString error;
        // A fatal assertion cannot be used in a function that returns a value, so a failure is
        // only recorded here and callers that depend on the identity check isNull. The files lie
        // in the test's temporary directory and go away with it.
        EXPECT_TRUE(identity.loadOrCreate(QDir(m_dir.path()).filePath(name), &error))
            << error.toStdString();
        return identity;
    }

    static QByteArray helloClaiming(const QString& deviceId)
    {
        // Only the device id varies. The rest is a complete device record, so that the claimed id
        // is what decides whether the hello is accepted.
        return QStringLiteral(
            R"({"type":"hello","device":{"identify_info":{"app_id":"zavoffice","user_id":"u","device_id":"%1","device_name":"Impostor"},"ability_info":[],"client_info":{"version":"1.0","channel":"linux","type":"pc"},"additional_info":{"roaming_device_id":""},"ext":"","os_info":{"type":"linux","level":"","brand":"","branch":""},"net_info":{"type":"lan","ip":"127.0.0.1","port":1,"ports":[1]},"status":1,"register_time":1,"last_modified_time":1}})")
            .arg(deviceId)
            .toUtf8();
    }
};

struct ClaimCase
{
    const char* name;
    bool claimsReceiver; // B's own id, or else A's
};

// GoogleTest finds this function by argument type and prints the case name in its messages instead
// of the raw bytes of the struct.
void PrintTo(const ClaimCase& c, std::ostream* out)
{
    *out << c.name;
}

class ImpostorPeer : public HostileInput, public ::testing::WithParamInterface<ClaimCase>
{ };

TEST_P(ImpostorPeer, claimingAnotherDevicesIdIsRefusedAndLogged)
{
    startBoth(Lan::Loopback);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(deviceSeenByA(m_serviceB->deviceId()));
    const KServiceIdentity impostor = makeIdentity(QStringLiteral("impostor"));
    ASSERT_FALSE(impostor.isNull());
    const QString claimed
        = GetParam().claimsReceiver ? m_serviceB->deviceId() : m_serviceA->deviceId();

    // The client connects with its own certificate, so the connection is made and the refusal can
    // only come once the hello claims an id that the certificate does not match.
    KPeerClient client(impostor);
    ASSERT_TRUE(
        client.connectTo(QStringLiteral("127.0.0.1"), m_serviceB->peerPort(), StepTimeoutMs));
    client.sendFrame(helloClaiming(claimed));
    EXPECT_TRUE(client.waitForClosed(StepTimeoutMs));
    // The line must name both ids, the claimed one and the one of the certificate, which shows
    // that the connection was closed for this reason and not for another.
    EXPECT_TRUE(
        m_serviceB->waitForLog(QStringLiteral("peer claims device %1 but its certificate is %2")
                                   .arg(claimed, impostor.deviceId()),
            StepTimeoutMs))
        << m_serviceB->log().toStdString();

    expectBothStillServed(QStringLiteral("75001"));
}

// One case claims the id of the service it is talking to, the other that of a device which B
// already knows as a peer.
INSTANTIATE_TEST_SUITE_P(Claims, ImpostorPeer,
    ::testing::Values(ClaimCase { "receiversOwnId", true }, ClaimCase { "sendersId", false }),
    CaseName());

struct FrameCase
{
    const char* name;
    bool helloFirst;
    QByteArray bytes; // sent as they stand after the handshake (and the hello)
};

void PrintTo(const FrameCase& c, std::ostream* out)
{
    *out << c.name;
}

class MalformedPeerFrames : public HostileInput, public ::testing::WithParamInterface<FrameCase>
{ };

TEST_P(MalformedPeerFrames, closeTheConnectionWithALogLineAndTheServiceServesOn)
{
    startBoth(Lan::Loopback);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(deviceSeenByA(m_serviceB->deviceId()));
    const KServiceIdentity stranger = makeIdentity(QStringLiteral("stranger"));
    // Counted before the client connects, so that lines from the meeting of A and B up to here do
    // not pass for a reaction to the bad frame.
    const int peerLinesBefore = linesOf(*m_serviceB, QStringLiteral("service.peers"));

    KPeerClient client(stranger);
    ASSERT_TRUE(
        client.connectTo(QStringLiteral("127.0.0.1"), m_serviceB->peerPort(), StepTimeoutMs));
    // This hello claims the id of the stranger's own certificate, so the connection gets past the
    // identity check and the bytes that follow are judged by themselves.
    if (GetParam().helloFirst)
        client.sendFrame(helloClaiming(stranger.deviceId()));
    // Nothing is added to the bytes on the way out, which lets a case give a false length. Cases
    // that need a correct one build it with KPeerClient::frame.
    client.sendRaw(GetParam().bytes);
    EXPECT_TRUE(client.waitForClosed(StepTimeoutMs));
    CAT_TRY_EXPECT(
        linesOf(*m_serviceB, QStringLiteral("service.peers")) > peerLinesBefore, StepTimeoutMs);

    expectBothStillServed(QStringLiteral("76001"));
}

QByteArray lengthOnly(quint32 length)
{
    // Four bytes of big-endian length, then 64 filler bytes whatever the length says. For 64u <<
    // 20 the prefix promises 67108864 bytes and only 64 follow, so the service has to refuse on
    // the prefix alone; waiting for the rest would run into the timeout.
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(length, bytes.data());
    return bytes + QByteArray(64, 'x');
}

// The ping is a well-formed frame and wrong only in coming before the hello, so its case is the
// one that sends no hello first.
INSTANTIATE_TEST_SUITE_P(Frames, MalformedPeerFrames,
    ::testing::Values(FrameCase { "notJson", true, KPeerClient::frame("{\"type\":") },
        FrameCase { "notAnObject", true, KPeerClient::frame("[1,2,3]") },
        FrameCase { "unknownType", true, KPeerClient::frame(R"({"type":"shout","id":1})") },
        FrameCase { "pingBeforeHello", false, KPeerClient::frame(R"({"type":"ping","id":1})") },
        FrameCase { "oversizedLength", true, lengthOnly(64u << 20) },
        FrameCase { "zeroLength", true, lengthOnly(0) }),
    CaseName());

TEST_F(HostileInput, anOversizedMessageIsRefusedAndTheNextOneStillArrives)
{
    startBoth(Lan::Loopback);
    ASSERT_FALSE(HasFatalFailure());
    const auto b = deviceSeenByA(m_serviceB->deviceId());
    ASSERT_TRUE(b);
    // The manager is called directly because sendRequestFromA always uses a short file name. The
    // name built here has 80 * 1024 = 81920 letters, which alone is more than the limit of 65536
    // bytes.
    auto* manager = qobject_cast<KCrossAccountTransferMgr*>(m_manager.data());
    ASSERT_TRUE(manager);

    // Beyond the service's 64 KiB of content.
    manager->sendMsg(*b,
        QStringLiteral(R"({"cmd":"request_transFile","taskId":"77001","data":{"fname":"%1"}})")
            .arg(QString(80 * 1024, QLatin1Char('n'))));
    sendRequestFromA(*b, QStringLiteral("77002"));
    ASSERT_TRUE(requestArrivedAtB(QStringLiteral("77002"), StepTimeoutMs))
        << m_hostB->output().toStdString();
    // Checked only after the later message has arrived. Any earlier, this would pass simply
    // because nothing had reached B yet.
    EXPECT_FALSE(requestLinesAtB(QStringLiteral("77001")));
}

struct AnnouncementCase
{
    const char* name;
    // The datagrams, given B's device id and peer port.
    std::function<QList<QByteArray>(const QString& deviceIdOfB, quint16 portOfB)> datagrams;
    QString sourceAddress;
};

void PrintTo(const AnnouncementCase& c, std::ostream* out)
{
    *out << c.name;
}

class HostileAnnouncements : public HostileInput,
                             public ::testing::WithParamInterface<AnnouncementCase>
{ };

TEST_P(HostileAnnouncements, areDroppedWithALogLineAndTheDeviceListStaysRight)
{
    startBoth(Lan::Loopback);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(deviceSeenByA(m_serviceB->deviceId()));
    const int discoveryLinesBefore = linesOf(*m_serviceA, QStringLiteral("service.discovery"));

    QUdpSocket socket;
    ASSERT_TRUE(socket.bind(QHostAddress(GetParam().sourceAddress), 0));
    // Without this the system picks the outgoing interface for multicast, and the datagrams might
    // never reach the services on loopback.
    socket.setMulticastInterface(QNetworkInterface::interfaceFromName(QStringLiteral("lo")));
    const QList<QByteArray> datagrams
        = GetParam().datagrams(m_serviceB->deviceId(), m_serviceB->peerPort());
    for (const QByteArray& datagram : datagrams) {
        socket.writeDatagram(
            datagram, QHostAddress(QStringLiteral("239.255.77.77")), m_multicastPort);
    }
    // One new line is enough, also for the case with 1000 datagrams; the test does not ask for a
    // line per datagram.
    CAT_TRY_EXPECT(linesOf(*m_serviceA, QStringLiteral("service.discovery")) > discoveryLinesBefore,
        StepTimeoutMs);

    expectBothStillServed(QStringLiteral("78001"));
}

QByteArray announce(const QString& deviceId, quint16 port, int generation)
{
    // The id goes in first and the two numbers after it, each call filling the lowest placeholder
    // that is left.
    return QStringLiteral(R"({"v":1,"t":"announce","id":"%1","port":%2,"gen":%3})")
        .arg(deviceId)
        .arg(port)
        .arg(generation)
        .toUtf8();
}

// Datagrams carry no signature: another computer can announce B's id and say bye in its name.
// A keeps B, whom it verified, as long as B itself still answers.
TEST_F(HostileInput, aByeInAnotherDevicesNameDoesNotTakeItOffline)
{
    startBoth(Lan::Loopback);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(deviceSeenByA(m_serviceB->deviceId()));
    const QString offline = QStringLiteral("device %1 offline").arg(m_serviceB->deviceId());
    const QString kept = QStringLiteral("device %1 was said to be gone but still answers")
                             .arg(m_serviceB->deviceId());

    QUdpSocket socket;
    // The different source address is what sets this sender apart from B, as the id and port in
    // its datagrams are B's own.
    ASSERT_TRUE(socket.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    socket.setMulticastInterface(QNetworkInterface::interfaceFromName(QStringLiteral("lo")));
    const QHostAddress group(QStringLiteral("239.255.77.77"));
    socket.writeDatagram(
        announce(m_serviceB->deviceId(), m_serviceB->peerPort(), 99), group, m_multicastPort);
    // Repeats the id, port and generation of the announcement just sent, so the two datagrams read
    // as coming from one and the same device.
    socket.writeDatagram(QStringLiteral(R"({"v":1,"t":"bye","id":"%1","port":%2,"gen":99})")
                             .arg(m_serviceB->deviceId())
                             .arg(m_serviceB->peerPort())
                             .toUtf8(),
        group, m_multicastPort);

    // Waits for either outcome, so a wrong one is reported as soon as it is logged instead of
    // after the full timeout. The check that follows then tells which of the two it was.
    CAT_TRY_ASSERT(
        m_serviceA->log().contains(kept) || m_serviceA->log().contains(offline), StepTimeoutMs);
    EXPECT_FALSE(m_serviceA->log().contains(offline)) << m_serviceA->log().toStdString();
    expectBothStillServed(QStringLiteral("78101"));
}

// The same bye from B itself, when B switches discovery off: A finds it answering as offline.
TEST_F(HostileInput, aDeviceThatSwitchesDiscoveryOffGoesOffline)
{
    startBoth(Lan::Loopback);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(deviceSeenByA(m_serviceB->deviceId()));
    const QString offline = QStringLiteral("device %1 offline").arg(m_serviceB->deviceId());
    // A second client on B's service, next to B's host, which keeps running and takes no part in
    // this request.
    KSoftBusClient clientB(m_serviceB->socketPath());
    ASSERT_TRUE(clientB.waitForConnection(StepTimeoutMs));

    const KSoftBusClient::Answer answer = clientB.request(7, 3, std::string(), StepTimeoutMs);
    // Only the fact of an answer is required here; whether the request had its effect is read from
    // A's log below.
    ASSERT_TRUE(answer.answered);

    CAT_TRY_EXPECT(m_serviceA->log().contains(offline), StepTimeoutMs)
        << m_serviceA->log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Datagrams, HostileAnnouncements,
    ::testing::Values(AnnouncementCase { "garbage",
                          [](const QString&, quint16) {
                              return QList<QByteArray> { QByteArray("\x01\x02 not json \xff") };
                          },
                          QStringLiteral("127.0.0.1") },
        AnnouncementCase { "oversized",
            [](const QString& b, quint16 port) {
                QByteArray big = announce(b, port, 1);
                // Inserted before the closing brace, so the datagram stays valid JSON with one
                // more field and is wrong only in its size, which the padding raises above 1200
                // bytes.
                big.insert(big.size() - 1, ",\"pad\":\"" + QByteArray(1200, 'p') + "\"");
                return QList<QByteArray> { big };
            },
            QStringLiteral("127.0.0.1") },
        AnnouncementCase { "floodOfUnknownDevices",
            [](const QString&, quint16 port) {
                QList<QByteArray> flood;
                // The number is written in hexadecimal and filled up with f to 64 characters: i =
                // 26 gives 62 times f and then 1a.
                for (int i = 0; i < 1000; ++i)
                    flood.append(
                        announce(QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('f')), port, 1));
                return flood;
            },
            QStringLiteral("127.0.0.1") },
        AnnouncementCase { "receiversIdFromAnotherAddress",
            [](const QString& b, quint16 port) {
                return QList<QByteArray> { announce(b, port, 99) };
            },
            QStringLiteral("127.0.0.2") }),
    CaseName());

} // namespace
