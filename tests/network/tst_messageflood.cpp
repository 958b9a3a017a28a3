#include "kfloodpeer.h"
#include "limitsfixture.h"
#include "support/waituntil.h"

#include <QLocalSocket>

#include <map>

namespace {

// The listenMessage call of the messages' operation, {"ability":6,"type":1}, request 1, as the
// channel carries it: a host that listens for messages and then reads nothing more.
const QByteArray listenForMessages
    = QByteArray::fromHex("000000b20c00010a000100000000000000010b00020000000b6c756d6f497063"
                          "43616c6c0b00030000000a4c756d6f4970634172670b0004000000780b000100"
                          "0000000b00020000001a72657175657374536f6674427573436f6d6d756e6963"
                          "61746f720d00030b0b000000020000000a5f5f6d6574686f645f5f0000000d6c"
                          "697374656e4d657373616765000000096f7065726174696f6e000000167b2261"
                          "62696c697479223a362c2274797065223a317d000000");

constexpr int ContentBytes = 60 * 1024;
// Unsent bytes the flood lets pile up before it waits for the socket: it sends as fast as the
// service reads, and no faster.
constexpr qint64 MaxUnsent = 4 << 20;

struct FloodCase
{
    const char* name;
    QStringList extraArgsOfB;
    int messages;
    // A second session on B listens for messages and never reads what it is sent.
    bool stalledHost;
    // What B logs, and the ack codes the flood must see among its answers.
    QString logged;
    QList<int> codesSeen;
};

void PrintTo(const FloodCase& c, std::ostream* out)
{
    *out << c.name;
}

class MessageFlood : public LanCaseTest<FloodCase>
{
protected:
    // Sends the flood and returns how many acks of each code came back.
    std::map<int, int> flood(KFloodPeer& peer, int messages)
    {
        std::map<int, int> codes;
        int answered = 0;
        const auto collect = [&] {
            for (const Json::Value& frame : peer.takeFrames()) {
                if (frame["type"].asString() == "ack") {
                    ++codes[frame["code"].asInt()];
                    ++answered;
                }
            }
        };
        const QString content(ContentBytes, QLatin1Char('f'));
        for (int i = 0; i < messages && !peer.isClosed(); ++i) {
            peer.send(KFloodPeer::message(
                quint64(i + 1), peer.deviceId(), QStringLiteral("user-b"), content));
            if (peer.bytesToWrite() > MaxUnsent) {
                waitUntil(
                    [&] {
                        collect();
                        return peer.bytesToWrite() <= MaxUnsent || peer.isClosed();
                    },
                    StepTimeoutMs);
            }
        }
        waitUntil(
            [&] {
                collect();
                return answered >= messages || peer.isClosed();
            },
            StepTimeoutMs * 2);
        return codes;
    }
};

TEST_P(MessageFlood, leavesTheServiceUpAndServingAnotherPeer)
{
    const FloodCase& c = testCase();
    startBoth(c.extraArgsOfB);
    ASSERT_FALSE(HasFatalFailure());
    QLocalSocket stalled;
    if (c.stalledHost) {
        // Qt would read everything into memory for us: the host takes a few bytes, no more.
        stalled.setReadBufferSize(64);
        stalled.connectToServer(m_serviceB->socketPath());
        ASSERT_TRUE(stalled.waitForConnected(StepTimeoutMs));
        stalled.write(listenForMessages);
        ASSERT_TRUE(stalled.waitForBytesWritten(StepTimeoutMs));
        // Read once so that the listen is surely in place; never again.
        ASSERT_TRUE(waitUntil([&] { return stalled.bytesAvailable() > 0; }, StepTimeoutMs))
            << m_serviceB->log().toStdString();
    }

    const auto peer = peerOn(Attacker, makeIdentity(QStringLiteral("flooder")));
    ASSERT_TRUE(connectToB(*peer));
    ASSERT_TRUE(peer->sayHello(StepTimeoutMs));
    const std::map<int, int> codes = flood(*peer, c.messages);

    ASSERT_TRUE(m_serviceB->isRunning()) << m_serviceB->log().right(4000).toStdString();
    for (const int code : c.codesSeen)
        EXPECT_GT(codes.count(code), 0u) << "no ack with code " << code;
    EXPECT_TRUE(m_serviceB->waitForLog(c.logged, StepTimeoutMs))
        << m_serviceB->log().right(4000).toStdString();
    EXPECT_TRUE(aPingsB());
    EXPECT_TRUE(messageFromAReachesB(QStringLiteral("after the flood")))
        << m_serviceB->log().right(4000).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Floods, MessageFlood,
    ::testing::Combine(::testing::ValuesIn(bothLans),
        ::testing::Values(
            // Beyond its rate, a peer's messages are refused with a code it sees, not dropped.
            FloodCase { "oneDeviceBeyondItsRate", {}, 300, false,
                QStringLiteral("more than 16 messages or 1048576 bytes a second (code 1009)"),
                { 0, 1009 } },
            // With the rate out of the way, what a host that does not read leaves unwritten stays
            // in the inbox until that fills, and the rest is refused with a code the peer sees.
            FloodCase { "aHostThatDoesNotRead",
                { QStringLiteral("--max-peer-messages-per-second"), QStringLiteral("10000") }, 1100,
                true, QStringLiteral("inbox full for messages from device"), { 0, 1006 } })),
    LanCaseName());

} // namespace
