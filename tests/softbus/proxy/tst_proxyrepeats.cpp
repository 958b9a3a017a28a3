// A service that restarted may hand a (1,6) message again: the proxy's listeners hear each
// message, named by its sender's device id and client id, once.
#include "proxychannel.h"
#include "proxysinks.h"

#include "softbus/business/kmsgrepeatfilter.h"
#include "support/casename.h"

#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <vector>

namespace {

using SoftBus::Business::KMsgRepeatFilter;
using SoftBus::Protocol::writeToText;
using namespace SoftBus::Protocol;

const Operation MsgEvent { 1, 6 };

// A message as the receiving service hands it: sender device, client id.
using Sent = std::pair<const char*, quint64>;

Msg message(const Sent& sent)
{
    Msg msg;
    msg.client_id = sent.second;
    msg.msg_id = 7;
    msg.from = { QStringLiteral("app"), QStringLiteral("user"), QString::fromLatin1(sent.first),
        QStringLiteral("Their laptop") };
    msg.to = { QStringLiteral("app"), QStringLiteral("me"), QStringLiteral("E"), QString() };
    msg.body = { QStringLiteral("a"), 1, QStringLiteral("content") };
    msg.ip = QStringLiteral("10.0.0.2");
    msg.port = 4000;
    msg.from_ext = QStringLiteral(R"({"vouched":false})");
    return msg;
}

std::string event(const std::vector<Sent>& sent)
{
    MsgList list;
    for (const Sent& one : sent)
        list.msgs.append(message(one));
    return writeToText(list);
}

struct RepeatCase
{
    const char* name;
    // The (1,6) events, each with its messages, in the order they come.
    std::vector<std::vector<Sent>> events;
    std::vector<Sent> heard;

    friend std::ostream& operator<<(std::ostream& os, const RepeatCase& c) { return os << c.name; }
};

class ProxyRepeats : public ::testing::TestWithParam<RepeatCase>
{ };

TEST_P(ProxyRepeats, EachMessageReachesTheListenerOnce)
{
    const RepeatCase& c = GetParam();
    ProxyChannel host;
    Results heard;
    host.proxy().listenMsg("a", listenSink<KMsg>(heard));
    for (const ProxyChannel::Request& request : host.newRequests())
        host.acceptListen(request.requestId);

    for (const std::vector<Sent>& sent : c.events)
        host.emitListenEvent(MsgEvent, event(sent), 2);

    Results expected;
    for (const Sent& sent : c.heard) {
        KMsg msg(message(sent));
        msg.channel_source = 2;
        expected.push_back(entry(0, msg));
    }
    EXPECT_EQ(heard, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProxyRepeats,
    ::testing::Values(
        RepeatCase { "repeatInALaterEvent", { { { "D", 1 } }, { { "D", 1 } } }, { { "D", 1 } } },
        RepeatCase { "repeatInsideOneEvent", { { { "D", 1 }, { "D", 1 } } }, { { "D", 1 } } },
        RepeatCase { "repeatAmongNewOnes",
            { { { "D", 1 } }, { { "D", 2 }, { "D", 1 }, { "D", 3 } } },
            { { "D", 1 }, { "D", 2 }, { "D", 3 } } },
        RepeatCase {
            "otherClientId", { { { "D", 1 } }, { { "D", 2 } } }, { { "D", 1 }, { "D", 2 } } },
        RepeatCase {
            "otherDevice", { { { "D", 1 } }, { { "F", 1 } } }, { { "D", 1 }, { "F", 1 } } },
        // Without an id the messages cannot be told apart, so none is held back.
        RepeatCase {
            "noClientId", { { { "D", 0 } }, { { "D", 0 } } }, { { "D", 0 }, { "D", 0 } } }),
    CaseName());

TEST(ProxyRepeatsRawListener, HearsTheEventWithoutTheRepeatAndEveryOtherFieldAsItCame)
{
    ProxyChannel host;
    Results heard;
    host.proxy().listenMessage(MsgEvent, contentSink(heard));
    for (const ProxyChannel::Request& request : host.newRequests())
        host.acceptListen(request.requestId);

    host.emitListenEvent(MsgEvent, event({ { "D", 1 } }), 2);
    host.emitListenEvent(MsgEvent, event({ { "D", 1 } }), 2);
    host.emitListenEvent(MsgEvent, event({ { "D", 1 }, { "D", 2 } }), 2);

    const Results expected { entry(
                                 0, ProxyChannel::envelope(-1, MsgEvent, event({ { "D", 1 } }), 2)),
        entry(0, ProxyChannel::envelope(-1, MsgEvent, event({ { "D", 2 } }), 2)) };
    EXPECT_EQ(heard, expected);
}

TEST(MsgRepeatFilter, RemembersTheNewestAndForgetsTheOldestBeyondItsCapacity)
{
    KMsgRepeatFilter filter;
    const auto passes = [&filter](quint64 client) {
        QString body = QString::fromStdString(event({ { "D", client } }));
        return filter.pass(body);
    };
    for (quint64 client = 1; client <= KMsgRepeatFilter::defaultCapacity + 1; ++client)
        ASSERT_TRUE(passes(client)) << client;
    EXPECT_TRUE(passes(1)) << "the oldest was forgotten";
    EXPECT_FALSE(passes(KMsgRepeatFilter::defaultCapacity + 1)) << "the newest is remembered";
}

} // namespace
