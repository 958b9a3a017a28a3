/*
 * Plays scripted conversations against KTransferPeerCheck and compares its verdict on each
 * arriving message with the expected one. A table row is a list of steps: local events go in
 * through noteRequestSent and noteAgreed, messages through admit. One checker lives through the
 * whole row, so every verdict depends on the steps before it. Further tests overfill the checker's
 * memory to see which tasks it forgets.
 */
#include "core/ktransferpeercheck.h"
#include "support/casename.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// In the conversations below, request, send and cancel arrive at the receiving side; agree, reject
// and finish arrive at the side that sent the request.
constexpr int kRequest = 30, kAgree = 10, kReject = 11, kFinish = 12, kSend = 31, kCancel = 32;

// One step of a conversation: something this computer did, or a message that arrives.
struct Step
{
    // Steps are built by position, so the order of these members matters to every braced Step
    // below.
    enum Kind { SentRequest, Agreed, Arrives } kind;
    int type = 0;
    const char* taskId = "T";
    const char* device = "A";
    bool admitted = true; // for Arrives
    // The default 0 makes a reject end the task. The one row that passes 2 expects the task to
    // stay open for a single later finish.
    int reason = 0; // of a reject
};

struct Conversation
{
    const char* name;
    std::vector<Step> steps;
};

class PeerCheck : public ::testing::TestWithParam<Conversation>
{ };

TEST_P(PeerCheck, AdmitsOnlyThePartyOfTheTask)
{
    KTransferPeerCheck check;
    int index = 0;
    for (const Step& step : GetParam().steps) {
        const QString taskId = QLatin1String(step.taskId);
        const QString device = QLatin1String(step.device);
        switch (step.kind) {
        case Step::SentRequest:
            check.noteRequestSent(taskId, device);
            break;
        case Step::Agreed:
            check.noteAgreed(taskId, device);
            break;
        case Step::Arrives:
            // Calling admit also moves the checker's state, so it runs exactly once per step.
            // EXPECT rather than ASSERT lets the rest of the conversation run after a wrong
            // verdict.
            EXPECT_EQ(check.admit(step.type, taskId, device, step.reason), step.admitted)
                << "step " << index << ": type " << step.type << " from " << step.device;
            break;
        }
        ++index;
    }
}

const Step sent { Step::SentRequest };
const Step agreed { Step::Agreed };
// The parameters come in another order than the members of Step: arrives(kRequest, "B", true, "U")
// becomes { Arrives, 30, "U", "B", true }, with reason left at 0.
Step arrives(int type, const char* device = "A", bool admitted = true, const char* taskId = "T")
{
    return { Step::Arrives, type, taskId, device, admitted };
}

// An admitted send uses up the agreement but not the task: a second send is refused in
// FileArrivesOnce, while ReceiverHearsTheDeviceThatAsked still admits a cancel after its send. A
// refused message must leave the owner's task alone, so several rows repeat the step from the
// right device after the wrong one was dropped.
INSTANTIATE_TEST_SUITE_P(Conversations, PeerCheck,
    ::testing::Values(
        Conversation { "SenderHearsTheDeviceItAsked", { sent, arrives(kAgree), arrives(kFinish) } },
        Conversation { "ReplyFromAnotherDeviceIsDropped",
            { sent, arrives(kAgree, "B", false), arrives(kReject, "B", false),
                arrives(kFinish, "B", false), arrives(kAgree) } },
        Conversation { "ReplyForATaskNeverRequestedIsDropped",
            { arrives(kAgree, "A", false), arrives(kFinish, "A", false) } },
        // The receiver may fetch the share again after saying it could not: its finish counts.
        Conversation { "FetchFailureLeavesTheTaskForTheRetrysFinish",
            { sent, arrives(kAgree), Step { Step::Arrives, kReject, "T", "A", true, 2 },
                arrives(kFinish), arrives(kFinish, "A", false) } },
        Conversation { "TaskEndsWithRejectOrFinish",
            { sent, arrives(kReject), arrives(kAgree, "A", false), arrives(kFinish, "A", false) } },
        Conversation { "ReceiverHearsTheDeviceThatAsked",
            { arrives(kRequest), agreed, arrives(kSend), arrives(kCancel) } },
        Conversation { "CancelFromAnotherDeviceIsDropped",
            { arrives(kRequest), arrives(kCancel, "B", false), arrives(kCancel) } },
        Conversation { "CancelBeforeAnyRequestIsDropped", { arrives(kCancel, "A", false) } },
        Conversation { "UnsolicitedSendIsDropped",
            { arrives(kSend, "A", false), arrives(kRequest), arrives(kSend, "A", false) } },
        Conversation { "SendFromAnotherDeviceIsDropped",
            { arrives(kRequest), agreed, arrives(kSend, "B", false), arrives(kSend) } },
        Conversation { "AgreeingToAnotherDevicesTaskOpensNothing",
            { arrives(kRequest), Step { Step::Agreed, 0, "T", "B" }, arrives(kSend, "B", false),
                arrives(kSend, "A", false) } },
        Conversation { "FileArrivesOnce",
            { arrives(kRequest), agreed, arrives(kSend), arrives(kSend, "A", false) } },
        Conversation { "RequestNamingAnotherDevicesTaskIsDropped",
            { arrives(kRequest), arrives(kRequest, "B", false), agreed, arrives(kSend, "B", false),
                arrives(kSend), arrives(kCancel, "B", false), arrives(kCancel, "C", false) } },
        Conversation { "RepeatedRequestOfTheSameDevicePasses",
            { arrives(kRequest), arrives(kRequest), arrives(kCancel) } },
        Conversation { "TasksAreKeptApart",
            { sent, arrives(kAgree, "A", false, "U"), arrives(kRequest, "B", true, "U"),
                arrives(kAgree) } },
        Conversation { "UnroutedTypesPass", { arrives(0, "B"), arrives(33, "B") } }),
    CaseName());

