// How every transfer ends visibly on both computers: the sender's row says why and offers the
// way out or a new try, the receiver's card says why the sender stopped, and ended cards leave
// the bubble.
#include "pagekeys.h"
#include "pagesfixture.h"
#include "panels/kreceivemsgwidget.h"
#include "sharepagehelpers.h"
#include "support/casename.h"
#include "support/waituntil.h"
#include "zavlite/webview/kxwebviewcontainer.h"

#include <QCloseEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest/qtestspontaneevent.h>

namespace {

using namespace SharePageTesting;
using namespace PageKeys;

// The id is spelled out again inside kCard, so the two have to be changed together.
const QString kTaskId = QStringLiteral("4711");
const QString kCard = QStringLiteral(".task[data-task-id='4711']");

QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Reads a field of the message's data as text, whether it was sent as a string or as a number:
// "expired" stays "expired" and 5 becomes "5". A missing field, or a message without data, gives
// "0", the same as a number 0.
QString dataOf(const QJsonObject& message, const char* key)
{
    const QJsonValue value
        = message.value(QStringLiteral("data")).toObject().value(QLatin1String(key));
    return value.isString() ? value.toString() : QString::number(value.toInt());
}

class PageStates : public PagesFixture
{
protected:
    // The share page with the default peer listed and a request sent to it (its ping waiting).
    KxWebViewContainer* sendToPeer()
    {
        // The row exists only after the search has been answered and the peer discovered, so the
        // click waits for it. The checks are EXPECT because ASSERT cannot be used in a function
        // that returns a value; a failure here is recorded and the test runs on.
        setHostDiscovery(true);
        KxWebViewContainer* page = openSharePage();
        answerSearch(kSearchId);
        discover(DefaultPeer, kSearchId);
        EXPECT_TRUE(waitUntil(
            [&] { return countOf(page, rowOf(DefaultPeer.deviceId)) == 1; }, StepTimeoutMs));
        EXPECT_TRUE(click(page, rowOf(DefaultPeer.deviceId) + QStringLiteral(" .send")));
        return page;
    }

    // The service's ping finds nobody: the other computer is off or its service stopped.
    void pingFindsNobody()
    {
        // m_answeredPings counts the pings already answered and is also the index of the next one.
        // At 0 the wait ends with the first ping in the list, entry 0 is answered and the counter
        // moves to 1.
        ASSERT_TRUE(waitUntil(
            [this] { return m_bus.sends(5, 0).size() > m_answeredPings; }, StepTimeoutMs));
        settle();
        m_bus.answer(m_bus.sends(5, 0).at(m_answeredPings++).taskId,
            compact({ { QStringLiteral("devices"), QJsonArray() },
                { QStringLiteral("ports"), QJsonArray() } }));
        settle();
    }

    QString rowState(KxWebViewContainer* page) const
    {
        return attributeOf(page, rowOf(DefaultPeer.deviceId), QStringLiteral("data-state"));
    }

    // Gives the id of the first request sent, or an empty string if none has left. Callers
    // therefore wait for kRequest among the outgoing commands before they use it.
    QString requestTaskId() const
    {
        for (const QJsonObject& message : outgoing()) {
            if (message.value(QStringLiteral("cmd")).toString() == kRequest)
                return message.value(QStringLiteral("taskId")).toString();
        }
        return QString();
    }

    // Lists the reasons in the order the cancellations were sent. One without a reason still adds
    // "0", so a comparison with an empty list really means that no cancellation left.
    QStringList cancelReasons() const
    {
        QStringList reasons;
        for (const QJsonObject& message : outgoing()) {
            if (message.value(QStringLiteral("cmd")).toString() == kCancel)
                reasons.append(dataOf(message, "reason"));
        }
        return reasons;
    }

