#include "support/kfakecloudsvrproxy.h"
#include "support/waituntil.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using zor::lumo::LumoIpcArg;
using zor::lumo::LumoIpcResult;

class ReplyReceiver : public QObject
{
    Q_OBJECT
public:
    QList<std::tuple<bool, QString, LumoIpcResult>> replies;

public Q_SLOTS:
    // asyncCall gets this slot as text, so a rename here would still compile and fail only when a
    // reply is due.
    void ipc_onReply(bool ok, const QString& requestId, const zor::lumo::LumoIpcResult& result)
    {
        replies.append({ ok, requestId, result });
    }
};

// The channel records the call with a copy of the record and answers the named slot later.
TEST(CloudChannel, ReplyReachesTheNamedSlotLaterWithTheRequestId)
{
    KFakeCloudSvrProxy proxy;
    ReplyReceiver receiver;
    LumoIpcArg arg;
    arg.method = "requestSoftBusCommunicator";
    const QString id = proxy.asyncCall(QStringLiteral("lumoIpcCall"), Q_ARG(LumoIpcArg, arg),
        &receiver, QStringLiteral("ipc_onReply"));
    // If the channel kept a reference to arg, the check of method below would see this text.
    arg.method = "changed after the call";
    ASSERT_FALSE(id.isEmpty());
    ASSERT_EQ(proxy.calls().size(), 1);
    EXPECT_EQ(proxy.lastCall().typeName, QStringLiteral("LumoIpcArg"));
    ASSERT_NE(proxy.lastCall().lumoIpcArg(), nullptr);
    EXPECT_EQ(proxy.lastCall().lumoIpcArg()->method, "requestSoftBusCommunicator");

    ASSERT_TRUE(
        proxy.deliverReply(id, true, KFakeCloudSvrProxy::result(0, { { "__return__", "0" } })));
    EXPECT_TRUE(receiver.replies.isEmpty());
    CAT_TRY_ASSERT(receiver.replies.size() == 1, 5000);
    EXPECT_TRUE(std::get<0>(receiver.replies.first()));
    EXPECT_EQ(std::get<1>(receiver.replies.first()), id);
    EXPECT_EQ(std::get<2>(receiver.replies.first()).resultMap.at("__return__"), "0");
}

TEST(CloudChannel, RefusedCallAnswersEmptyIdAndUnknownIdsAreNotDelivered)
{
    KFakeCloudSvrProxy proxy;
    ReplyReceiver receiver;
    LumoIpcArg arg;
    proxy.setRefuseCalls(true);
    EXPECT_TRUE(proxy
                    .asyncCall(QStringLiteral("lumoIpcCall"), Q_ARG(LumoIpcArg, arg), &receiver,
                        QStringLiteral("ipc_onReply"))
                    .isEmpty());
    // The refused call handed out the empty id, and that id must not match a recorded call either.
    EXPECT_FALSE(proxy.deliverReply(QString(), true, LumoIpcResult()));
    EXPECT_FALSE(proxy.deliverReply(QStringLiteral("request-99"), true, LumoIpcResult()));
}

TEST(CloudChannel, LoginChangesAndBroadcastsAreSignalled)
{
    KFakeCloudSvrProxy proxy;
    QSignalSpy login(&proxy, &KCloudSvrProxy::loginStatusChanged);
    QSignalSpy broadcast(proxy.lumoEventObject(), &KLumoEventObject::signal_broadcast);
    proxy.setLogined(true);
    proxy.setLogined(false);
    // Two calls to setLogined give one signal, not one signal for each call.
    EXPECT_EQ(login.count(), 1);
    EXPECT_FALSE(proxy.isLogined());
    proxy.emitBroadcast(QStringLiteral("message"));
    ASSERT_EQ(broadcast.count(), 1);
    EXPECT_EQ(broadcast.first().first().toString(), QStringLiteral("message"));
}

} // namespace

#include "tst_fakecloudchannel.moc"