TEST(PeerCheckBounds, OldestSentTasksAreForgottenPastTheBound)
{
    KTransferPeerCheck check;
    // The inclusive bound sends MaxSentTasks + 1 requests, one too many, so task 0 must be gone
    // and task 1 must still be there.
    for (int i = 0; i <= KTransferPeerCheck::MaxSentTasks; ++i)
        check.noteRequestSent(QString::number(i), QStringLiteral("A"));
    EXPECT_FALSE(check.admit(kAgree, QStringLiteral("0"), QStringLiteral("A")));
    EXPECT_TRUE(check.admit(kAgree, QStringLiteral("1"), QStringLiteral("A")));
}

// One device's flood, or a flood of devices, must not push out a transfer the user agreed to.
struct FloodCase
{
    const char* name;
    int devices;
    int requestsPerDevice;
};

class PeerCheckFlood : public ::testing::TestWithParam<FloodCase>
{ };

TEST_P(PeerCheckFlood, AgreedTaskOfAnotherDeviceSurvives)
{
    KTransferPeerCheck check;
    // T is registered before the flood, which makes it the oldest task and the first to go if age
    // alone decided.
    ASSERT_TRUE(check.admit(kRequest, QStringLiteral("T"), QStringLiteral("A")));
    check.noteAgreed(QStringLiteral("T"), QStringLiteral("A"));
    for (int d = 0; d < GetParam().devices; ++d) {
        for (int r = 0; r < GetParam().requestsPerDevice; ++r) {
            // The verdict on a flooding request is ignored, because only the survival of T counts
            // here.
            check.admit(
                kRequest, QStringLiteral("forged-%1").arg(r), QStringLiteral("evil-%1").arg(d));
        }
    }
    // A send passes only while both the request and the agreement are remembered, so this one
    // probe covers both.
    EXPECT_TRUE(check.admit(kSend, QStringLiteral("T"), QStringLiteral("A")));
}

// Two rows take their sizes from the class's limits and grow with them. The 5000 is fixed and
// exceeds one device's share only while MaxTasksPerDevice is smaller.
INSTANTIATE_TEST_SUITE_P(Floods, PeerCheckFlood,
    ::testing::Values(FloodCase { "OneDeviceManyRequests", 1, 5000 },
        FloodCase { "ManyDevices", KTransferPeerCheck::MaxDevices * 2, 1 },
        FloodCase { "ManyDevicesManyRequests", KTransferPeerCheck::MaxDevices + 8,
            KTransferPeerCheck::MaxTasksPerDevice + 8 }),
    CaseName());

TEST(PeerCheckBounds, OneDevicesFloodPushesOutOnlyItsOwnOldTasks)
{
    KTransferPeerCheck check;
    ASSERT_TRUE(check.admit(kRequest, QStringLiteral("mine"), QStringLiteral("A")));
    // B makes MaxTasksPerDevice + 1 requests, so forged-0 is the one pushed out and the highest
    // number is the newest.
    for (int r = 0; r <= KTransferPeerCheck::MaxTasksPerDevice; ++r)
        check.admit(kRequest, QStringLiteral("forged-%1").arg(r), QStringLiteral("B"));
    // Cancel needs a known request but no agreement, which makes it a direct probe for whether a
    // task is remembered.
    EXPECT_TRUE(check.admit(kCancel, QStringLiteral("mine"), QStringLiteral("A")));
    EXPECT_FALSE(check.admit(kCancel, QStringLiteral("forged-0"), QStringLiteral("B")));
    EXPECT_TRUE(
        check.admit(kCancel, QStringLiteral("forged-%1").arg(KTransferPeerCheck::MaxTasksPerDevice),
            QStringLiteral("B")));
}

} // namespace