    // The reasons come back as numbers by way of dataOf(): 5 is read as "5" and turned into 5
    // again. Text that is no number would show up as 0.
    QList<int> rejectReasons() const
    {
        QList<int> reasons;
        for (const QJsonObject& message : outgoing()) {
            if (message.value(QStringLiteral("cmd")).toString()
                == QLatin1String("reject_transFile"))
                reasons.append(dataOf(message, "reason").toInt());
        }
        return reasons;
    }

    // Delivers a request and returns once its card is in the bubble. The file name is inserted
    // last, so it replaces an fname given in `data`; a size or other field is passed on as it is.
    KxWebViewContainer* requestArrives(
        const QString& taskId = kTaskId, const QJsonObject& data = {})
    {
        QJsonObject file = data;
        file.insert(QStringLiteral("fname"), QStringLiteral("a.docx"));
        deliverFromPeer(DefaultPeer, kRequest, taskId, file);
        KxWebViewContainer* page = bubblePage();
        EXPECT_TRUE(waitUntil(
            [&] {
                return countOf(page, QStringLiteral(".task[data-task-id=%1]").arg(quoted(taskId)))
                    == 1;
            },
            PageTimeoutMs));
        return page;
    }
};

// --- the sender's row ---

enum class SenderStep { PingFindsNobody, PeerDismisses, WaitRunsOut, UserCancels };

struct SenderCase
{
    const char* name;
    // Long enough at 600 s not to run out while another step is being tested, and 1 s where
    // running out is the step itself.
    int sendTimeoutSecond;
    SenderStep step;
    const char* state;
    const char* status;
    QStringList buttons;
    // The cancellation's reason the other computer hears; empty: no cancellation leaves.
    QStringList cancelReasons;
    friend std::ostream& operator<<(std::ostream& os, const SenderCase& c) { return os << c.name; }
};

class SenderEnds : public PageStates, public ::testing::WithParamInterface<SenderCase>
{
protected:
    // Changes just the wait for an answer and leaves the other limits at their defaults, so each
    // case can have a wait of its own.
    Limits limits() const override
    {
        Limits wait;
        wait.sendFileTimeoutSecond = GetParam().sendTimeoutSecond;
        return wait;
    }
};

// Brings the row to the point where the case begins, takes the one step that ends the request,
// then compares the row and the outgoing cancellation with the table. An unreachable peer ends it
// before a request leaves; the other cases first wait for the request and its countdown.
TEST_P(SenderEnds, TheRowSaysHowTheRequestEndedAndTheOtherComputerHearsWhy)
{
    KxWebViewContainer* page = sendToPeer();
    const QString row = rowOf(DefaultPeer.deviceId);
    if (GetParam().step == SenderStep::PingFindsNobody) {
        pingFindsNobody();
    } else {
        answerPing(DefaultPeer);
        CAT_TRY_ASSERT(outgoingCommands() == QStringList { kRequest }, StepTimeoutMs);
        CAT_TRY_ASSERT(
            countOf(page, row + QStringLiteral(" .device-countdown")) == 1, StepTimeoutMs);
    }
    switch (GetParam().step) {
    case SenderStep::PeerDismisses:
        // The rejection has to carry the id the page gave its own request, which is why it is
        // looked up among the sent messages and not written as a constant.
        deliverFromPeer(DefaultPeer, QStringLiteral("reject_transFile"), requestTaskId(),
            { { QStringLiteral("reason"), 5 } });
        break;
    case SenderStep::UserCancels:
        ASSERT_TRUE(click(page, row + QStringLiteral(" .cancel")));
        break;
    // Nothing to do for two steps: PingFindsNobody has already had its answer above, and
    // WaitRunsOut just lets its one second pass.
    default:
        break;
    }
    CAT_TRY_ASSERT(rowState(page) == QLatin1String(GetParam().state), StepTimeoutMs)
        << rowState(page).toStdString();
    EXPECT_EQ(textOf(page, row + QStringLiteral(" .device-status-text")),
        QString::fromUtf8(GetParam().status));
    EXPECT_EQ(textsOf(page, row + QStringLiteral(" .device-action button")), GetParam().buttons);
    EXPECT_EQ(countOf(page, row + QStringLiteral(" .device-countdown")), 0)
        << "only a waiting request counts down";
    // Where no reason is expected this holds at once, so it shows that no cancellation had left by
    // the time the row reached its end state. Where one is expected, it waits for exactly that one
    // and a second would fail.
    CAT_TRY_EXPECT(cancelReasons() == GetParam().cancelReasons, StepTimeoutMs)
        << cancelReasons().join(QLatin1Char(',')).toStdString();
}

// "Try again" stands where the request failed or went unanswered, "Send" where one of the two
// people ended it. Only a wait that ran out or a user's cancel is told to the other computer; a
// peer that dismissed the request itself needs no cancellation.
INSTANTIATE_TEST_SUITE_P(Ends, SenderEnds,
    ::testing::Values(
        SenderCase { "PingFindsNobody", 600, SenderStep::PingFindsNobody, "failed",
            "Not sent: PC of D could not be reached. It may be offline, or its transfer service "
            "is not running.",
            { QStringLiteral("Try again") }, {} },
        SenderCase { "ReceiverClosedTheBubble", 600, SenderStep::PeerDismisses, "dismissed",
            "PC of D closed the request without answering", { QStringLiteral("Send") }, {} },
        SenderCase { "WaitRunsOut", 1, SenderStep::WaitRunsOut, "timedout", "No answer in time",
            { QStringLiteral("Try again") }, { QStringLiteral("expired") } },
        SenderCase { "UserCancels", 600, SenderStep::UserCancels, "cancelled", "Cancelled",
            { QStringLiteral("Send") }, { QStringLiteral("withdrawn") } }),
    CaseName());

TEST_F(PageStates, TheWaitingRowShowsTheTimeLeftAsATimerNotALiveRegion)
{
    KxWebViewContainer* page = sendToPeer();
    answerPing(DefaultPeer);
    const QString countdown = rowOf(DefaultPeer.deviceId) + QStringLiteral(" .device-countdown");
    CAT_TRY_ASSERT(countOf(page, countdown) == 1, StepTimeoutMs);
    // The configured wait is 600 s; whatever passed since, it reads minutes and seconds.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^(10:00|[0-9]:[0-5][0-9]) left$"))
                    .match(textOf(page, countdown))
                    .hasMatch())
        << textOf(page, countdown).toStdString();
    // The timer role is not announced on change by default. Together with the absence of aria-live
    // in the row, this keeps a screen reader from speaking every second.
    EXPECT_EQ(attributeOf(page, countdown, QStringLiteral("role")), QStringLiteral("timer"));
    EXPECT_EQ(countOf(page, rowOf(DefaultPeer.deviceId) + QStringLiteral(" [aria-live]")), 0);
    const QString before = textOf(page, QStringLiteral("#liveStatus"));
    EXPECT_TRUE(
        before.startsWith(QStringLiteral("PC of D: Waiting for the other computer to accept")))
        << before.toStdString();
    // The text moves on, the row is not built again and the live region says nothing new.
    const QString first = textOf(page, countdown);
    // The mark sits on the element itself, as its data-mark attribute. If the page built the row
    // anew on a tick, the fresh element would lack it, and a focused Cancel button would be lost
    // the same way.
    inPage(page,
        QStringLiteral("document.querySelector('%1').dataset.mark = 'kept'; 0").arg(countdown));
    // Waits for the next tick, such as from "9:58 left" to "9:57 left", so the two checks below
    // look at the row after a real update.
    CAT_TRY_ASSERT(textOf(page, countdown) != first, StepTimeoutMs);
    EXPECT_EQ(attributeOf(page, countdown, QStringLiteral("data-mark")), QStringLiteral("kept"));
    EXPECT_EQ(textOf(page, QStringLiteral("#liveStatus")), before);
}

