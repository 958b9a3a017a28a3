#include "softbus/business/guardedcallback.h"
#include "support/casename.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

using SoftBus::Business::guardedListener;
using SoftBus::Business::guardedReply;
using SoftBus::Export::CobLifeState;

// Records where and with what its handlers ran.
class Owner : public QObject
{
public:
    int calls = 0;
    int lastValue = 0;
    QThread* ranOn = nullptr;

    void take(int value)
    {
        ++calls;
        lastValue = value;
        ranOn = QThread::currentThread();
    }
};

// Calls the callback once on a thread of its own and waits for that thread.
template<typename Callback>
CobLifeState callFromOtherThread(Callback& callback, int value)
{
    CobLifeState answer = CobLifeState::Failed;
    std::thread caller([&] { answer = callback(value); });
    caller.join();
    return answer;
}

TEST(GuardedListener, CallFromAnotherThreadRunsOnTheOwnersThread)
{
    Owner owner;
    auto callback = guardedListener<int>(
        &owner, [](Owner* self, int value) { self->take(value); }, CobLifeState::Dead);
    EXPECT_EQ(callFromOtherThread(callback, 7), CobLifeState::Alive);
    EXPECT_EQ(owner.calls, 0) << "queued, not run on the calling thread";
    QCoreApplication::processEvents();
    EXPECT_EQ(owner.calls, 1);
    EXPECT_EQ(owner.lastValue, 7);
    EXPECT_EQ(owner.ranOn, owner.thread());
}

TEST(GuardedListener, CallOnTheOwnersThreadRunsAtOnce)
{
    Owner owner;
    auto callback = guardedListener<int>(
        &owner, [](Owner* self, int value) { self->take(value); }, CobLifeState::Dead);
    EXPECT_EQ(callback(3), CobLifeState::Alive);
    EXPECT_EQ(owner.calls, 1);
}

struct GoneCase
{
    const char* name;
    CobLifeState whenOwnerGone;
};

class OwnerGone : public ::testing::TestWithParam<GoneCase>
{ };

TEST_P(OwnerGone, AnswersThePolicyAndNeverCallsTheHandler)
{
    auto calls = std::make_shared<int>(0);
    auto owner = std::make_unique<Owner>();
    auto callback = guardedListener<int>(
        owner.get(), [calls](Owner*, int) { ++*calls; }, GetParam().whenOwnerGone);
    owner.reset();
    EXPECT_EQ(callback(1), GetParam().whenOwnerGone);
    EXPECT_EQ(callFromOtherThread(callback, 2), GetParam().whenOwnerGone);
    QCoreApplication::processEvents();
    EXPECT_EQ(*calls, 0);
}

INSTANTIATE_TEST_SUITE_P(Policies, OwnerGone,
    ::testing::Values(GoneCase { "Unsubscribe", CobLifeState::Dead },
        GoneCase { "StaySubscribed", CobLifeState::Alive }),
    CaseName());

TEST(GuardedListener, OwnerDestroyedBeforeTheQueuedCallRunsIsNotReached)
{
    auto calls = std::make_shared<int>(0);
    auto owner = std::make_unique<Owner>();
    auto callback = guardedListener<int>(
        owner.get(), [calls](Owner*, int) { ++*calls; }, CobLifeState::Dead);
    EXPECT_EQ(callFromOtherThread(callback, 1), CobLifeState::Alive);
    owner.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(*calls, 0);
}

TEST(GuardedListener, HandlerAnsweringDeadEndsTheSubscriptionAtTheNextCall)
{
    Owner owner;
    auto callback = guardedListener<int>(
        &owner,
        [](Owner* self, int value) {
            self->take(value);
            return value == 2 ? CobLifeState::Dead : CobLifeState::Alive;
        },
        CobLifeState::Alive);
    EXPECT_EQ(callback(1), CobLifeState::Alive);
    EXPECT_EQ(callback(2), CobLifeState::Alive);
    EXPECT_EQ(callback(3), CobLifeState::Dead);
    EXPECT_EQ(owner.calls, 2) << "the call that learnt of the end does not reach the handler";
    EXPECT_EQ(owner.lastValue, 2);
}

TEST(GuardedReply, ReachesTheOwnerOnItsThreadOrNowhere)
{
    Owner owner;
    auto reply = guardedReply<int>(&owner, [](Owner* self, int value) { self->take(value); });
    std::thread caller([&] { reply(5); });
    caller.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(owner.lastValue, 5);
    EXPECT_EQ(owner.ranOn, owner.thread());

    auto calls = std::make_shared<int>(0);
    auto gone = std::make_unique<Owner>();
    auto late = guardedReply<int>(gone.get(), [calls](Owner*, int) { ++*calls; });
    gone.reset();
    late(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(*calls, 0);
}

} // namespace
