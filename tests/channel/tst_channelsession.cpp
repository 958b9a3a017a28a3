// The host's channel and the service's side of it over a real local socket.
#include "channelfixture.h"

#include "support/casename.h"

#include <QSignalSpy>

#include <ostream>

namespace ChannelTest {
namespace {

using zor::lumo::LumoIpcArg;
using zor::lumo::LumoIpcResult;
using zor::lumo::OpenCloudDiskArg;

// Only the code and the map are set, so any other field of the record keeps its default. The map
// is taken by value and moved in, which lets callers pass a braced list or leave it out.
LumoIpcResult result(int code, std::map<std::string, std::string> map = {})
{
    LumoIpcResult r;
    r.code = code;
    r.resultMap = std::move(map);
    return r;
}

// The ids handed back are the request numbers the service sees, written in decimal: request 1 is
// id "1". Both calls are placed before either is answered, and the answers are then sent in
// reverse to show that a reply is matched by its number and not by its position.
TEST_F(ChannelFixture, CallReturnsItsIdAtOnceAndTheReplyReachesTheNamedSlotLater)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    ASSERT_NO_FATAL_FAILURE(startProxy());

    // The JSON text with quotes and the key and value of non-ASCII UTF-8 bytes have to cross the
    // socket unchanged.
    LumoIpcArg arg
        = recordArg({ { "content", "{\"taskId\":1}" }, { "\xe5\x90\x8d", "\xe5\x80\xbc" } });
    arg.nameSpace = "ns";
    // Copied before arg.method is changed below, so the comparisons are with the record as it
    // stood when the calls were made.
    const LumoIpcArg sent = arg;
    const QString first = call(arg);
    const QString second = call(arg);
    // The record may die right after the call: it went out as it was.
    arg.method = "changed";

    EXPECT_EQ(first, QStringLiteral("1"));
    EXPECT_EQ(second, QStringLiteral("2"));
    CAT_TRY_ASSERT(seen.size() == 2, kWaitMs);
    EXPECT_EQ(seen[0].requestId, 1);
    EXPECT_EQ(seen[0].arg, sent);
    EXPECT_EQ(seen[1].arg, sent);
    // Arrival at the service is not an answer. The receiver hears nothing until the test itself
    // calls reply().
    EXPECT_TRUE(receiver.replies.isEmpty());

    // Answered out of order: each reply finds its own call.
    server->reply(seen[1].session, seen[1].requestId, true, result(0, { { "__return__", "7" } }));
    // ok and the result travel separately: a reply with ok=false still delivers its code, here 3.
    server->reply(seen[0].session, seen[0].requestId, false, result(3));
    CAT_TRY_ASSERT(receiver.replies.size() == 2, kWaitMs);
    // find() gives null for an id without a reply, so this has to stop the test before the lines
    // below dereference it.
    ASSERT_NE(receiver.find(second), nullptr);
    EXPECT_TRUE(receiver.find(second)->ok);
    EXPECT_EQ(receiver.find(second)->result.code, 0);
    EXPECT_EQ(receiver.find(second)->result.resultMap.at("__return__"), "7");
    ASSERT_NE(receiver.find(first), nullptr);
    EXPECT_FALSE(receiver.find(first)->ok);
    EXPECT_EQ(receiver.find(first)->result.code, 3);
}

TEST_F(ChannelFixture, OpenCloudDiskRecordArrivesIntact)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    std::vector<OpenCloudDiskArg> opened;
    // The handler notes the record before it replies. Once the receiver has the reply, opened is
    // therefore already filled and can be checked without another wait.
    server->setOpenCloudDiskHandler(
        [&](quint64 session, qint64 requestId, const OpenCloudDiskArg& arg) {
            opened.push_back(arg);
            server->reply(session, requestId, true, result(0));
        });
    ASSERT_NO_FATAL_FAILURE(startProxy());

    OpenCloudDiskArg arg;
    arg.fileId = "100200300";
    // An empty field here and an empty map key below are ordinary values. Encoding that skipped
    // either of them would fail the comparison of the whole record.
    arg.groupId = "";
    arg.openFrom = "CrossAccountTrans";
    arg.extraParam = { { "k", "v" }, { "", "empty key" } };
    const QString id = proxy->asyncCall(QStringLiteral("openCloudDisk"),
        Q_ARG(OpenCloudDiskArg, arg), &receiver, QStringLiteral("onReply"));