// The peer goes offline only after the request has left, so there is something to withdraw. The
// cancel button must survive the change of status text, and its click must still send the reason
// "withdrawn".
TEST_F(PageStates, ARowWhoseComputerWentOfflineStillOffersCancel)
{
    KxWebViewContainer* page = sendToPeer();
    answerPing(DefaultPeer);
    CAT_TRY_ASSERT(outgoingCommands() == QStringList { kRequest }, StepTimeoutMs);
    discover(DefaultPeer, kSearchId, 0);
    const QString row = rowOf(DefaultPeer.deviceId);
    CAT_TRY_ASSERT(textOf(page, row + QStringLiteral(" .device-status-text"))
            == QStringLiteral("The computer went offline"),
        StepTimeoutMs);
    ASSERT_TRUE(click(page, row + QStringLiteral(" .cancel")));
    CAT_TRY_EXPECT(cancelReasons() == QStringList { QStringLiteral("withdrawn") }, StepTimeoutMs);
}

// --- the receiver's card ---

struct CardCase
{
    const char* name;
    bool accept;
    // What the sender says after the request; nullptr: the share lookup fails after accepting.
    const char* peerCommand;
    // Sent along with peerCommand; a case whose command is nullptr leaves it empty, since the test
    // then builds its own message.
    QJsonObject data;
    const char* state;
    const char* verb;
    const char* note;
    const char* outcome;
    friend std::ostream& operator<<(std::ostream& os, const CardCase& c) { return os << c.name; }
};

