// Many computers on one LAN: every one of them must come to list every other. The bound is
// minutes, far beyond what the LAN needs; how long it takes belongs to bench_manycomputers.
#include "faultlanfixture.h"
#include "kfaultcommand.h"

#include <QElapsedTimer>

#include <cstdio>

namespace {

constexpr int AllListedTimeoutMs = 240000;

class ManyComputersTest : public FaultLanFixture
{
protected:
    void SetUp() override
    {
        requireTools({});
        if (IsSkipped())
            return;
        startLan(KFaultCommand::longForm() ? 100 : 20);
    }
};

TEST_F(ManyComputersTest, everyComputerListsEveryOther)
{
    QElapsedTimer timer;
    timer.start();
    const int complete = waitAllListAll(AllListedTimeoutMs);
    std::printf("faults: many-computers computers=%d listing-all=%d seconds=%.1f\n", computers(),
        complete, double(timer.elapsed()) / 1000);
    EXPECT_EQ(complete, computers());
    for (int i = 0; i < computers(); ++i)
        EXPECT_TRUE(service(i).isRunning()) << "computer " << i;
}

} // namespace
