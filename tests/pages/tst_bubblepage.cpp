/*
 * Drives the bubble that shows incoming file requests, from a peer's message through the page's
 * buttons to the messages sent back. Requests are delivered as a peer would send them, the page is
 * read and clicked through selectors, and the fake host channel supplies the results of sends and
 * share lookups. A card moves from a waiting request to accepted and then received, or ends in a
 * state that says why no file came. The order matters throughout: an agreement has to be reported
 * as delivered before the sender's file is taken, and a lookup can only be answered after that
 * file was announced. Parameterized suites cover how the sender is named and how a task ends.
 */
#include "pagesfixture.h"
#include "panels/kreceivemsgwidget.h"
#include "support/casename.h"
#include "support/logcapture.h"
#include "support/waituntil.h"
#include "zavlite/webview/kxwebviewcontainer.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

const QString kTaskId = QStringLiteral("4711");
// Repeats the id in kTaskId, so the two have to be changed together.
const QString kCard = QStringLiteral(".task[data-task-id='4711']");

// Catches what the page has the desktop open, instead of the desktop.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Qt calls the handler by its method name, so "open" must match the invokable method below; a
    // rename would compile and still catch nothing.
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("zavlumo"), this, "open"); }
    // The registration is global to the process and keeps a pointer to this object, so it must go
    // before the object does.
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("zavlumo")); }
    QList<QUrl> opened;
    Q_INVOKABLE void open(const QUrl& url) { opened.append(url); }
};

class BubblePage : public PagesFixture
{
protected:
    // D asks this computer to take a.docx; the bubble shows it.
    KxWebViewContainer* requestArrives(const QString& taskId = kTaskId)
    {
        deliverFromPeer(DefaultPeer, QStringLiteral("request_transFile"), taskId,
            { { QStringLiteral("fname"), QStringLiteral("a.docx") } });
        KxWebViewContainer* page = bubblePage();
        // EXPECT and not ASSERT: a fatal assertion returns without a value and does not compile in
        // a method that returns the page. A test therefore goes on after a failure here.
        EXPECT_TRUE(waitUntil(
            [&] {
                // The id is compared as a quoted string, so ids such as "1" work, which are no
                // valid attribute value in a selector without quotes.
                return countOf(page, QStringLiteral(".task[data-task-id=%1]").arg(quoted(taskId)))
                    == 1;
            },
            PageTimeoutMs));
        return page;
    }

    // D heard the agreement and sends the share; the bubble looks it up.
    void fileArrives(bool found)
    {
        // Must come before the file: the agreement's send is still open, and a file is taken only
        // once that agreement is known to have reached the sender.
        answerSends();
        deliverFromPeer(DefaultPeer, QStringLiteral("send_transFile"), kTaskId,
            { { QStringLiteral("cid"), QStringLiteral("cid-77") },
                { QStringLiteral("fid"), QStringLiteral("their-file") },
                { QStringLiteral("fname"), QStringLiteral("a.docx") },
                { QStringLiteral("fsize"), 4096 } });
        // The lookup is matched by the cid sent just above. With found false the card ends as
        // "failed" and can be retried.
        answerShareLookup(QStringLiteral("cid-77"), found);
    }

    // Looks through every call recorded so far, so it only proves something for a function that
    // was not called earlier in the same test.
    bool calledHost(const char* function) const
    {
        for (const KFakeCloudSvrProxy::Call& call : processChannel().calls()) {
            if (call.function == QLatin1String(function))
                return true;
        }
        return false;
    }
};