class CardEnds : public PageStates, public ::testing::WithParamInterface<CardCase>
{ };

// Each case ends one card in one of two ways: the sender's command ends it, or the file is
// accepted and its lookup fails. The card must then show the matching state, verb, note and
// outcome.
TEST_P(CardEnds, TheCardSaysWhyItEndedAndMarksFailures)
{
    KxWebViewContainer* page = requestArrives();
    if (GetParam().accept) {
        ASSERT_TRUE(click(page, kCard + QStringLiteral(" .accept")));
        // The acceptance is the first message this side sends. It has to be out before the sender
        // can sensibly reply with the file's cid.
        CAT_TRY_ASSERT(outgoingCommands().size() == 1, StepTimeoutMs);
        answerSends();
    }
    if (GetParam().peerCommand) {
        deliverFromPeer(
            DefaultPeer, QString::fromUtf8(GetParam().peerCommand), kTaskId, GetParam().data);
    } else {
        // The sender's answer to the acceptance names the share, and the lookup is then answered
        // with false for the same cid. The two ids must match for the failure to reach this card.
        deliverFromPeer(DefaultPeer, kSend, kTaskId,
            { { QStringLiteral("cid"), QStringLiteral("cid-77") },
                { QStringLiteral("fname"), QStringLiteral("a.docx") } });
        answerShareLookup(QStringLiteral("cid-77"), false);
    }
    CAT_TRY_ASSERT(
        attributeOf(page, kCard, QStringLiteral("data-state")) == QLatin1String(GetParam().state),
        StepTimeoutMs);
    // The leading space is part of the element's text: it parts the verb from what stands before
    // it, so the table can hold the verb without it.
    EXPECT_EQ(textOf(page, kCard + QStringLiteral(" .task-verb")),
        QStringLiteral(" ") + QString::fromUtf8(GetParam().verb));
    EXPECT_EQ(textOf(page, kCard + QStringLiteral(" .task-note-text")),
        QString::fromUtf8(GetParam().note));
    EXPECT_EQ(attributeOf(page, kCard, QStringLiteral("data-outcome")),
        QString::fromUtf8(GetParam().outcome));
}

