// What the bubble believes of a sender: the cloud is skipped only for the vouched own account, a
// task id belongs to the first device that named it, and a file that cannot be had says so.
#include "bubblefixture.h"
#include "support/casename.h"
#include "support/logcapture.h"

namespace {

using CrossAccountTransFile::Protocol::CrossAccountTransFileData;
using CrossAccountTransFile::Protocol::MsgWord::CancelTransFile;
using CrossAccountTransFile::Protocol::MsgWord::RequestTransFile;

TEST_F(Bubble, FileWhoseShareRequestIsRefusedCannotBeFetchedAndIsNoFileReceived)
{
    ASSERT_TRUE(makeReady(m_bubble));
    processChannel().setRefuseCalls(true);
    add(file(QStringLiteral("T1")));
    processChannel().setRefuseCalls(false);
    EXPECT_EQ(shareRequests().size(), 1);
    ASSERT_EQ(m_pageEvents.events().size(), 1) << "the card does not wait for a file for ever";
    EXPECT_EQ(m_pageEvents.events().first().payload.value(QStringLiteral("taskType")).toInt(), 33);
    EXPECT_TRUE(history().isEmpty()) << "the history would say a file came";
}

// Only a sender the service vouches for as this user's own account hands over a file id of this
// user's space; a claim of the account alone would open one of the user's own files.
struct OwnAccountCase
{
    const char* name;
    const char* userId;
    const char* ext;
    bool askedTheCloud;
    friend std::ostream& operator<<(std::ostream& os, const OwnAccountCase& c)
    {
        return os << c.name;
    }
};

class BubbleOwnAccount : public Bubble, public ::testing::WithParamInterface<OwnAccountCase>
{ };

TEST_P(BubbleOwnAccount, CloudIsSkippedOnlyForTheVouchedOwnAccount)
{
    ASSERT_TRUE(makeReady(m_bubble));
    SoftBus::Protocol::DeviceInfo sender
        = peer(QStringLiteral("A"), QLatin1String(GetParam().userId));
    sender.ext = QString::fromUtf8(GetParam().ext);
    m_bubble->addTask(file(QStringLiteral("T1")), sender);
    EXPECT_EQ(shareRequests().size(), GetParam().askedTheCloud ? 1 : 0);
    const bool raisedOwnFileId = !m_pageEvents.events().isEmpty()
        && m_pageEvents.events().first().payload.value(QStringLiteral("fileId")).toString()
            == QStringLiteral("own-fid");
    EXPECT_EQ(raisedOwnFileId, !GetParam().askedTheCloud);
}

INSTANTIATE_TEST_SUITE_P(Senders, BubbleOwnAccount,
    ::testing::Values(
        OwnAccountCase { "VouchedOwnAccount", "me", R"({"vouched":true,"account":"me"})", false },
        OwnAccountCase { "ClaimedOwnAccountNotVouched", "me", R"({"vouched":false})", true },
        OwnAccountCase {
            "VouchedForAnotherAccount", "me", R"({"vouched":true,"account":"bob"})", true },
        OwnAccountCase { "ExtThatIsNoJson", "me", "vouched", true },
        OwnAccountCase { "VouchedAsText", "me", R"({"vouched":"true","account":"me"})", true },
        OwnAccountCase {
            "OtherAccount", "peer-user", R"({"vouched":true,"account":"peer-user"})", true }),
    CaseName());

// A second device naming the task id of a card would become the card's device.
TEST_F(Bubble, TaskIdHeldByAnotherDeviceIsDroppedWithALogLine)
{
    ASSERT_TRUE(makeReady(m_bubble));
    m_bubble->addTask(message(RequestTransFile, QStringLiteral("T1")), peer(QStringLiteral("A")));
    LogCapture log;
    m_bubble->addTask(message(RequestTransFile, QStringLiteral("T1")), peer(QStringLiteral("B")));
    m_bubble->addTask(file(QStringLiteral("T1")), peer(QStringLiteral("B")));
    EXPECT_EQ(raisedTaskIds(), QStringList { QStringLiteral("T1") });
    EXPECT_TRUE(shareRequests().isEmpty());
    EXPECT_EQ(log.texts().count(QStringLiteral(
                  "KReceiveMsgWidget::addTask: taskId:T1 deviceId:B the task belongs to another "
                  "device, dropped")),
        2);

    // Ignoring the card's task ignores it for its own device only.
    m_bubble->onSetIgnoreTaskId(QStringLiteral("T1"));
    m_bubble->addTask(message(CancelTransFile, QStringLiteral("T1")), peer(QStringLiteral("A")));
    EXPECT_EQ(raisedTaskIds().size(), 1);
}

} // namespace