TEST_F(BubblePage, AcceptedRequestShowsTheReceivedFileWithItsActions)
{
    KxWebViewContainer* page = requestArrives();
    EXPECT_EQ(textOf(page, kCard + QStringLiteral(" .device-name")), DefaultPeer.deviceName);
    EXPECT_EQ(textOf(page, kCard + QStringLiteral(" .device-account")),
        QStringLiteral("Account peer-account"));
    EXPECT_EQ(textOf(page, kCard + QStringLiteral(" .file-name")), QStringLiteral("a.docx"));
    // The whole list is compared, so an extra button or another order fails too.
    EXPECT_EQ(textsOf(page, kCard + QStringLiteral(" .task-actions button")),
        (QStringList { QStringLiteral("Decline"), QStringLiteral("Accept") }));

    ASSERT_TRUE(click(page, kCard + QStringLiteral(" .accept")));
    CAT_TRY_ASSERT(
        outgoingCommands() == QStringList { QStringLiteral("agree_transFile") }, StepTimeoutMs);
    // Safe to take the first message, as the wait above has just seen exactly one.
    EXPECT_EQ(outgoing().first().value(QStringLiteral("taskId")).toString(), kTaskId);
    CAT_TRY_ASSERT(
        attributeOf(page, kCard, QStringLiteral("data-state")) == QStringLiteral("accepted"),
        StepTimeoutMs);

    // Reports the agreement as delivered, announces the file and answers the lookup, which
    // together take the card from "accepted" to "received".
    fileArrives(true);
    CAT_TRY_ASSERT(
        attributeOf(page, kCard, QStringLiteral("data-state")) == QStringLiteral("received"),
        StepTimeoutMs);
    EXPECT_EQ(
        textOf(page, kCard + QStringLiteral(" .task-verb")), QStringLiteral(" sent you a file"));
    // The answer buttons are gone; a received file offers these four instead.
    EXPECT_EQ(textsOf(page, kCard + QStringLiteral(" .task-actions button")),
        (QStringList { QStringLiteral("Received files"), QStringLiteral("Transfer helper"),
            QStringLiteral("Show in cloud"), QStringLiteral("Open") }));
    // Compares the complete list of commands, so a second finish_transFile would fail as much as a
    // missing one.
    CAT_TRY_EXPECT(outgoingCommands()
            == (QStringList {
                QStringLiteral("agree_transFile"), QStringLiteral("finish_transFile") }),
        StepTimeoutMs)
        << "the sender hears the file was received, once";

    // Both catchers must exist before the first click, since what a click sets off is recorded
    // only while they live.
    UrlCatcher desktop;
    LogCapture log;
    ASSERT_TRUE(click(page, kCard + QStringLiteral(" .open-file")));
    // The address carries file id 77 and not the "their-file" that the sender named in its
    // message.
    CAT_TRY_EXPECT(desktop.opened
            == QList<QUrl> { QUrl(
                QStringLiteral("zavlumo:////type=open&fileid=77/"), QUrl::TolerantMode) },
        StepTimeoutMs);
    ASSERT_TRUE(click(page, kCard + QStringLiteral(" .open-location")));
    CAT_TRY_EXPECT(calledHost("openCloudDisk"), StepTimeoutMs);
    ASSERT_TRUE(click(page, kCard + QStringLiteral(" .transfer-helper")));
    // Either trace is enough: the log line, or the recorded call with the same file id and name.
    // The lambda judges by the first call of that method and does not look at later ones.
    CAT_TRY_EXPECT(
        log.texts().contains(
            QStringLiteral("KCrossAccountJsHandle::sendFileByTransferHelper: fileId:77"))
            ||
            [&] {
                for (const KFakeCloudSvrProxy::Call& call : processChannel().calls()) {
                    if (call.lumoIpcArg()
                        && call.lumoIpcArg()->method == "sendFileByTransferHelper")
                        return call.lumoIpcArg()->argMap.at("fileId") == "77"
                            && call.lumoIpcArg()->argMap.at("fileName") == "a.docx";
                }
                return false;
            }(),
        StepTimeoutMs);
    // Still the agreement and the one finish message: none of the three actions clicked above
    // sends the peer anything.
    EXPECT_EQ(outgoingCommands().size(), 2) << "finishTask is not sent again";
}