// A reason of 0 and an unknown word both fall back to the plain cancelled note. "constructor" is
// the hard case: a plain JavaScript object answers to that key through its prototype, so a
// careless table lookup would find a function and not fall back.
INSTANTIATE_TEST_SUITE_P(Ends, CardEnds,
    ::testing::Values(
        CardCase { "SenderWaitRanOut", false, "cancel_transFile",
            { { QStringLiteral("reason"), QStringLiteral("expired") } }, "expired",
            "wanted to send you a file",
            "This request expired: the sender stopped waiting for an answer.", "ended" },
        CardCase { "SenderWithdrew", false, "cancel_transFile",
            { { QStringLiteral("reason"), QStringLiteral("withdrawn") } }, "cancelled",
            "wanted to send you a file", "The sender cancelled this transfer.", "ended" },
        CardCase { "SenderSignedOut", false, "cancel_transFile",
            { { QStringLiteral("reason"), QStringLiteral("signedOut") } }, "cancelled",
            "wanted to send you a file", "The sender signed out, so this request was withdrawn.",
            "ended" },
        CardCase { "OlderSenderNamesNoReason", false, "cancel_transFile",
            { { QStringLiteral("reason"), 0 } }, "cancelled", "wanted to send you a file",
            "The sender cancelled this transfer.", "ended" },
        CardCase { "ReasonOfNoKnownKind", false, "cancel_transFile",
            { { QStringLiteral("reason"), QStringLiteral("constructor") } }, "cancelled",
            "wanted to send you a file", "The sender cancelled this transfer.", "ended" },
        CardCase { "FetchFailed", true, nullptr, {}, "failed", "tried to send you a file",
            "The file could not be fetched.", "error" }),
    CaseName());

// The expected size comes from the page's own formatter, so its wording can change without
// breaking the test. The formatter alone would not notice a size that got lost, hence the second
// check against "Size unknown".
TEST_F(PageStates, TheRequestCardShowsTheSizeAndTheTimeItCame)
{
    KxWebViewContainer* page = requestArrives(kTaskId, { { QStringLiteral("fsize"), 58982400 } });
    EXPECT_EQ(textOf(page, kCard + QStringLiteral(" .file-size")),
        inPage(page, QStringLiteral("View.formatSize(58982400)")).toString());
    EXPECT_NE(textOf(page, kCard + QStringLiteral(" .file-size")), QStringLiteral("Size unknown"));
    // Two digits for the hour are required: "09:05" matches and "9:05" does not.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-2][0-9]:[0-5][0-9]$"))
                    .match(textOf(page, kCard + QStringLiteral(" .task-time")))
                    .hasMatch());
    EXPECT_FALSE(
        attributeOf(page, kCard + QStringLiteral(" .task-time"), QStringLiteral("datetime"))
            .isEmpty());

    // A second id gives a second card beside the first. No fsize is passed, which is the case
    // being tested.
    requestArrives(QStringLiteral("4712"));
    EXPECT_EQ(textOf(page, QStringLiteral(".task[data-task-id='4712'] .file-size")),
        QStringLiteral("Size unknown"))
        << "a sender that names no size";
}

// How the person leaves the bubble without answering: each unanswered request is dismissed
// (reason 5) so that its sender knows at once; one already accepted is not answered again.
enum class Leave { CloseButton, EscapeOutsideACard, WindowCloseControl };

struct DismissCase
{
    const char* name;
    Leave way;
    friend std::ostream& operator<<(std::ostream& os, const DismissCase& c) { return os << c.name; }
};

class Dismissals : public PageStates, public ::testing::WithParamInterface<DismissCase>
{ };