    ASSERT_FALSE(id.isEmpty());
    CAT_TRY_ASSERT(receiver.find(id), kWaitMs);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], arg);
    EXPECT_TRUE(receiver.find(id)->ok);
}

// Calls the service has nothing for are answered by the channel itself.
struct UnansweredCase
{
    const char* name;
    const char* function;
    const char* method;
    // The result code expected in the reply. The cases below fill the fields by position, so the
    // order of the members matters.
    int code;

    // GoogleTest prints a failing parameter through this operator. Without it the struct would
    // show up as raw bytes.
    friend std::ostream& operator<<(std::ostream& os, const UnansweredCase& c)
    {
        return os << c.name;
    }
};

class UnhandledCall : public ChannelFixture, public ::testing::WithParamInterface<UnansweredCase>
{ };

// ok is true although nothing handled the call: it says that an answer came, while the code says
// what was lacking. A caller therefore has to look at both.
TEST_P(UnhandledCall, IsAnsweredOkWithTheCodeOfWhatIsMissing)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    ASSERT_NO_FATAL_FAILURE(startProxy());
    LumoIpcArg arg;
    arg.method = GetParam().method;

    // The record is a LumoIpcArg in every case. Only the function name and the method inside the
    // record vary, which is how openCloudDisk comes to be called with a record of the wrong type.
    const QString id = call(arg, QString::fromUtf8(GetParam().function));

    ASSERT_FALSE(id.isEmpty());
    CAT_TRY_ASSERT(receiver.find(id), kWaitMs);
    EXPECT_TRUE(receiver.find(id)->ok);
    EXPECT_EQ(receiver.find(id)->result.code, GetParam().code);
    // Two cases carry the method "record" under another function name. They must not end up in the
    // handler that fills seen, so the method counts only within lumoIpcCall.
    EXPECT_TRUE(seen.empty());
}

// A function or method with no handler gives 8, and an empty method is treated like an unknown
// one. A known function given another type of record gives 4.
INSTANTIATE_TEST_SUITE_P(Calls, UnhandledCall,
    ::testing::Values(UnansweredCase { "unknownMethod", "lumoIpcCall", "noSuchMethod", 8 },
        UnansweredCase { "emptyMethod", "lumoIpcCall", "", 8 },
        UnansweredCase { "unknownFunction", "noSuchFunction", "record", 8 },
        UnansweredCase { "openCloudDiskWithAnotherRecord", "openCloudDisk", "record", 4 }),
    CaseName());

// QGenericArgument is just a type name and an untyped pointer, so the proxy can judge the record
// by that name alone. An empty id tells the caller that the call was not placed and that no reply
// should be expected.
TEST_F(ChannelFixture, CallIsNotPlacedWithoutKnownTypeOrRecord)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    ASSERT_NO_FATAL_FAILURE(startProxy());
    const LumoIpcArg arg = recordArg();
    EXPECT_TRUE(
        proxy
            ->asyncCall(QStringLiteral("lumoIpcCall"), QGenericArgument("LumoIpcResult", &arg),
                &receiver, QStringLiteral("onReply"))
            .isEmpty())
        << "unknown type";
    EXPECT_TRUE(
        proxy
            ->asyncCall(QStringLiteral("lumoIpcCall"), QGenericArgument("LumoIpcArg", nullptr),
                &receiver, QStringLiteral("onReply"))
            .isEmpty())
        << "no record";
    // A proper call still goes through after the two refusals. Exactly one record in seen shows
    // that neither refused call was sent ahead of it.
    EXPECT_FALSE(call(arg).isEmpty());
    CAT_TRY_ASSERT(seen.size() == 1, kWaitMs);
}

TEST_F(ChannelFixture, ReplyToAReceiverThatIsGoneIsDropped)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    ASSERT_NO_FATAL_FAILURE(startProxy());
    // Held by pointer so that the receiver can be destroyed while its call is still waiting for an
    // answer.
    auto gone = std::make_unique<ReplyRecorder>();
    ASSERT_FALSE(proxy
                     ->asyncCall(QStringLiteral("lumoIpcCall"), Q_ARG(LumoIpcArg, recordArg()),
                         gone.get(), QStringLiteral("onReply"))
                     .isEmpty());
    const QString kept = call(recordArg());
    // Both calls have to be with the service before the receiver goes, otherwise the test would
    // not cover a reply to a call already under way.
    CAT_TRY_ASSERT(seen.size() == 2, kWaitMs);
    gone.reset();

    // The replies go out in the order of the calls, the one for the destroyed receiver first. When
    // the kept reply has arrived, the other has already been dealt with.
    for (const SeenCall& c : seen)
        server->reply(c.session, c.requestId, true, result(0));

    CAT_TRY_ASSERT(receiver.find(kept), kWaitMs);
    EXPECT_EQ(receiver.replies.size(), 1);
}

