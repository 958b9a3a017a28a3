// This computer's requests that wait on other computers, their withdrawal, and the windows of a
// user who signs out.

#include "incomingfixture.h"
#include "softbus/protocol/jsonfields.h"
#include "support/casename.h"
#include "support/waituntil.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using CrossAccountTransFile::Protocol::RejectReason::ByUser;
using CrossAccountTransFile::Protocol::RejectReason::FetchFailed;
using namespace CrossAccountTransFile::Protocol::MsgWord;

// Text that is not a JSON object gives an empty object, so a malformed message fails the
// comparisons that follow instead of stopping the test.
QJsonObject parsed(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString deviceJson(const SoftBus::Protocol::DeviceInfo& device)
{
    return QString::fromStdString(SoftBus::Protocol::writeToText(device));
}

class UserSession : public IncomingFixture
{
protected:
    // Ties the task to the panel and its file first, then lets the manager send the request, so
    // that panel and manager know it by the same task id.
    void requestSent(KSearchDeviceWidget* panel, const QString& taskId, const QString& deviceId)
    {
        panel->onSetSearchDeviceTaskId(taskId, panel->fileId());
        m_manager->requestTransFileToNearfieldDevice(
            peer(deviceId), taskId, QStringLiteral("a.docx"));
    }
    // The transfer messages sent since the bus was cleared: (target device id, content).
    QList<std::pair<QString, QJsonObject>> sentMessages() const
    {
        QList<std::pair<QString, QJsonObject>> result;
        for (const auto& request : m_bus.sends(1, 4)) {
            const QJsonObject body = parsed(request.body);
            // Only the first target is read; a message without targets is listed under an empty
            // device id.
            const QString target = body.value(QStringLiteral("targets"))
                                       .toArray()
                                       .first()
                                       .toObject()
                                       .value(QStringLiteral("identify_info"))
                                       .toObject()
                                       .value(QStringLiteral("device_id"))
                                       .toString();
            // The content is a string that holds JSON itself, so it is parsed a second time.
            result.append({ target,
                parsed(body.value(QStringLiteral("body"))
                           .toObject()
                           .value(QStringLiteral("content"))
                           .toString()) });
        }
        return result;
    }
    // Returned as a raw JSON value because a cancel carries its reason as a word and a reject as a
    // number. A missing reason is an undefined value, which is neither.
    static QJsonValue reasonOf(const QJsonObject& message)
    {
        return message.value(QStringLiteral("data")).toObject().value(QStringLiteral("reason"));
    }
};

// What ends a request this computer sent, and what leaves it waiting.
struct EndCase
{
    const char* name;
    const char* cmd; // empty: nothing arrives
    // Copied into the reply whatever its cmd is; the cases that are no reject leave it 0.
    int reason;
    // Speaks of T1 only. T2 gets no reply in any case and must stay in the list.
    bool stillWaiting;
    friend std::ostream& operator<<(std::ostream& os, const EndCase& c) { return os << c.name; }
};

class WaitingRequest : public UserSession, public ::testing::WithParamInterface<EndCase>
{ };

TEST_P(WaitingRequest, WaitsUntilTheReceiverEndsIt)
{
    KSearchDeviceWidget* panel = openPanel(QStringLiteral("F1"));
    ASSERT_TRUE(panel);
    requestSent(panel, QStringLiteral("T1"), QStringLiteral("A"));
    // A second request to another device, to show that a reply to T1 ends T1 alone.
    requestSent(panel, QStringLiteral("T2"), QStringLiteral("B"));
    const QString cmd = QString::fromLatin1(GetParam().cmd);
    if (!cmd.isEmpty()) {
        auto reply = message(cmd, QStringLiteral("T1"));
        reply.data.reason = GetParam().reason;
        // The reply comes from device A, the one T1 was sent to.
        deliver(reply, peer(QStringLiteral("A")));
    }
    // Waiting transfers are listed by device name in the order they were sent: once T1 has ended,
    // "PC B" is left alone.
    const QStringList expected = GetParam().stillWaiting
        ? QStringList { QStringLiteral("PC A"), QStringLiteral("PC B") }
        : QStringList { QStringLiteral("PC B") };
    EXPECT_EQ(m_manager->waitingTransfers(), expected);
}

// The cmd alone does not decide: a reject by the user ends the request, while one for a failed
// fetch leaves it waiting. Agreeing does not end it either; finishing does.
INSTANTIATE_TEST_SUITE_P(Replies, WaitingRequest,
    ::testing::Values(EndCase { "nothingYet", "", 0, true },
        EndCase { "agreed", "agree_transFile", 0, true },
        EndCase { "declined", "reject_transFile", ByUser, false },
        EndCase { "couldNotFetchMayRetry", "reject_transFile", FetchFailed, true },
        EndCase { "finished", "finish_transFile", 0, false }),
    CaseName());

TEST_F(UserSession, WithdrawnRequestNoLongerWaits)
{
    KSearchDeviceWidget* panel = openPanel(QStringLiteral("F1"));
    ASSERT_TRUE(panel);
    requestSent(panel, QStringLiteral("T1"), QStringLiteral("A"));
    // No reason is passed here; WithdrawReason covers the call that has one.
    m_manager->cancelTransFileToNearfieldDevice(
        deviceJson(peer(QStringLiteral("A"))), QStringLiteral("T1"));
    EXPECT_TRUE(m_manager->waitingTransfers().isEmpty());
}

struct ReasonCase
{
    const char* name;
    const char* reason;
    // False means that the cancel still goes out, but without the word in its data.
    bool written;
    friend std::ostream& operator<<(std::ostream& os, const ReasonCase& c) { return os << c.name; }
};

class WithdrawReason : public UserSession, public ::testing::WithParamInterface<ReasonCase>
{ };

// No panel is open and no request was sent before, so the cancel is expected to leave even for a
// task the manager was not asked to send.
TEST_P(WithdrawReason, OnlyTheKnownReasonsTravel)
{
    m_bus.clear();
    const QString reason = QString::fromUtf8(GetParam().reason);
    m_manager->cancelTransFileToNearfieldDevice(
        deviceJson(peer(QStringLiteral("A"))), QStringLiteral("T1"), reason);
    const auto sent = sentMessages();
    // Stops the test here if nothing was sent, since first() must not be called on an empty list.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().second.value(QStringLiteral("cmd")).toString(), CancelTransFile);
    EXPECT_EQ(sent.first().second.value(QStringLiteral("taskId")).toString(), QStringLiteral("T1"));
    if (GetParam().written)
        EXPECT_EQ(reasonOf(sent.first().second).toString(), reason);
    else
        EXPECT_FALSE(reasonOf(sent.first().second).isString());
}

// The match is on the whole word and its case: "signedOut" travels, "SignedOut" and the same word
// inside markup do not.
INSTANTIATE_TEST_SUITE_P(Reasons, WithdrawReason,
    ::testing::Values(ReasonCase { "expired", "expired", true },
        ReasonCase { "withdrawn", "withdrawn", true },
        ReasonCase { "signedOut", "signedOut", true }, ReasonCase { "empty", "", false },
        ReasonCase { "otherWord", "because", false },
        ReasonCase { "markup", "<b>signedOut</b>", false },
        ReasonCase { "caseDiffers", "SignedOut", false }),
    CaseName());

// The receiver hears at once that the sender is gone, and no window of the signed-out user
// stays: neither a panel with its old Cancel row nor the bubble over the sign-in page.
TEST_F(UserSession, SignOutWithdrawsWaitingRequestsAndClosesTheWindows)
{
    // QPointer turns null when the widget is deleted, so the end of the test can tell a deleted
    // window from one the manager merely dropped from its lists.
    QPointer<KSearchDeviceWidget> first = openPanel(QStringLiteral("F1"));
    QPointer<KSearchDeviceWidget> second = openPanel(QStringLiteral("F2"));
    ASSERT_TRUE(first && second);
    requestSent(first, QStringLiteral("T1"), QStringLiteral("A"));
    requestSent(second, QStringLiteral("T2"), QStringLiteral("B"));
    deliver(message(RequestTransFile, QStringLiteral("R1")), peer(QStringLiteral("C")));
    QPointer<KReceiveMsgWidget> bubble = m_manager->bubble();
    ASSERT_TRUE(bubble);
    // Drops the two requests sent above, so that sentMessages() holds only what the sign-out
    // sends.
    m_bus.clear();

    processChannel().setLogined(false);

    QStringList withdrawn;
    for (const auto& [target, content] : sentMessages()) {
        // The sign-out also answers R1, which the bubble still holds, with a reject; that message
        // is left to the next test.
        if (content.value(QStringLiteral("cmd")).toString() != CancelTransFile)
            continue;
        EXPECT_EQ(reasonOf(content).toString(), QStringLiteral("signedOut"));
        withdrawn.append(
            target + QLatin1Char(':') + content.value(QStringLiteral("taskId")).toString());
    }
    EXPECT_EQ(withdrawn, (QStringList { QStringLiteral("A:T1"), QStringLiteral("B:T2") }));
    // The manager must have let go of requests and windows by the time setLogined() returns. The
    // widgets themselves may be deleted later, so only that is waited for.
    EXPECT_TRUE(m_manager->waitingTransfers().isEmpty());
    EXPECT_TRUE(m_manager->searchPanels().isEmpty());
    EXPECT_EQ(m_manager->bubble(), nullptr);
    CAT_TRY_EXPECT(first.isNull() && second.isNull() && bubble.isNull(), 5000);
    // Signs the channel in again, as it is not created by this test and later ones may rely on it.
    processChannel().setLogined(true);
}

// A sender would otherwise wait for an answer from a user who is gone.
TEST_F(UserSession, SignOutAnswersTheRequestsTheBubbleStillHolds)
{
    deliver(message(RequestTransFile, QStringLiteral("R1")), peer(QStringLiteral("C")));
    deliver(message(RequestTransFile, QStringLiteral("R2")), peer(QStringLiteral("D")));
    deliver(message(RequestTransFile, QStringLiteral("R3")), peer(QStringLiteral("E")));
    // Cancelled by its sender, and declined by the user: both ended already.
    deliver(message(CancelTransFile, QStringLiteral("R2")), peer(QStringLiteral("D")));
    // Reports the decline straight to the manager, without a page that calls rejectTask.
    m_manager->noteTaskEnded(QStringLiteral("R3"), peer(QStringLiteral("E")));
    m_bus.clear();

    processChannel().setLogined(false);

    QStringList answered;
    for (const auto& [target, content] : sentMessages()) {
        // This computer has sent no request of its own here, so a cancel among the messages would
        // be wrong too.
        EXPECT_EQ(content.value(QStringLiteral("cmd")).toString(), RejectTransFile);
        EXPECT_EQ(reasonOf(content).toInt(), 5);
        answered.append(
            target + QLatin1Char(':') + content.value(QStringLiteral("taskId")).toString());
    }
    // Exactly one answer: R2 and R3 have ended, and their senders must not be answered again.
    EXPECT_EQ(answered, QStringList { QStringLiteral("C:R1") });
    processChannel().setLogined(true);
}

TEST_F(UserSession, WithdrawingEverythingIsToldOnceTheServiceAnsweredEach)
{
    KSearchDeviceWidget* panel = openPanel(QStringLiteral("F1"));
    ASSERT_TRUE(panel);
    requestSent(panel, QStringLiteral("T1"), QStringLiteral("A"));
    requestSent(panel, QStringLiteral("T2"), QStringLiteral("B"));
    // The spy is in place before the first call, so a signal sent during the call itself would be
    // counted as well.
    QSignalSpy told(m_manager.get(), &KCrossAccountTransferMgr::transfersWithdrawn);
    // Failing sends must count as answered too, or the signal would not come. The setting stays
    // until the signal has arrived, so that both cancels meet it.
    m_bus.setFailSends(true);
    EXPECT_EQ(m_manager->withdrawTransfers(QStringLiteral("signedOut")), 2);
    CAT_TRY_EXPECT(told.count() == 1, 5000);
    m_bus.setFailSends(false);
    // Nothing waits any more, so the count is 0, yet the signal must still come; a caller that
    // waits for it would otherwise hang.
    EXPECT_EQ(m_manager->withdrawTransfers(QStringLiteral("signedOut")), 0);
    CAT_TRY_EXPECT(told.count() == 2, 5000);
    // Leaves time for a surplus signal, which the wait for a count of 2 would miss.
    settle();
    EXPECT_EQ(told.count(), 2);
}

TEST_F(UserSession, AnotherUserSigningInClosesThePreviousUsersPanels)
{
    QPointer<KSearchDeviceWidget> panel = openPanel(QStringLiteral("F1"));
    ASSERT_TRUE(panel);
    KCloudUserInfo other;
    processChannel().getUserInfo(other);
    // Copied before the id is changed, to restore the user at the end.
    const KCloudUserInfo before = other;
    other.userId = QStringLiteral("someone-else");
    processChannel().setUserInfo(other);
    // Sent by hand once the new user is in place, so that a handler reads the new id. The login
    // state is not touched: the change of user alone must close the panels.
    Q_EMIT processChannel().loginStatusChanged();
    EXPECT_TRUE(m_manager->searchPanels().isEmpty());
    CAT_TRY_EXPECT(panel.isNull(), 5000);
    processChannel().setUserInfo(before);
}

} // namespace