// Three requests arrive and the middle one is accepted before the bubble is closed. Exactly two
// rejections must follow, for 1 and 3, whichever way the bubble was closed.
TEST_P(Dismissals, ClosingWithoutAnsweringTellsEachSenderItWasDismissed)
{
    KxWebViewContainer* page = requestArrives(QStringLiteral("1"));
    requestArrives(QStringLiteral("2"));
    requestArrives(QStringLiteral("3"));
    ASSERT_TRUE(click(page, QStringLiteral(".task[data-task-id='2'] .accept")));
    // The acceptance must have left before the bubble closes; otherwise request 2 could still
    // count as unanswered and be dismissed with the others.
    CAT_TRY_ASSERT(outgoingCommands().size() == 1, StepTimeoutMs);
    switch (GetParam().way) {
    case Leave::EscapeOutsideACard:
        ASSERT_TRUE(giveKeyboard(bubble(), page));
        // Focus goes to a control of the bar, so that Escape is pressed with no card focused and
        // is meant for the whole bubble.
        inPage(page, QStringLiteral("document.querySelector('.bar-close').focus(); 0"));
        CAT_TRY_ASSERT(focused(page, QStringLiteral(".bar-close")), StepTimeoutMs);
        press(page, Qt::Key_Escape);
        break;
    case Leave::CloseButton:
        ASSERT_TRUE(click(page, QStringLiteral(".bar-close")));
        break;
    case Leave::WindowCloseControl: {
        // Alt+F4: the window system's close, which the window hands to its page.
        QCloseEvent close;
        // Qt marks events from the window system as spontaneous, and code cannot set that flag on
        // an event directly; this Qt Test helper can. Without it the event would look like a
        // close() called by the program.
        QSpontaneKeyEvent::setSpontaneous(&close);
        // notify() is called directly because sendEvent() would clear the spontaneous flag again.
        // An event starts out accepted, so finding it not accepted afterwards shows that the
        // window held the close back.
        qApp->notify(bubble(), &close);
        EXPECT_FALSE(close.isAccepted()) << "closed before the page answered";
        break;
    }
    }
    CAT_TRY_ASSERT(!bubble()->isVisible(), StepTimeoutMs);
    CAT_TRY_EXPECT(rejectReasons() == (QList<int> { 5, 5 }), StepTimeoutMs);
    QStringList dismissed;
    for (const QJsonObject& message : outgoing()) {
        if (message.value(QStringLiteral("cmd")).toString() == QLatin1String("reject_transFile"))
            dismissed.append(message.value(QStringLiteral("taskId")).toString());
    }
    // Sorted because the order in which the dismissals leave is not part of the promise, only
    // which requests they name.
    dismissed.sort();
    EXPECT_EQ(dismissed, (QStringList { QStringLiteral("1"), QStringLiteral("3") }));
}

INSTANTIATE_TEST_SUITE_P(Ways, Dismissals,
    ::testing::Values(DismissCase { "CloseButton", Leave::CloseButton },
        DismissCase { "EscapeOutsideACard", Leave::EscapeOutsideACard },
        DismissCase { "WindowCloseControl", Leave::WindowCloseControl }),
    CaseName());

