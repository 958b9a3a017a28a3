#include "core/ktransferpeercheck.h"
#include "support/casename.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int kRequest = 30, kAgree = 10, kReject = 11, kFinish = 12, kSend = 31, kCancel = 32;

// One step of a conversation: something this computer did, or a message that arrives.
struct Step
{
    enum Kind { SentRequest, Agreed, Arrives } kind;
    int type = 0;
    const char* taskId = "T";
    const char* device = "A";
    bool admitted = true; // for Arrives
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
            EXPECT_EQ(check.admit(step.type, taskId, device), step.admitted)
                << "step " << index << ": type " << step.type << " from " << step.device;
            break;
        }
        ++index;
    }
}

const Step sent { Step::SentRequest };
const Step agreed { Step::Agreed };
Step arrives(int type, const char* device = "A", bool admitted = true, const char* taskId = "T")
{
    return { Step::Arrives, type, taskId, device, admitted };
}

INSTANTIATE_TEST_SUITE_P(Conversations, PeerCheck,
    ::testing::Values(
        Conversation { "SenderHearsTheDeviceItAsked", { sent, arrives(kAgree), arrives(kFinish) } },
        Conversation { "ReplyFromAnotherDeviceIsDropped",
            { sent, arrives(kAgree, "B", false), arrives(kReject, "B", false),
                arrives(kFinish, "B", false), arrives(kAgree) } },
        Conversation { "ReplyForATaskNeverRequestedIsDropped",
            { arrives(kAgree, "A", false), arrives(kFinish, "A", false) } },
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
        Conversation { "RequestCannotTakeOverAnotherDevicesTask",
            { arrives(kRequest), arrives(kRequest, "B", false), arrives(kCancel, "B", false),
                arrives(kRequest) } },
        Conversation { "TasksAreKeptApart",
            { sent, arrives(kAgree, "A", false, "U"), arrives(kRequest, "B", true, "U"),
                arrives(kAgree) } },
        Conversation { "UnroutedTypesPass", { arrives(0, "B"), arrives(33, "B") } }),
    CaseName());

TEST(PeerCheckBounds, OldestTasksAreForgottenPastTheCapacity)
{
    KTransferPeerCheck check(2);
    check.noteRequestSent(QStringLiteral("1"), QStringLiteral("A"));
    check.noteRequestSent(QStringLiteral("2"), QStringLiteral("A"));
    check.noteRequestSent(QStringLiteral("3"), QStringLiteral("A"));
    EXPECT_FALSE(check.admit(kAgree, QStringLiteral("1"), QStringLiteral("A")));
    EXPECT_TRUE(check.admit(kAgree, QStringLiteral("2"), QStringLiteral("A")));
    EXPECT_TRUE(check.admit(kAgree, QStringLiteral("3"), QStringLiteral("A")));

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(check.admit(kRequest, QString::number(i), QStringLiteral("B")));
    EXPECT_FALSE(check.admit(kCancel, QStringLiteral("0"), QStringLiteral("B")));
    EXPECT_TRUE(check.admit(kCancel, QStringLiteral("2"), QStringLiteral("B")));
}

} // namespace