TEST_F(ChannelFixture, BroadcastReachesTheEventObject)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    QList<quint64> sessions;
    // Connected before the proxy starts, because the session id is announced only once, when the
    // session opens.
    QObject::connect(server.get(), &KChannelServer::sessionOpened,
        [&](quint64 session) { sessions.append(session); });
    ASSERT_NO_FATAL_FAILURE(startProxy());
    ASSERT_EQ(sessions.size(), 1);
    QSignalSpy broadcasts(proxy->lumoEventObject(), &KLumoEventObject::signal_broadcast);
    const QString message = QStringLiteral("act=broadcast&force=true&SoftBusEvent=eyJ9\u540d=");

    server->broadcast(sessions.first(), message);
    // No session has this id. The message is sent between the two real ones, so if it leaked
    // through it would make a third entry or displace "second".
    server->broadcast(sessions.first() + 1, QStringLiteral("to nobody"));
    server->broadcast(sessions.first(), QStringLiteral("second"));

    CAT_TRY_ASSERT(broadcasts.size() == 2, kWaitMs);
    EXPECT_EQ(broadcasts.at(0).at(0).toString(), message);
    EXPECT_EQ(broadcasts.at(1).at(0).toString(), QStringLiteral("second"));
}

// A service answers a send with its reply and at once an event for the task the reply names:
// the event must not overtake the reply, or the caller does not know the task yet.
TEST_F(ChannelFixture, BroadcastSentAfterAReplyReachesItsReceiverAfterTheReply)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    // Reply and broadcast are sent back to back from within the handler, which leaves the least
    // room between them and so the best chance for a wrong order to show.
    server->setLumoHandler(
        "answer", [this](quint64 session, qint64 requestId, const zor::lumo::LumoIpcArg&) {
            server->reply(session, requestId, true, zor::lumo::LumoIpcResult());
            server->broadcast(session, QStringLiteral("event"));
        });
    ASSERT_NO_FATAL_FAILURE(startProxy());
    // Each broadcast notes how many replies had reached the receiver by then: 1 means the reply
    // came first, 0 that the event overtook it.
    QList<int> repliesSeenAtBroadcast;
    QObject::connect(proxy->lumoEventObject(), &KLumoEventObject::signal_broadcast,
        [&] { repliesSeenAtBroadcast.append(receiver.replies.size()); });
    zor::lumo::LumoIpcArg arg;
    arg.method = "answer";

    ASSERT_FALSE(call(arg).isEmpty());

    CAT_TRY_ASSERT(repliesSeenAtBroadcast.size() == 1, kWaitMs);
    EXPECT_EQ(repliesSeenAtBroadcast.first(), 1);
}