// A list longer than the bubble scrolls, and a scroll bar shows it: the engine's when the host
// lets it show one, else the one the page draws, which follows the list.
TEST_F(PageStates, ALongListHasAScrollBarOneCanSee)
{
    KxWebViewContainer* page = nullptr;
    // A device has at most three requests open here; two computers bring six.
    for (int i = 1; i <= 6; ++i) {
        // Odd numbers come from PC A and even ones from PC B, so A holds 1, 3 and 5 and B holds 2,
        // 4 and 6: three each, right at the limit.
        const QString id = QString::number(i);
        const Peer sender { i % 2 ? QStringLiteral("A") : QStringLiteral("B"),
            QStringLiteral("user-") + (i % 2 ? QStringLiteral("a") : QStringLiteral("b")),
            QStringLiteral("PC ") + (i % 2 ? QStringLiteral("A") : QStringLiteral("B")) };
        deliverFromPeer(
            sender, kRequest, id, { { QStringLiteral("fname"), QStringLiteral("a.docx") } });
        page = bubblePage();
        CAT_TRY_ASSERT(
            countOf(page, QStringLiteral(".task[data-task-id='%1']").arg(id)) == 1, PageTimeoutMs);
    }
    // Runs a script with `l` set to the list and returns the value of its last expression as a
    // whole number. The page pointer is copied here, so the lambda has to come after the loop that
    // sets it.
    const auto number = [page](const QString& script) {
        return inPage(page, QStringLiteral("var l = document.getElementById('tasks'); ") + script)
            .toInt();
    };
    ASSERT_GT(number(QStringLiteral("l.scrollHeight - l.clientHeight")), 0) << "the list scrolls";
    // A scroll bar that takes up room makes clientWidth smaller than offsetWidth. The engine's own
    // bar is then visible and the drawn one is not looked at; otherwise the test goes on to the
    // page's mark.
    if (number(QStringLiteral("l.offsetWidth - l.clientWidth")) > 0)
        return;
    const QString thumb = QStringLiteral(".scroll-mark-thumb");
    EXPECT_EQ(countOf(page, QStringLiteral(".scroll-mark:not([hidden])")), 1);
    const QString thumbTop = QStringLiteral(
        "document.querySelector('.scroll-mark-thumb').getBoundingClientRect().top");
    const int before = inPage(page, thumbTop).toInt();
    // A thumb as tall as the list would leave no room to move and would say that nothing is
    // hidden.
    EXPECT_LT(inPage(page, QStringLiteral("document.querySelector('%1').offsetHeight").arg(thumb))
                  .toInt(),
        number(QStringLiteral("l.clientHeight")));
    // The engine limits scrollTop to the furthest position, so giving it the full scrollHeight
    // goes to the end of the list.
    number(QStringLiteral("l.scrollTop = l.scrollHeight; 0"));
    CAT_TRY_EXPECT(inPage(page, thumbTop).toInt() > before, StepTimeoutMs)
        << "the thumb follows the list to its end";
}

TEST_F(PageStates, EndedCardsFadeFromTheBubbleWhileLiveOnesStay)
{
    KxWebViewContainer* page = requestArrives(QStringLiteral("1"));
    requestArrives(QStringLiteral("2"));
    deliverFromPeer(DefaultPeer, kCancel, QStringLiteral("1"));
    CAT_TRY_ASSERT(
        attributeOf(page, QStringLiteral(".task[data-task-id='1']"), QStringLiteral("data-state"))
            == QStringLiteral("cancelled"),
        StepTimeoutMs);
    // Passing a time in the future spares the test the real wait. Date.now() is read anew each
    // time the script runs. A card takes two sweeps to go: the first marks it as fading and the
    // second removes it.
    const QString later = QStringLiteral("BubblePage.sweep(Date.now() + BubblePage.fadeMs); 0");
    inPage(page, later);
    EXPECT_EQ(countOf(page, QStringLiteral(".task.fading[data-task-id='1']")), 1) << "it fades";
    inPage(page, later);
    // Both cards show the name a.docx, so this list proves that one is left but not which; the
    // check of id 2 below settles that.
    EXPECT_EQ(textsOf(page, QStringLiteral(".task .file-name")),
        QStringList { QStringLiteral("a.docx") });
    EXPECT_EQ(countOf(page, QStringLiteral(".task[data-task-id='2']")), 1)
        << "the unanswered request stays";
    EXPECT_TRUE(bubble()->isVisible());

    // Once the last one ended and faded, nothing is left to show: the bubble closes and does
    // not show those tasks again.
    deliverFromPeer(DefaultPeer, kCancel, QStringLiteral("2"));
    // Card 1 has already been removed, so the one cancelled card found here is card 2.
    CAT_TRY_ASSERT(
        countOf(page, QStringLiteral(".task[data-state='cancelled']")) == 1, StepTimeoutMs);
    inPage(page, later);
    inPage(page, later);
    CAT_TRY_ASSERT(!bubble()->isVisible(), StepTimeoutMs);
    // A late message about a task that has already faded must not open the bubble again. There is
    // no condition to wait for when nothing should happen, so the test settles first and then
    // looks.
    deliverFromPeer(DefaultPeer, kCancel, QStringLiteral("1"));
    settle();
    EXPECT_FALSE(bubble()->isVisible());
}

} // namespace
