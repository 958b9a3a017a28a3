// Both pages without a mouse: keys sent to the web view as the window system sends them, the
// focus after a row or card is built again, a double activation, Escape on either page.
#include "pagekeys.h"
#include "panels/kreceivemsgwidget.h"
#include "panels/ksearchdevicewidget.h"
#include "sharepagehelpers.h"
#include "support/casename.h"
#include "support/waituntil.h"
#include "zavlite/webview/kxwebviewcontainer.h"

#include <QJsonObject>

namespace {

using namespace SharePageTesting;
using namespace PageKeys;

// Its device id has to differ from DefaultPeer's, since rows are found by device id and openWith()
// waits for one row per peer.
const PagesFixture::Peer kSecond { QStringLiteral("E"), QStringLiteral("second-account"),
    QStringLiteral("PC of E") };

class ShareKeys : public PagesFixture
{
protected:
    // The panel open with the peers listed and the keyboard in its page.
    KxWebViewContainer* openWith(const QList<Peer>& peers)
    {
        // Discovery is on before the page opens, so the page starts with a search that
        // answerSearch() can answer.
        setHostDiscovery(true);
        KxWebViewContainer* page = openSharePage();
        // The search gets its id here and discover() repeats the same id, which ties the peers to
        // this search.
        answerSearch(kSearchId);
        for (const Peer& peer : peers)
            discover(peer, kSearchId);
        // These are EXPECTs because gtest's ASSERT macros need a function that returns void. A
        // failure here marks the test failed, but the page is still returned. The rows come first,
        // the keyboard after, so that Tab has something to reach.
        EXPECT_TRUE(waitUntil([&] { return countOf(page, kRow) == peers.size(); }, StepTimeoutMs));
        EXPECT_TRUE(giveKeyboard(sharePanel(), page));
        return page;
    }
    QStringList sentCommands()
    {
        // Used where a test claims that nothing more was sent: a command still on its way gets the
        // time to arrive before the list is read. Tests that wait for a command poll
        // outgoingCommands() instead.
        settle();
        return outgoingCommands();
    }
    // Tab to the row's Send, Enter, and the request goes out once the ping is answered.
    void sendByKeyboard(KxWebViewContainer* page, const QString& row)
    {
        // A failed ASSERT leaves only this helper, not the test that called it, so callers check
        // HasFatalFailure() before they go on.
        ASSERT_TRUE(tabTo(page, row + QStringLiteral(" .send")));
        press(page, Qt::Key_Return);
        answerPing(DefaultPeer);
        // The whole list is compared, so a second request or a cancel sent along with the first
        // fails here too.
        CAT_TRY_ASSERT(outgoingCommands() == QStringList { kRequest }, StepTimeoutMs);
    }
};

TEST_F(ShareKeys, TabReachesSendEnterSendsAndTheFocusStaysOnTheRow)
{
    KxWebViewContainer* page = openWith({ DefaultPeer });
    const QString row = rowOf(DefaultPeer.deviceId);
    sendByKeyboard(page, row);
    ASSERT_FALSE(HasFatalFailure());
    // Once the request is out the row offers Cancel in place of Send, so the focus is expected on
    // a different button of the same row.
    CAT_TRY_EXPECT(focused(page, row + QStringLiteral(" .cancel")), StepTimeoutMs)
        << "the focus fell off the row when it was built again";

    // The other computer declines: the row is built again and keeps the focus.
    const QString taskId = outgoing().first().value(QStringLiteral("taskId")).toString();
    // The answer repeats the task id taken from the request that was sent; that is what ties it to
    // this row. The row then turns to "rejected" and offers Send again.
    deliverFromPeer(DefaultPeer, QStringLiteral("reject_transFile"), taskId,
        { { QStringLiteral("reason"), 1 } });
    CAT_TRY_ASSERT(
        attributeOf(page, row, QStringLiteral("data-state")) == QStringLiteral("rejected"),
        StepTimeoutMs);
    EXPECT_TRUE(focused(page, row + QStringLiteral(" .send")));
}

TEST_F(ShareKeys, ArrowsMoveBetweenTheRows)
{
    KxWebViewContainer* page = openWith({ DefaultPeer, kSecond });
    // The order is read from the page, so the test does not depend on how the list sorts its
    // peers. The ids come back as one joined string; an empty list would split into one empty
    // entry, which the size check below catches.
    const QStringList order = inPage(page,
        QStringLiteral("Array.prototype.map.call(document.querySelectorAll('#devices .device'),"
                       " function (r) { return r.dataset.deviceId; }).join(',')"))
                                  .toString()
                                  .split(QLatin1Char(','));
    ASSERT_EQ(order.size(), 2);
    ASSERT_TRUE(tabTo(page, rowOf(order.at(0)) + QStringLiteral(" .send")));
    press(page, Qt::Key_Down);
    CAT_TRY_EXPECT(focused(page, rowOf(order.at(1)) + QStringLiteral(" .send")), StepTimeoutMs);
    // Down on the last row has to stay there. Were it to wrap to the first row, the following Up
    // would not end on row 0, where the check below wants the focus.
    press(page, Qt::Key_Down);
    press(page, Qt::Key_Up);
    CAT_TRY_EXPECT(focused(page, rowOf(order.at(0)) + QStringLiteral(" .send")), StepTimeoutMs);
}

// Cancel takes the place of Send: the second click of a double click, or Enter held down,
// lands on it.
struct DoubleCase
{
    const char* name;
    // True holds Enter on the focused Send, false double clicks it with the mouse.
    bool keyboard;
};

class ShareDoubleActivation : public ShareKeys, public ::testing::WithParamInterface<DoubleCase>
{ };

TEST_P(ShareDoubleActivation, DoesNotCancelTheRequestItStarted)
{
    KxWebViewContainer* page = openWith({ DefaultPeer });
    const QString row = rowOf(DefaultPeer.deviceId);
    if (GetParam().keyboard) {
        ASSERT_TRUE(tabTo(page, row + QStringLiteral(" .send")));
        hold(page, Qt::Key_Return);
    } else {
        ASSERT_TRUE(doubleClick(page, row + QStringLiteral(" .send")));
    }
    // The ping is answered only after both presses have been sent, and the request cannot leave
    // before that answer.
    answerPing(DefaultPeer);
    // This asks for contains() and not for equality, so a wrong cancel does not stall the wait but
    // is reported by the exact comparison further down.
    CAT_TRY_ASSERT(outgoingCommands().contains(kRequest), StepTimeoutMs);
    // A second press that counted would have cancelled by now: the page handles input in order.
    inPage(page, QStringLiteral("0"));
    // The script's round trip lets the page work through its input, and settling lets what it told
    // the host go out. Only after both does a missing cancel prove anything.
    settle();
    EXPECT_EQ(attributeOf(page, row, QStringLiteral("data-state")), QStringLiteral("waiting"));
    EXPECT_EQ(sentCommands(), QStringList { kRequest }) << "the second press cancelled";

    // A click of its own still cancels.
    ASSERT_TRUE(click(page, row + QStringLiteral(" .cancel")));
    // The list keeps what was sent before, so the cancel is expected behind the first request.
    CAT_TRY_EXPECT(outgoingCommands() == (QStringList { kRequest, kCancel }), StepTimeoutMs);
}

INSTANTIATE_TEST_SUITE_P(Presses, ShareDoubleActivation,
    ::testing::Values(DoubleCase { "DoubleClick", false }, DoubleCase { "HeldEnter", true }),
    CaseName());

TEST_F(ShareKeys, EscapeClosesAtOnceWithNothingWaiting)
{
    KxWebViewContainer* page = openWith({ DefaultPeer });
    ASSERT_TRUE(tabTo(page, rowOf(DefaultPeer.deviceId) + QStringLiteral(" .send")));
    press(page, Qt::Key_Escape);
    // The web view is a child of the panel, so once the panel has closed only the manager and the
    // sent commands are asked, not the page.
    CAT_TRY_EXPECT(m_manager->searchPanels().isEmpty(), StepTimeoutMs);
    EXPECT_TRUE(sentCommands().isEmpty());
}

TEST_F(ShareKeys, EscapeAsksFirstWhileARequestWaitsAndEnterOnCloseWithdrawsIt)
{
    KxWebViewContainer* page = openWith({ DefaultPeer });
    const QString row = rowOf(DefaultPeer.deviceId);
    sendByKeyboard(page, row);
    ASSERT_FALSE(HasFatalFailure());

    // The request is still unanswered at this point, and that is what turns Escape from closing
    // into asking.
    press(page, Qt::Key_Escape);
    CAT_TRY_ASSERT(countOf(page, QStringLiteral("#closeAsk")) == 1, StepTimeoutMs);
    EXPECT_EQ(textOf(page, QStringLiteral("#closeAskText")),
        QStringLiteral("Closing stops the transfer to PC of D."));
    EXPECT_EQ(attributeOf(page, QStringLiteral("#closeAsk"), QStringLiteral("role")),
        QStringLiteral("alertdialog"));
    EXPECT_FALSE(m_manager->searchPanels().isEmpty()) << "closed without asking";

    // Escape takes the question back; the focus is where it was.
    press(page, Qt::Key_Escape);
    CAT_TRY_ASSERT(countOf(page, QStringLiteral("#closeAsk")) == 0, StepTimeoutMs);
    // sendByKeyboard() left the focus on Cancel, which took the place of Send; dismissing the
    // question has to bring it back there.
    EXPECT_TRUE(focused(page, row + QStringLiteral(" .cancel")));
    EXPECT_EQ(sentCommands(), QStringList { kRequest });

    press(page, Qt::Key_Escape);
    // Enter goes to whatever holds the focus, so the test waits until the question's own button
    // has it. Sent too early, the key could land on the row's Cancel, which would withdraw the
    // request without closing the panel.
    CAT_TRY_ASSERT(focused(page, QStringLiteral("#closeAsk .close-now")), StepTimeoutMs);
    press(page, Qt::Key_Return);
    CAT_TRY_ASSERT(m_manager->searchPanels().isEmpty(), StepTimeoutMs);
    // The withdrawal is checked after the panel is gone: closing must not swallow the cancel that
    // the other computer is owed.
    CAT_TRY_EXPECT(outgoingCommands() == (QStringList { kRequest, kCancel }), StepTimeoutMs);
}

class BubbleKeys : public PagesFixture
{
protected:
    // The requests of these tests share one file name, so the cards can be told apart by task id
    // only.
    void requestFrom(const Peer& peer, const QString& taskId)
    {
        deliverFromPeer(
            peer, kRequest, taskId, { { QStringLiteral("fname"), QStringLiteral("a.docx") } });
    }
    // The bubble with the requests, given the keyboard as the host's shortcut gives it.
    KxWebViewContainer* bubbleWith(const QStringList& taskIds)
    {
        // The requests are delivered before the bubble's page is asked for, because it is a
        // request that brings the bubble up. The last id in the list becomes the newest card.
        for (const QString& taskId : taskIds)
            requestFrom(DefaultPeer, taskId);
        KxWebViewContainer* page = bubblePage();
        // This waits with the longer page timeout, as the page may still be loading when the
        // requests arrive.
        EXPECT_TRUE(waitUntil(
            [&] { return page && countOf(page, QStringLiteral(".task")) == taskIds.size(); },
            PageTimeoutMs));
        EXPECT_TRUE(giveKeyboard(bubble(), page));
        return page;
    }
    static QString card(const QString& taskId)
    {
        return QStringLiteral(".task[data-task-id=%1]").arg(quoted(taskId));
    }
    // The reason sits in the message's nested "data" object. A missing field reads as 0, so it
    // cannot pass for the 1 the tests expect. The index must be in range, so callers first wait
    // until outgoing() has grown enough.
    int rejectReasonOf(int index) const
    {
        return outgoing()
            .at(index)
            .value(QStringLiteral("data"))
            .toObject()
            .value(QStringLiteral("reason"))
            .toInt();
    }
};

TEST_F(BubbleKeys, GivenTheKeyboardItFocusesTheNewestRequestAndEnterAccepts)
{
    KxWebViewContainer* page = bubbleWith({ QStringLiteral("t1"), QStringLiteral("t2") });
    CAT_TRY_ASSERT(
        focused(page, card(QStringLiteral("t2")) + QStringLiteral(" .accept")), StepTimeoutMs);
    press(page, Qt::Key_Return);
    CAT_TRY_ASSERT(outgoing().size() == 1, StepTimeoutMs);
    EXPECT_EQ(outgoing().first().value(QStringLiteral("cmd")).toString(),
        QStringLiteral("agree_transFile"));
    EXPECT_EQ(outgoing().first().value(QStringLiteral("taskId")).toString(), QStringLiteral("t2"));
    // The selector names the card itself and not a button in it: that is where the focus is
    // expected after the answer.
    CAT_TRY_EXPECT(focused(page, card(QStringLiteral("t2"))), StepTimeoutMs)
        << "the focus stays on the card it answered";
}

TEST_F(BubbleKeys, ArrowsReachTheOlderCardAndEscapeDeclinesIt)
{
    KxWebViewContainer* page = bubbleWith({ QStringLiteral("t1"), QStringLiteral("t2") });
    CAT_TRY_ASSERT(
        focused(page, card(QStringLiteral("t2")) + QStringLiteral(" .accept")), StepTimeoutMs);
    // The newest card, t2, has the focus at first, so Down leads to the older t1.
    press(page, Qt::Key_Down);
    CAT_TRY_ASSERT(
        focused(page, card(QStringLiteral("t1")) + QStringLiteral(" .accept")), StepTimeoutMs);
    // Escape declines the card that has the focus, here t1, and must leave t2 unanswered; the
    // exact count of one message below checks that.
    press(page, Qt::Key_Escape);
    CAT_TRY_ASSERT(outgoing().size() == 1, StepTimeoutMs);
    EXPECT_EQ(outgoing().first().value(QStringLiteral("cmd")).toString(),
        QStringLiteral("reject_transFile"));
    EXPECT_EQ(outgoing().first().value(QStringLiteral("taskId")).toString(), QStringLiteral("t1"));
    EXPECT_EQ(rejectReasonOf(0), 1) << "declined by the user";
    CAT_TRY_EXPECT(countOf(page, QStringLiteral(".task")) == 1, StepTimeoutMs);
    // Any button of the remaining card will do; the test does not fix which one takes the focus.
    CAT_TRY_EXPECT(
        focused(page, card(QStringLiteral("t2")) + QStringLiteral(" button")), StepTimeoutMs)
        << "the focus moves to the card left";

    // Escape on the last one declines it and closes the bubble.
    press(page, Qt::Key_Escape);
    CAT_TRY_ASSERT(outgoing().size() == 2, StepTimeoutMs);
    EXPECT_EQ(outgoing().at(1).value(QStringLiteral("taskId")).toString(), QStringLiteral("t2"));
    EXPECT_EQ(rejectReasonOf(1), 1);
    // The bubble is hidden rather than gone: the widget is still reached here to ask whether it is
    // visible.
    CAT_TRY_EXPECT(!bubble()->isVisible(), StepTimeoutMs);
}

TEST_F(BubbleKeys, DoubleClickOnDeclineDeclinesOneCard)
{
    KxWebViewContainer* page = bubbleWith({ QStringLiteral("t1"), QStringLiteral("t2") });
    // The second click lands on the card that took the declined one's place.
    ASSERT_TRUE(doubleClick(page, card(QStringLiteral("t2")) + QStringLiteral(" .reject")));
    CAT_TRY_ASSERT(outgoing().size() == 1, StepTimeoutMs);
    // As with the double activation of Send, the round trip and the settling come before the
    // count, so that a second decline would have shown up by then.
    inPage(page, QStringLiteral("0"));
    settle();
    EXPECT_EQ(outgoing().size(), 1);
    EXPECT_EQ(outgoing().first().value(QStringLiteral("taskId")).toString(), QStringLiteral("t2"));
    // One card left means that t1 survived the second click that fell on it.
    EXPECT_EQ(countOf(page, QStringLiteral(".task")), 1);
}

} // namespace