TEST_F(ChannelFixture, LoginStateIsKnownWhenConnectedAndFollowsItsChanges)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    server->setLoginState(true, { QStringLiteral("user-1"), QStringLiteral("One"), dir.path() });
    // Made by hand instead of through startProxy(), so that the spy and the connect handler are in
    // place before start() and miss nothing of the first connection.
    proxy = std::make_unique<KChannelCloudSvrProxy>(socketPath);
    QSignalSpy loginChanges(proxy.get(), &KCloudSvrProxy::loginStatusChanged);
    bool loginedAtConnect = false;
    int connects = 0;
    // The login state is read inside the signal handler. Reading it after the wait could not tell
    // whether it was already known at the moment SocketConnected was emitted.
    QObject::connect(proxy->lumoEventObject(), &KLumoEventObject::SocketConnected, [&] {
        ++connects;
        loginedAtConnect = proxy->isLogined();
    });
    proxy->start();
    CAT_TRY_ASSERT(connects == 1, kWaitMs);
    EXPECT_TRUE(loginedAtConnect);
    EXPECT_EQ(loginChanges.size(), 1);
    KCloudUserInfo info;
    proxy->getUserInfo(info);
    EXPECT_EQ(info.userId, QStringLiteral("user-1"));
    EXPECT_EQ(info.userName, QStringLiteral("One"));
    EXPECT_EQ(info.dataDir, dir.path());

    // Only the flag and the user id count as a change of login; the rest is taken quietly.
    server->setLoginState(
        true, { QStringLiteral("user-1"), QStringLiteral("Renamed"), dir.path() });
    // Sent straight after the rename, which serves as a check on it: if the new name alone had
    // counted as a change, the total would reach 3 instead of 2.
    server->setLoginState(true, { QStringLiteral("user-2"), QStringLiteral("Two"), dir.path() });
    CAT_TRY_ASSERT(loginChanges.size() == 2, kWaitMs);
    proxy->getUserInfo(info);
    EXPECT_EQ(info.userId, QStringLiteral("user-2"));
    EXPECT_EQ(info.userName, QStringLiteral("Two"));

    // Another user counts as a new connection: registrations are made again for that user.
    CAT_TRY_ASSERT(connects == 2, kWaitMs);

    server->setLoginState(false, {});
    CAT_TRY_ASSERT(loginChanges.size() == 3, kWaitMs);
    EXPECT_FALSE(proxy->isLogined());
    EXPECT_EQ(connects, 2) << "a sign-out is no new connection";

    // Registrations made while nobody was signed in were refused: a sign-in brings them again.
    server->setLoginState(true, { QStringLiteral("user-3"), QStringLiteral("Three"), dir.path() });
    CAT_TRY_ASSERT(connects == 3, kWaitMs);
    EXPECT_TRUE(loginedAtConnect);
}

TEST_F(ChannelFixture, SignInAndOutReachTheService)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    QSignalSpy requests(server.get(), &KChannelServer::signInRequested);
    proxy = std::make_unique<KChannelCloudSvrProxy>(socketPath);
    // Asked for before there is a connection: it goes out once there is one.
    proxy->signIn(QStringLiteral("user-1"), QStringLiteral("One"), QStringLiteral("token"));
    proxy->start();
    // Arguments of signInRequested by position: 0 is the session, 1 the user id, 2 the user name,
    // 3 the token.
    CAT_TRY_ASSERT(requests.size() == 1, kWaitMs);
    EXPECT_EQ(requests.at(0).at(1).toString(), QStringLiteral("user-1"));
    EXPECT_EQ(requests.at(0).at(2).toString(), QStringLiteral("One"));
    EXPECT_EQ(requests.at(0).at(3).toString(), QStringLiteral("token"));

    // A sign-out reaches the service through the same signal as a sign-in, with an empty user id.
    proxy->signOut();
    CAT_TRY_ASSERT(requests.size() == 2, kWaitMs);
    EXPECT_TRUE(requests.at(1).at(1).toString().isEmpty());
    EXPECT_EQ(requests.at(1).at(0), requests.at(0).at(0)) << "the same session";
}

// A service that restarted has nobody signed in: the host's sign-in goes to it again, until the
// host signs out or forgets it (another host of the computer took the service over).
TEST_F(ChannelFixture, SignInIsSentAgainToAServiceThatRestarted)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    proxy = std::make_unique<KChannelCloudSvrProxy>(socketPath);
    proxy->start();
    CAT_TRY_ASSERT(proxy->isConnected(), kWaitMs);
    proxy->signIn(QStringLiteral("user-1"), QStringLiteral("One"), QStringLiteral("token"));
    {
        QSignalSpy requests(server.get(), &KChannelServer::signInRequested);
        CAT_TRY_ASSERT(requests.size() == 1, kWaitMs);
    }

    // The round that keeps the sign-in has to come first. Once it is forgotten nothing is left to
    // send again, so the other order would make the resend impossible to observe.
    for (const bool forget : { false, true }) {
        if (forget)
            proxy->forgetSignIn();
        server.reset();
        // Waiting for the drop makes sure that isConnected() further down speaks of the new
        // service and not of the connection just lost.
        CAT_TRY_ASSERT(!proxy->isConnected(), kWaitMs);
        ASSERT_NO_FATAL_FAILURE(startServer());
        // Each round needs its own spy, since startServer() puts a new object in server and a spy
        // on the old one would hear nothing.
        QSignalSpy requests(server.get(), &KChannelServer::signInRequested);
        CAT_TRY_ASSERT(proxy->isConnected(), kWaitMs);
        if (forget) {
            // Nothing comes; give it the time a sign-in would take to arrive.
            EXPECT_FALSE(waitUntil([&] { return !requests.isEmpty(); }, 500));
            continue;
        }
        CAT_TRY_ASSERT(requests.size() == 1, kWaitMs);
        EXPECT_EQ(requests.at(0).at(1).toString(), QStringLiteral("user-1"));
        EXPECT_EQ(requests.at(0).at(3).toString(), QStringLiteral("token"));
    }
}

