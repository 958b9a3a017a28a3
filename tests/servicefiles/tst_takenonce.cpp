/*
 * Checks that a held message sent twice, with a restart of the receiving service between, is acked
 * both times but kept once. Alice is the real service in a process of its own; bob is a
 * KPeerNetwork inside the test, which stays up across her restart. What alice kept is read from
 * her data folder after she has stopped.
 */
#include "cloudservice/peers/kpeernetwork.h"
#include "cloudservice/softbus/kofflinestore.h"
#include "servicepeers/peersamples.h"
#include "support/kserviceprocess.h"
#include "support/waituntil.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

constexpr int answerMs = 10000;
const QHostAddress loopback(QHostAddress::LocalHost);

// Bob's service sends alice's a message it holds, as after an ack that never came back.
int sendHeld(KPeerNetwork& from, const KServiceProcess& to, const Json::Value& msg)
{
    std::optional<int> ack;
    from.sendMessage(
        to.deviceId(), loopback, to.peerPort(), msg, true, answerMs, [&](int code) { ack = code; });
    // Waits 15 seconds against the 10 given to the send, so that a timeout can still be reported
    // through the callback, which writes to the local ack. A result of -2 means the callback never
    // came.
    EXPECT_TRUE(waitUntil([&] { return ack.has_value(); }, answerMs + 5000));
    return ack.value_or(-2);
}

TEST(TakenOnceTest, AHeldCopySentAgainAfterTheReceiverRestartsIsNotTakenTwice)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    KServiceProcess::Options options;
    options.dataDir = temp.filePath(QStringLiteral("alice"));
    options.userId = QStringLiteral("user-2"); // whom sampleMsg() writes to
    options.multicastPort = KServiceProcess::uniquePort();
    KServiceProcess alice(options);
    ASSERT_TRUE(alice.start()) << alice.log().toStdString();

    const KServiceIdentity bob = makeIdentity(temp.path(), QStringLiteral("bob"));
    ASSERT_FALSE(bob.isNull());
    KPeerNetwork bobNet(bob, {});
    bobNet.setLocalDevice(sampleDevice(bob.deviceId(), QStringLiteral("Bob")));
    QString error;
    ASSERT_TRUE(bobNet.listen(loopback, 0, &error)) << error.toStdString();
    const Json::Value msg = sampleMsg(bob.deviceId(), alice.deviceId(), QStringLiteral("once"));

    ASSERT_EQ(sendHeld(bobNet, alice, msg), 0);
    alice.stop();
    ASSERT_TRUE(alice.start()) << alice.log().toStdString();
    EXPECT_EQ(sendHeld(bobNet, alice, msg), 0) << "taken already: acked, not refused";
    alice.stop();

    KOfflineStore inbox(QDir(options.dataDir).filePath(QStringLiteral("offline.json")), {});
    inbox.load(QDateTime::currentMSecsSinceEpoch());
    // Two entries would mean the restart lost track of the first copy, none that a message was
    // acked without being kept.
    EXPECT_EQ(inbox.inbox(options.userId).size(), 1) << alice.log().toStdString();
}

} // namespace