TEST_F(BubblePage, DecliningTheOnlyRequestRejectsItAndClosesTheBubble)
{
    KxWebViewContainer* page = requestArrives();
    // Checked first, so that the hidden bubble at the end is a change and not the state it was in
    // all along.
    ASSERT_TRUE(bubble()->isVisible());
    ASSERT_TRUE(click(page, kCard + QStringLiteral(" .reject")));
    CAT_TRY_ASSERT(
        outgoingCommands() == QStringList { QStringLiteral("reject_transFile") }, StepTimeoutMs);
    const QJsonObject rejected = outgoing().first();
    EXPECT_EQ(rejected.value(QStringLiteral("taskId")).toString(), kTaskId);
    // Reason 1 stands for the user's own refusal. The other tests here see 2 for a fetch that
    // failed, 3 for a file that did not come in time, and 4 for a device over its bound.
    EXPECT_EQ(
        rejected.value(QStringLiteral("data")).toObject().value(QStringLiteral("reason")).toInt(),
        1);
    // No task is left after the refusal, so the bubble goes away by itself without a click on its
    // close button.
    CAT_TRY_EXPECT(!bubble()->isVisible(), StepTimeoutMs);
}

TEST_F(BubblePage, ClosingIgnoresEveryShownTaskFromThenOn)
{
    KxWebViewContainer* page = requestArrives(QStringLiteral("1"));
    // The page pointer from the first request stays in use: both requests show in the same bubble
    // page.
    requestArrives(QStringLiteral("2"));
    EXPECT_EQ(countOf(page, QStringLiteral(".task")), 2);
    ASSERT_TRUE(click(page, QStringLiteral(".bar-close")));
    CAT_TRY_ASSERT(!bubble()->isVisible(), StepTimeoutMs);
    // Closing empties the list as well as hiding the window, so the old cards cannot come back
    // with the next request.
    EXPECT_EQ(countOf(page, QStringLiteral(".task")), 0);

    // The cancellation of a closed task no longer brings the bubble up; a new request does.
    deliverFromPeer(DefaultPeer, QStringLiteral("cancel_transFile"), QStringLiteral("2"));
    // That nothing happens cannot be waited for as a condition, so the bubble gets time to come up
    // wrongly before it is checked.
    settle();
    EXPECT_FALSE(bubble()->isVisible());
    requestArrives(QStringLiteral("3"));
    EXPECT_TRUE(bubble()->isVisible());
    // Exactly one name: only task 3 has a card, and tasks 1 and 2 stay gone.
    EXPECT_EQ(textsOf(page, QStringLiteral(".task .file-name")),
        QStringList { QStringLiteral("a.docx") });
}

TEST_F(BubblePage, WindowFollowsTheHeightOfTheList)
{
    KxWebViewContainer* page = requestArrives(QStringLiteral("1"));
    // Asks the page anew on each call, because the height changes with the cards. It is rounded up
    // since layout heights can be fractions while a widget's height is a whole number; 120.4 would
    // need a window of 121.
    const auto pageHeight = [page] {
        return inPage(page,
            QStringLiteral(
                "Math.ceil(document.querySelector('.page').getBoundingClientRect().height)"))
            .toInt();
    };
    CAT_TRY_ASSERT(bubble()->height() == pageHeight(), StepTimeoutMs);
    // Read only after window and page agree, so it is the settled height for one card.
    const int one = bubble()->height();
    requestArrives(QStringLiteral("2"));
    // Equal heights alone would also hold if neither had changed, so the window must have grown as
    // well.
    CAT_TRY_ASSERT(bubble()->height() == pageHeight() && bubble()->height() > one, StepTimeoutMs);
}