TEST_F(ChannelFixture, SignInIsNotSentAgainToAServiceAnotherUserSignedInTo)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    proxy = std::make_unique<KChannelCloudSvrProxy>(socketPath);
    proxy->start();
    CAT_TRY_ASSERT(proxy->isConnected(), kWaitMs);
    proxy->signIn(QStringLiteral("user-1"), QStringLiteral("One"), QStringLiteral("token"));
    // The sign-in is not awaited at the first service. What counts here is that the host holds one
    // it could send again.
    server.reset();
    CAT_TRY_ASSERT(!proxy->isConnected(), kWaitMs);

    // Meanwhile another host signed someone else in.
    ASSERT_NO_FATAL_FAILURE(startServer());
    // Set before the proxy is seen connected again, so that it finds user-2 signed in. Sending
    // user-1 now would push that user out.
    server->setLoginState(true, { QStringLiteral("user-2"), QStringLiteral("Two"), dir.path() });
    QSignalSpy requests(server.get(), &KChannelServer::signInRequested);
    CAT_TRY_ASSERT(proxy->isConnected(), kWaitMs);
    EXPECT_FALSE(waitUntil([&] { return !requests.isEmpty(); }, 500));
    KCloudUserInfo info;
    proxy->getUserInfo(info);
    EXPECT_EQ(info.userId, QStringLiteral("user-2"));
}

TEST_F(ChannelFixture, ProxyReconnectsToANewServiceAndFailsCallsPendingAtTheDrop)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    server->setLoginState(true, { QStringLiteral("user-1"), QStringLiteral("One"), {} });
    ASSERT_NO_FATAL_FAILURE(startProxy());
    // Both spies start after the first connection, so they count only what follows: one
    // SocketConnected for the reconnect, and connectedChanged with false and then true.
    QSignalSpy connected(proxy->lumoEventObject(), &KLumoEventObject::SocketConnected);
    QSignalSpy connectedChanges(proxy.get(), &KChannelCloudSvrProxy::connectedChanged);
    const QString first = call(recordArg());
    const QString second = call(recordArg());
    CAT_TRY_ASSERT(seen.size() == 2, kWaitMs);

    // Destroying the server with two calls unanswered is the drop. Neither call is placed again on
    // the next connection; each gets its one reply with ok=false.
    server.reset();

    CAT_TRY_ASSERT(receiver.replies.size() == 2, kWaitMs);
    for (const QString& id : { first, second }) {
        ASSERT_NE(receiver.find(id), nullptr) << id.toStdString();
        EXPECT_FALSE(receiver.find(id)->ok);
    }
    CAT_TRY_ASSERT(!proxy->isConnected(), kWaitMs);
    // The service went away; the user did not sign out.
    EXPECT_TRUE(proxy->isLogined());

    // Emptied so that the first entry below is the call made on the new connection.
    seen.clear();
    ASSERT_NO_FATAL_FAILURE(startServer());
    CAT_TRY_ASSERT(connected.size() == 1, kWaitMs);
    EXPECT_TRUE(proxy->isConnected());
    ASSERT_EQ(connectedChanges.size(), 2);
    EXPECT_FALSE(connectedChanges.at(0).at(0).toBool());
    EXPECT_TRUE(connectedChanges.at(1).at(0).toBool());
    // The new service has nobody signed in, and says so first.
    EXPECT_FALSE(proxy->isLogined());

    const QString third = call(recordArg());
    // The ids go on counting across connections. Starting again at 1 would give the third call the
    // id of the first, and find() would return the old failed reply.
    EXPECT_NE(third, first);
    CAT_TRY_ASSERT(seen.size() == 1, kWaitMs);
    server->reply(seen[0].session, seen[0].requestId, true, result(0));
    CAT_TRY_ASSERT(receiver.find(third), kWaitMs);
    EXPECT_TRUE(receiver.find(third)->ok);
}

} // namespace
} // namespace ChannelTest
