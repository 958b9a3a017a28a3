// Discovery through the module's proxy: searches, the switch and what listeners hear of it.
#include "service/answer.h"
#include "softbus/business/kcommunicatorproxy.h"

#include <gtest/gtest.h>

#include <QList>

using namespace SoftBus::Protocol;
using SoftBus::Business::KCommunicatorProxy;
using SoftBus::Export::CobLifeState;

namespace {

const char* const serviceName = "zor_softbus_service_discovery";

KCommunicatorProxy& proxy()
{
    return *KCommunicatorProxy::instance();
}

// Sends one search request and blocks until the answer comes or the wait runs out. After a timeout
// the returned answer still holds code -1 and record 0. In these tests operation 0 starts a
// search, 1 continues the one with the given id, 2 switches discovery on and 3 switches it off.
std::shared_ptr<Answer<quint64>> discover(int operation, quint64 id = 0)
{
    auto answer = std::make_shared<Answer<quint64>>();
    DiscoverServiceRequest request;
    request.name = QString::fromLatin1(serviceName);
    request.id = id;
    request.operation = operation;
    EXPECT_EQ(proxy().discoverServiceSearch(request, recordInto(answer)), CobLifeState::Alive);
    EXPECT_TRUE(waitForAnswer(answer));
    return answer;
}

// Everything the listeners of the search panel and the notice listener hear, while it lives.
struct Heard
{
    QList<DiscoverServiceInfoResult> results;
    QList<NoticeStatus> notices;
    QList<bool> onlineChanges;
    // The listeners return Dead and record nothing once this is false.
    bool alive = true;
};

// Registers three listeners that share one Heard. Each lambda holds its own reference, so the
// record stays valid even when a listener is called after the test has returned.
std::shared_ptr<Heard> listenToEverything()
{
    auto heard = std::make_shared<Heard>();
    proxy().listenDiscoverServiceSearch(
        serviceName, [heard](int, const DiscoverServiceInfoResult& result) {
            if (!heard->alive)
                return CobLifeState::Dead;
            heard->results.append(result);
            return CobLifeState::Alive;
        });
    proxy().listenDeviceInfoChange([heard](int, const NoticeStatus& notice) {
        if (!heard->alive)
            return CobLifeState::Dead;
        heard->notices.append(notice);
        return CobLifeState::Alive;
    });
    proxy().listenCurrentDeviceOnlineChange([heard](int, bool online) {
        if (!heard->alive)
            return CobLifeState::Dead;
        heard->onlineChanges.append(online);
        return CobLifeState::Alive;
    });
    return heard;
}

bool heardSwitch(const Heard& heard, int operation)
{
    return std::any_of(heard.results.begin(), heard.results.end(),
        [&](const DiscoverServiceInfoResult& r) { return r.operation == operation; });
}

// A notice counts only when it names this device and lists "status" among the updated keys, so
// notices about other devices or other keys do not match.
bool heardOwnStatus(const Heard& heard, const QString& deviceId)
{
    for (const NoticeStatus& notice : heard.notices) {
        for (const DeviceStatus& status : notice.devices) {
            if (status.identify_info.device_id == deviceId
                && status.update_keys.contains(QStringLiteral("status")))
                return true;
        }
    }
    return false;
}

} // namespace

TEST(ServiceDiscovery, searchGivesAnIdThatContinues)
{
    const auto started = discover(0);
    EXPECT_EQ(started->code, 0);
    // Fatal, because the second half needs a real id: if the search gave 7, continuing with 7 must
    // give 7 again.
    ASSERT_GT(started->record, 0u);

    const auto continued = discover(1, started->record);
    EXPECT_EQ(continued->code, 0);
    EXPECT_EQ(continued->record, started->record);
}

// Switches discovery off and then on again, in that order, so the service that the tests share is
// left with discovery on.
TEST(ServiceDiscovery, switchReachesEveryListener)
{
    const auto heard = listenToEverything();

    discover(3);
    // The switch reaches the search listener as a result of its own, apart from the answer
    // discover() waited for, so it has to be polled for.
    CAT_TRY_ASSERT(heardSwitch(*heard, 3), answerTimeoutMs);
    CAT_TRY_EXPECT(heardOwnStatus(*heard, testService().deviceId()), answerTimeoutMs);
    // While discovery is off there is nothing to search.
    EXPECT_EQ(discover(0)->record, 0u);

    // A notice left from switching off would satisfy the next status check at once. The results
    // can stay, because their operation tells 3 from 2.
    heard->notices.clear();
    discover(2);
    CAT_TRY_ASSERT(heardSwitch(*heard, 2), answerTimeoutMs);
    CAT_TRY_EXPECT(heardOwnStatus(*heard, testService().deviceId()), answerTimeoutMs);
    // The online-change listener hears each change once; the proxy starts from offline, so the
    // first switch off (already offline to it) says nothing.
    CAT_TRY_EXPECT(heard->onlineChanges == QList<bool> { true }, answerTimeoutMs);

    const auto switched = std::find_if(heard->results.begin(), heard->results.end(),
        [](const DiscoverServiceInfoResult& r) { return r.operation == 2; });
    ASSERT_NE(switched, heard->results.end());
    EXPECT_EQ(switched->name, QString::fromLatin1(serviceName));
    EXPECT_EQ(switched->device.identify_info.device_id, testService().deviceId());
    // Signals caused by later tests are no longer recorded.
    heard->alive = false;
}