// A second device naming the task id of a waiting request neither joins its card nor takes the
// user's answer, and cannot deliver a file under it.
TEST_F(BubblePage, RequestOfAnotherDeviceWithTheSameTaskIdCannotTakeTheCardOver)
{
    KxWebViewContainer* page = requestArrives();
    // Differs from the first sender in device id and account; only the task id in its messages is
    // the same.
    const Peer attacker { QStringLiteral("X"), QStringLiteral("mallory"),
        QStringLiteral("PC of D") };
    deliverFromPeer(attacker, QStringLiteral("request_transFile"), kTaskId,
        { { QStringLiteral("fname"), QStringLiteral("evil.docx") } });
    // Gives the second request time to be handled, so the checks below do not pass merely because
    // it has not been looked at yet.
    settle();
    EXPECT_EQ(countOf(page, QStringLiteral(".task")), 1);
    // The card still belongs to the first device, and its file name was not replaced by the second
    // one's.
    EXPECT_EQ(attributeOf(page, kCard, QStringLiteral("data-device-id")), DefaultPeer.deviceId);
    EXPECT_EQ(textOf(page, kCard + QStringLiteral(" .file-name")), QStringLiteral("a.docx"));

    ASSERT_TRUE(click(page, kCard + QStringLiteral(" .accept")));
    CAT_TRY_ASSERT(outgoing().size() == 1, StepTimeoutMs);
    // The user's answer goes to the device whose card was clicked, and to no other.
    EXPECT_EQ(outgoingTargets(), QStringList { DefaultPeer.deviceId });
    // Puts the task where a file from the right device would be taken, so what keeps this one out
    // is the device it comes from and not a pending agreement.
    answerSends();
    deliverFromPeer(attacker, QStringLiteral("send_transFile"), kTaskId,
        { { QStringLiteral("cid"), QStringLiteral("evil-cid") },
            { QStringLiteral("fname"), QStringLiteral("evil.docx") } });
    settle();
    EXPECT_EQ(attributeOf(page, kCard, QStringLiteral("data-state")), QStringLiteral("accepted"));
    // Not even a lookup may be made: asking the cloud for the share would already act on the wrong
    // device's message.
    for (const KFakeCloudSvrProxy::Call& call : processChannel().calls())
        EXPECT_FALSE(call.lumoIpcArg() && call.lumoIpcArg()->method == "getShareInfoByIdV5");
}

// An agreement that never reached the sender leaves no card waiting for a file.
TEST_F(BubblePage, AcceptanceThatDoesNotReachTheSenderSaysSo)
{
    KxWebViewContainer* page = requestArrives();
    ASSERT_TRUE(click(page, kCard + QStringLiteral(" .accept")));
    CAT_TRY_ASSERT(outgoing().size() == 1, StepTimeoutMs);
    // Reports the send as failed, where the call without an argument lets the agreement count as
    // delivered.
    answerSends(1004);
    CAT_TRY_ASSERT(
        attributeOf(page, kCard, QStringLiteral("data-state")) == QStringLiteral("undelivered"),
        StepTimeoutMs);
    EXPECT_EQ(textOf(page, kCard + QStringLiteral(" .task-note-text")),
        QStringLiteral("Your answer could not reach the sender."));

    // The sender never heard the agreement, so a file "for" it is not taken.
    deliverFromPeer(DefaultPeer, QStringLiteral("send_transFile"), kTaskId,
        { { QStringLiteral("cid"), QStringLiteral("cid-77") } });
    // The card must hold its state after the file message was handled, so time passes before it is
    // read.
    settle();
    EXPECT_EQ(
        attributeOf(page, kCard, QStringLiteral("data-state")), QStringLiteral("undelivered"));

    // While the request would still last, the agreement can be sent again; once it arrives the
    // file is taken.
    ASSERT_TRUE(click(page, kCard + QStringLiteral(" .retry")));
    CAT_TRY_ASSERT(outgoingCommands()
            == (QStringList {
                QStringLiteral("agree_transFile"), QStringLiteral("agree_transFile") }),
        StepTimeoutMs);
    // The card is back at "accepted" while the second send is still unanswered; fileArrives below
    // answers it before it delivers the file.
    EXPECT_EQ(attributeOf(page, kCard, QStringLiteral("data-state")), QStringLiteral("accepted"));
    fileArrives(true);
    CAT_TRY_EXPECT(
        attributeOf(page, kCard, QStringLiteral("data-state")) == QStringLiteral("received"),
        StepTimeoutMs);
}

// A fetch that failed (the cloud was away) can be made again: the sender heard of the failure
// once and the file is taken on the second lookup.
TEST_F(BubblePage, FailedFetchCanBeRetriedAndTheFileIsTaken)
{
    KxWebViewContainer* page = requestArrives();
    ASSERT_TRUE(click(page, kCard + QStringLiteral(" .accept")));
    CAT_TRY_ASSERT(outgoing().size() == 1, StepTimeoutMs);
    // The agreement arrives this time and the file is announced, but the lookup finds nothing.
    fileArrives(false);
    CAT_TRY_ASSERT(
        attributeOf(page, kCard, QStringLiteral("data-state")) == QStringLiteral("failed"),
        StepTimeoutMs);
    // The sender is told of the failure at once, without waiting to see whether the user tries
    // again.
    CAT_TRY_ASSERT(outgoingCommands()
            == (QStringList {
                QStringLiteral("agree_transFile"), QStringLiteral("reject_transFile") }),
        StepTimeoutMs);

    ASSERT_TRUE(click(page, kCard + QStringLiteral(" .retry")));
    CAT_TRY_ASSERT(
        attributeOf(page, kCard, QStringLiteral("data-state")) == QStringLiteral("fetching"),
        StepTimeoutMs);
    EXPECT_EQ(textOf(page, kCard + QStringLiteral(" .task-note-text")),
        QStringLiteral("Fetching the file again\u2026"));
    // Only the lookup is answered, and the sender does not announce the file again: the retry uses
    // the cid kept from the first message.
    answerShareLookup(QStringLiteral("cid-77"), true);
    CAT_TRY_ASSERT(
        attributeOf(page, kCard, QStringLiteral("data-state")) == QStringLiteral("received"),
        StepTimeoutMs);
    // One reject and one finish: the retry itself sends the peer nothing, only its success does.
    CAT_TRY_EXPECT(outgoingCommands()
            == (QStringList { QStringLiteral("agree_transFile"), QStringLiteral("reject_transFile"),
                QStringLiteral("finish_transFile") }),
        StepTimeoutMs)
        << "the sender was told of the failure once, then of the receipt";
}

// Whose request it is, as the cloud names the account; a claimed account is never shown.
struct SenderCase
{
    const char* name;
    // Goes into the peer as its last member and also decides whether the card's account line is
    // marked as unverified.
    bool vouched;
    bool discoveredFirst; // the service reported the device with its display name first
    const char* shown;
    friend std::ostream& operator<<(std::ostream& os, const SenderCase& c) { return os << c.name; }
};

class BubbleSender : public BubblePage, public ::testing::WithParamInterface<SenderCase>
{ };

TEST_P(BubbleSender, CardNamesTheVouchedAccountOrSaysNotVerified)
{
    // Account name and display name differ, so the text on the card shows which of the two was
    // used.
    Peer sender { QStringLiteral("S"), QStringLiteral("alice"), QStringLiteral("Alice's laptop"),
        QStringLiteral("Alice Example"), GetParam().vouched };
    // The share page has to be open and its search answered before a device can be reported under
    // that search, so both steps come first and use the same id, 42.
    if (GetParam().discoveredFirst) {
        setHostDiscovery(true);
        ASSERT_NE(openSharePage(), nullptr);
        answerSearch(42);
        discover(sender, 42);
    }
    deliverFromPeer(sender, QStringLiteral("request_transFile"), kTaskId,
        { { QStringLiteral("fname"), QStringLiteral("a.docx") } });
    KxWebViewContainer* page = bubblePage();
    CAT_TRY_ASSERT(countOf(page, kCard) == 1, PageTimeoutMs);
    EXPECT_EQ(textOf(page, kCard + QStringLiteral(" .device-account")),
        QString::fromUtf8(GetParam().shown));
    // The mark goes with the text: no unverified line for a vouched sender, exactly one for any
    // other.
    EXPECT_EQ(countOf(page, kCard + QStringLiteral(" .device-account.unverified")),
        GetParam().vouched ? 0 : 1);
}

// A vouched sender gets the display name if discovery has brought it ("Alice Example"), else the
// bare account ("alice"). Without a voucher neither is shown, even for a device that was
// discovered before.
INSTANTIATE_TEST_SUITE_P(Senders, BubbleSender,
    ::testing::Values(SenderCase { "VouchedAndKnown", true, true, "Account Alice Example" },
        SenderCase { "VouchedNameNotKnownYet", true, false, "Account alice" },
        SenderCase { "NotVouched", false, true, "Not verified" },
        SenderCase { "NotVouchedUnknown", false, false, "Not verified" }),
    CaseName());

// How a task ends that is not received.
struct EndCase
{
    const char* name;
    // Limits both the wait for the user's answer and the wait for the file after it. Cases that
    // end for another reason use 600, so the timer cannot end them first.
    int receiveTimeoutSecond;
    bool accept;
    const char* peerCommand; // after the request (and the acceptance); nullptr: nothing comes
    bool lookupFails;
    const char* state;
    const char* note;
    // The reason of the reject that tells the sender this computer gave up; 0: none is sent.
    int toldReason;
    // Whether the card offers to fetch the file again (the sender keeps its share a while).
    bool retry;
    friend std::ostream& operator<<(std::ostream& os, const EndCase& c) { return os << c.name; }
};

class BubbleEnds : public BubblePage, public ::testing::WithParamInterface<EndCase>
{
protected:
    // Only the timeout comes from the case; all other limits keep their defaults.
    Limits limits() const override
    {
        Limits ends;
        ends.receiveFileTimeoutSecond = GetParam().receiveTimeoutSecond;
        return ends;
    }
};

TEST_P(BubbleEnds, SaysWhyTheFileDoesNotComeAndOffersNoAnswerAnyMore)
{
    KxWebViewContainer* page = requestArrives();
    if (GetParam().accept) {
        ASSERT_TRUE(click(page, kCard + QStringLiteral(" .accept")));
    }
    // A failed lookup takes precedence over peerCommand. A case with neither sends nothing more,
    // and the timeout alone has to end the task.
    if (GetParam().lookupFails)
        fileArrives(false);
    else if (GetParam().peerCommand)
        deliverFromPeer(DefaultPeer, QString::fromUtf8(GetParam().peerCommand), kTaskId);
    CAT_TRY_ASSERT(attributeOf(page, kCard, QStringLiteral("data-state"))
            == QString::fromUtf8(GetParam().state),
        StepTimeoutMs);
    EXPECT_EQ(textOf(page, kCard + QStringLiteral(" .task-note-text")),
        QString::fromUtf8(GetParam().note));
    // Covers every button on the card, so Accept and Decline must be gone as well; Retry is the
    // only one that may remain.
    EXPECT_EQ(textsOf(page, kCard + QStringLiteral(" button")),
        GetParam().retry ? QStringList { QStringLiteral("Retry") } : QStringList());
    EXPECT_FALSE(outgoingCommands().contains(QStringLiteral("finish_transFile")));
    // Collects the reasons of all rejects and not just the first, so a sender told twice gives {2,
    // 2} and fails against {2}.
    QList<int> told;
    for (const QJsonObject& message : outgoing()) {
        if (message.value(QStringLiteral("cmd")).toString() == QLatin1String("reject_transFile"))
            told.append(message.value(QStringLiteral("data"))
                            .toObject()
                            .value(QStringLiteral("reason"))
                            .toInt());
    }
    // Zero in the case means an empty list: after a cancellation or an expired request the sender
    // must hear no reject at all.
    EXPECT_EQ(told, GetParam().toldReason ? QList<int> { GetParam().toldReason } : QList<int>());
}

// The sender is told only where the user had agreed: 2 when the fetch fails, 3 when no file comes
// within two seconds. A request that expires unanswered after one second, or that the sender
// cancels, ends silently.
INSTANTIATE_TEST_SUITE_P(Ends, BubbleEnds,
    ::testing::Values(EndCase { "CancelledBySender", 600, false, "cancel_transFile", false,
                          "cancelled", "The sender cancelled this transfer.", 0, false },
        EndCase { "FileCouldNotBeFetched", 600, true, nullptr, true, "failed",
            "The file could not be fetched.", 2, true },
        EndCase { "RequestExpired", 1, false, nullptr, false, "expired",
            "This request has expired.", 0, false },
        // The sender vanished or the network was cut after the agreement: the card ends once
        // receiveFileTimeoutSecond has passed without a file.
        EndCase { "NoFileAfterAccepting", 2, true, nullptr, false, "nofile",
            "The file did not come in time.", 3, false }),
    CaseName());

} // namespace

#include "tst_bubblepage.moc"
