/*
 * Drives the share page and the request bubble in a real web view and reads back what they show,
 * while the test plays the host's discovery, the other computer and the user. Most tests run in
 * one order: set the discovery switch, open the page, answer its search, report a device under the
 * same search id, then click and wait for the row to change. What the panel sends to the device is
 * read from the fixture's record of outgoing messages. Fixtures override limits() where a test
 * needs a small limit or a short timeout.
 */
#include "pagesfixture.h"
#include "panels/ksearchdevicewidget.h"
#include "sharepagehelpers.h"
#include "shareserver.h"
#include "support/casename.h"
#include "support/logcapture.h"
#include "support/waituntil.h"
#include "zavlite/ui/klitecontentdlg.h"
#include "zavlite/webview/kxwebviewcontainer.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <tuple>

namespace {

using namespace SharePageTesting;
using CrossAccountTransFile::TransferRecord;

using SharePage = PagesFixture;

TEST_F(SharePage, ListsADeviceRaisedByDiscoveryWithItsAccountAndNewestHistoryFirst)
{
    // The older transfer is added first, so the order expected below, 1 h before 5 h, differs from
    // the order in which the records were added.
    addHistory(DefaultPeer, TransferRecord::SentAndFinished, 5 * kHourMs);
    addHistory(DefaultPeer, TransferRecord::ReceivedFile, kHourMs);
    setHostDiscovery(true);
    // Capturing starts before the page opens, because the line counted below is logged as the page
    // reports itself ready.
    LogCapture log;
    KxWebViewContainer* page = openSharePage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(textOf(page, QStringLiteral("#fileName")), QStringLiteral("report.docx"));
    EXPECT_EQ(textOf(page, QStringLiteral(".file-size")), QStringLiteral("2.0 KB"));
    EXPECT_EQ(attributeOf(page, QStringLiteral("#discoverySwitch"), QStringLiteral("aria-checked")),
        QStringLiteral("true"));

    // The search is answered before a device is reported, and both carry the same id, which ties
    // the device to this search.
    answerSearch(kSearchId);
    discover(DefaultPeer, kSearchId);
    // The page updates asynchronously, so the row is waited for; the texts after it are then read
    // at once without further waits.
    CAT_TRY_ASSERT(countOf(page, kRow) == 1, StepTimeoutMs);
    const QString row = rowOf(DefaultPeer.deviceId);
    EXPECT_EQ(textOf(page, row + QStringLiteral(" .device-name")), DefaultPeer.deviceName);
    EXPECT_EQ(textOf(page, row + QStringLiteral(" .device-account")),
        QStringLiteral("Account peer-account"));
    EXPECT_EQ(textsOf(page, row + QStringLiteral(" .history-what")),
        (QStringList { QStringLiteral("PC of D sent you a file"),
            QStringLiteral("You sent a file to PC of D") }));
    EXPECT_EQ(textsOf(page, row + QStringLiteral(" .history-when")),
        (QStringList { QStringLiteral("1 h ago"), QStringLiteral("5 h ago") }));
    EXPECT_EQ(textOf(page, row + QStringLiteral(" .badge")), QStringLiteral("Frequent"))
        << "two transfers within the configured seven days";

    // Each ready page makes the panel listen for devices once more.
    EXPECT_EQ(
        log.texts().count(QStringLiteral("KSearchDeviceWidget::listenDiscoverService: begin")), 1)
        << "the page reports ready once";

    // The last argument, 0, reports the same device as gone, and its row has to disappear.
    discover(DefaultPeer, kSearchId, 0);
    CAT_TRY_EXPECT(countOf(page, kRow) == 0, StepTimeoutMs) << "the device went offline";
}

// Closing takes two steps while a request is unanswered: the close button only opens a question,
// and confirming it closes the panel and sends the other computer a cancellation.
TEST_F(SharePage, TheCloseButtonAsksFirstAndClosingWithdrawsTheWaitingRequest)
{
    setHostDiscovery(true);
    KxWebViewContainer* page = openSharePage();
    answerSearch(kSearchId);
    discover(DefaultPeer, kSearchId);
    const QString row = rowOf(DefaultPeer.deviceId);
    CAT_TRY_ASSERT(countOf(page, row) == 1, StepTimeoutMs);
    ASSERT_TRUE(click(page, row + QStringLiteral(" .send")));
    answerPing(DefaultPeer);
    // The request must have left before the window is closed, or there would be nothing to
    // withdraw and the cancel expected at the end would have no request before it.
    CAT_TRY_ASSERT(outgoing().size() == 1, StepTimeoutMs);

    ASSERT_TRUE(click(page, QStringLiteral(".bar-close")));
    CAT_TRY_ASSERT(countOf(page, QStringLiteral("#closeAsk")) == 1, StepTimeoutMs)
        << "closed without asking";
    // The panel has to be still there while the question is open.
    EXPECT_FALSE(m_manager->searchPanels().isEmpty());
    // The click closes the window, and with it the page that would answer the script.
    inPage(page,
        QStringLiteral("setTimeout(function () {"
                       " document.querySelector('#closeAsk .close-now').click(); }); 0"));
    // The page goes with its panel, so from here on the test looks only at the manager and the
    // outgoing messages, not at the page pointer.
    CAT_TRY_ASSERT(m_manager->searchPanels().isEmpty(), StepTimeoutMs);
    CAT_TRY_EXPECT(outgoingCommands()
            == (QStringList {
                QStringLiteral("request_transFile"), QStringLiteral("cancel_transFile") }),
        StepTimeoutMs);
}

class ShareLimits : public PagesFixture
{
protected:
    // With room for two devices a third is enough to pass the limit, and one second keeps the wait
    // for the "nothing found" help short.
    Limits limits() const override
    {
        Limits small;
        small.othersDeviceDisplayLimit = 2;
        small.findNoDeviceTimeoutSecond = 1;
        return small;
    }
};

TEST_F(ShareLimits, ShowsNoMoreDevicesThanTheLimitAndSaysSo)
{
    setHostDiscovery(true);
    KxWebViewContainer* page = openSharePage();
    answerSearch(kSearchId);
    for (const QString& id : { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") })
        discover({ id, QStringLiteral("user-") + id, QStringLiteral("PC ") + id }, kSearchId);
    // The note is waited for rather than two rows: two rows are already there after A and B,
    // whereas the note appears once C has gone over the limit of 2.
    CAT_TRY_ASSERT(countOf(page, QStringLiteral(".list-note")) == 1, StepTimeoutMs);
    EXPECT_EQ(textsOf(page, QStringLiteral("#devices .device-name")),
        (QStringList { QStringLiteral("PC A"), QStringLiteral("PC B") }));
    EXPECT_EQ(textOf(page, QStringLiteral(".list-note")),
        QStringLiteral("Only the first 2 computers are shown."));
}

TEST_F(ShareLimits, NamesTheLikelyCausesWhenNothingIsFoundInTime)
{
    setHostDiscovery(true);
    KxWebViewContainer* page = openSharePage();
    answerSearch(kSearchId);
    // No device is reported after the search was answered, so the help appears when
    // findNoDeviceTimeoutSecond, here one second, has passed.
    CAT_TRY_ASSERT(countOf(page, QStringLiteral("#noDeviceHelp")) == 1, StepTimeoutMs);
    EXPECT_EQ(textOf(page, QStringLiteral("#noDeviceHelp .empty-title")),
        QStringLiteral("No computer found"));
    EXPECT_EQ(textsOf(page, QStringLiteral("#noDeviceHelp .causes li")),
        (QStringList { QStringLiteral("Discovery is switched off on the other computer."),
            QStringLiteral("It is connected to another network or to a guest network."),
            QStringLiteral("A firewall blocks the connection between the two computers.") }));

    // Searching again starts a new search, and a device found then replaces the help.
    m_bus.clear();
    ASSERT_TRUE(click(page, QStringLiteral("#noDeviceHelp .btn")));
    // The second search gets an id of its own, and the device is reported under that one, so it
    // counts as a find of the new search and not of the one that ran out.
    answerSearch(kSearchId + 1);
    discover(DefaultPeer, kSearchId + 1);
    CAT_TRY_EXPECT(countOf(page, kRow) == 1, StepTimeoutMs);
    EXPECT_EQ(countOf(page, QStringLiteral("#noDeviceHelp")), 0);
}

// Texts from another computer that read as markup.
struct HostileCase
{
    const char* name;
    const char* text;
    // Googletest prints a parameter through this operator, so a failure shows the short case name
    // and not the raw markup.
    friend std::ostream& operator<<(std::ostream& os, const HostileCase& c) { return os << c.name; }
};

// Script that an injected element would run: an alert (the engine's dialog, closed and noted
// here so that it cannot hold the test up) or a flag on the window.
class AlertCatcher : public QObject
{
public:
    // An alert box waits in an event loop of its own, in which timers still fire, so a 20 ms timer
    // can close a box that would otherwise block the test.
    AlertCatcher() { startTimer(20); }
    QStringList alerts;

protected:
    void timerEvent(QTimerEvent*) override
    {
        // The box belongs to the engine and the test holds no pointer to it, so each tick searches
        // the application's top-level windows for a visible message box.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(window);
            if (box && box->isVisible()) {
                // The text is noted before the box is closed; expectNoMarkup() later fails on a
                // list that is not empty.
                alerts.append(box->text());
                box->done(0);
            }
        }
    }
};

class HostileTexts : public PagesFixture, public ::testing::WithParamInterface<HostileCase>
{
protected:
    QString text() const { return QString::fromUtf8(GetParam().text); }
    // Nothing in the page was made from the text: no element it names, no script it carries ran.
    void expectNoMarkup(KxWebViewContainer* page)
    {
        // The selector names the elements the cases try to inject. It also relies on the pages
        // having no inline script, b or iframe of their own, so adding one to a page breaks this
        // check.
        EXPECT_EQ(countOf(page, QStringLiteral("img[src='x'], script:not([src]), b, iframe")), 0);
        // The strict comparison yields false when the flag was never set, so an undefined value
        // needs no separate handling.
        EXPECT_FALSE(inPage(page, QStringLiteral("window.pwned === 1")).toBool());
        EXPECT_EQ(m_alerts.alerts, QStringList());
    }

    // As a member it exists before the test body opens a page, so it also catches an alert raised
    // while the page loads.
    AlertCatcher m_alerts;
};

TEST_P(HostileTexts, DeviceAndFileNamesAppearAsText)
{
    // The hostile text serves as both account and device name, and below as the start of the file
    // name, so one run covers each place where the page shows them.
    const Peer peer { QStringLiteral("D"), text(), text() };
    addHistory(peer, TransferRecord::ReceivedFile, kHourMs);
    setHostDiscovery(true);
    const QString fileName = text() + QStringLiteral(".docx");
    KxWebViewContainer* page = openSharePage(fileName);
    answerSearch(kSearchId);
    discover(peer, kSearchId);
    CAT_TRY_ASSERT(countOf(page, kRow) == 1, StepTimeoutMs);
    EXPECT_EQ(textOf(page, QStringLiteral("#fileName")), fileName);
    EXPECT_EQ(textOf(page, QStringLiteral(".device-name")), text());
    EXPECT_EQ(textOf(page, QStringLiteral(".device-account")), QStringLiteral("Account ") + text());
    EXPECT_EQ(
        textOf(page, QStringLiteral(".history-what")), text() + QStringLiteral(" sent you a file"));
    expectNoMarkup(page);

    // The same names in the bubble of this computer, as the other computer asks.
    deliverFromPeer(peer, QStringLiteral("request_transFile"), QStringLiteral("4711"),
        { { QStringLiteral("fname"), fileName } });
    // The bubble is a separate page that renders the names itself, so the checks made on the share
    // page are repeated for it.
    KxWebViewContainer* bubble = bubblePage();
    CAT_TRY_ASSERT(countOf(bubble, QStringLiteral(".task")) == 1, PageTimeoutMs);
    EXPECT_EQ(textOf(bubble, QStringLiteral(".task .device-name")), text());
    EXPECT_EQ(textOf(bubble, QStringLiteral(".task .file-name")), fileName);
    EXPECT_EQ(textOf(bubble, QStringLiteral(".task .device-account")),
        QStringLiteral("Account ") + text());
    expectNoMarkup(bubble);
}

// The cases take different routes: an event handler that opens an alert, one that sets a flag, a
// quote that would end an attribute, and plain elements. The last has no markup: in a JavaScript
// replacement string "$&" stands for the matched text, so a name filled into a sentence that way
// would come out changed.
INSTANTIATE_TEST_SUITE_P(Markup, HostileTexts,
    ::testing::Values(HostileCase { "ImageWithHandler", "<img src=x onerror=alert(1)>" },
        HostileCase { "ImageSettingAFlag", "<img src=x onerror=\"window.pwned=1\">" },
        HostileCase { "ScriptAfterAttributeQuote", "\"><script>window.pwned=1</script>" },
        HostileCase { "BoldAndFrame", "<b>bold</b><iframe src=\"javascript:alert(1)\"></iframe>" },
        HostileCase { "TemplatePlaceholder", "{who} {n} $& $1" }),
    CaseName());

// A name ending in RIGHT-TO-LEFT OVERRIDE + "txt.exe" would read as "...exe.txt" and scramble
// the sentence it stands in; the pages drop the direction controls of outside texts (the name's
// own element isolates it).
TEST_F(SharePage, DirectionControlsInNamesCannotReorderThePage)
{
    // The name holds U+202E, U+2066 and U+2069. Dropping those three leaves "Bob", "txt.exe" and
    // "x", which gives the "Bobtxt.exex" expected below.
    const QString name = QStringLiteral("Bob\u202etxt.exe\u2066x\u2069");
    const QString shown = QStringLiteral("Bobtxt.exex");
    const Peer peer { QStringLiteral("D"), QStringLiteral("bob"), name };
    addHistory(peer, TransferRecord::ReceivedFile, kHourMs);
    setHostDiscovery(true);
    KxWebViewContainer* page = openSharePage(name + QStringLiteral(".docx"));
    answerSearch(kSearchId);
    discover(peer, kSearchId);
    CAT_TRY_ASSERT(countOf(page, kRow) == 1, StepTimeoutMs);
    EXPECT_EQ(textOf(page, QStringLiteral(".device-name")), shown);
    EXPECT_EQ(textOf(page, QStringLiteral("#fileName")), shown + QStringLiteral(".docx"));
    EXPECT_EQ(textOf(page, QStringLiteral(".history-what")),
        QStringLiteral("Bobtxt.exex sent you a file"))
        << "inside a sentence the isolates go too";
}

// One request from the panel to the device, as the other computer's answers arrive, on a host
// without a cloud: no share can be made, so an agreement ends in a failure and a cancellation.
struct LifeStep
{
    // NobodyAnswers makes the test do nothing: the loop just waits until the row reaches the
    // expected state by itself.
    enum Action { PeerSays, UserCancels, NobodyAnswers };
    Action action;
    // Read for PeerSays steps alone, so the other actions leave it null.
    const char* peerCommand;
    const char* state;
    const char* text;
};

struct LifeCase
{
    const char* name;
    // 600 seconds keeps the timeout out of the cases that end by an answer or a cancel; TimedOut
    // uses 1 so that the wait really runs out.
    int sendTimeoutSecond;
    std::vector<LifeStep> steps;
    // The commands of the whole run in the order they were sent, compared as a complete list, so
    // an extra message fails the case as much as a missing one.
    QStringList outgoing;
    friend std::ostream& operator<<(std::ostream& os, const LifeCase& c) { return os << c.name; }
};

class RequestLife : public PagesFixture, public ::testing::WithParamInterface<LifeCase>
{
protected:
    Limits limits() const override
    {
        Limits life;
        life.sendFileTimeoutSecond = GetParam().sendTimeoutSecond;
        return life;
    }
};

TEST_P(RequestLife, TheDeviceRowFollowsTheRequestToItsEnd)
{
    setHostDiscovery(true);
    KxWebViewContainer* page = openSharePage();
    answerSearch(kSearchId);
    discover(DefaultPeer, kSearchId);
    const QString row = rowOf(DefaultPeer.deviceId);
    CAT_TRY_ASSERT(countOf(page, row) == 1, StepTimeoutMs);
    EXPECT_EQ(textOf(page, row + QStringLiteral(" .send")), QStringLiteral("Send"));

    ASSERT_TRUE(click(page, row + QStringLiteral(" .send")));
    // The row shows "waiting" right after the click, before the ping is answered and the request
    // goes out.
    CAT_TRY_ASSERT(
        attributeOf(page, row, QStringLiteral("data-state")) == QStringLiteral("waiting"),
        StepTimeoutMs);
    EXPECT_EQ(textOf(page, row + QStringLiteral(" .device-status-text")),
        QStringLiteral("Waiting for the other computer to accept\u2026"));
    answerPing(DefaultPeer);
    CAT_TRY_ASSERT(outgoing().size() == 1, StepTimeoutMs);
    // The id is made on the sending side, so the test has to read it from the request; the peer's
    // answers below carry it to refer to this transfer.
    const QString taskId = outgoing().first().value(QStringLiteral("taskId")).toString();
    ASSERT_FALSE(taskId.isEmpty());

    for (const LifeStep& step : GetParam().steps) {
        SCOPED_TRACE(step.state);
        if (step.action == LifeStep::PeerSays) {
            deliverFromPeer(DefaultPeer, QString::fromUtf8(step.peerCommand), taskId);
        } else if (step.action == LifeStep::UserCancels) {
            ASSERT_TRUE(click(page, row + QStringLiteral(" .cancel")));
        }
        CAT_TRY_ASSERT(
            attributeOf(page, row, QStringLiteral("data-state")) == QString::fromUtf8(step.state),
            StepTimeoutMs);
        EXPECT_EQ(textOf(page, row + QStringLiteral(" .device-status-text")),
            QString::fromUtf8(step.text));
    }
    CAT_TRY_EXPECT(outgoingCommands() == GetParam().outgoing, StepTimeoutMs);
    EXPECT_EQ(textOf(page, row + QStringLiteral(" .history-row .history-what")), QString())
        << "nothing was sent";
    // The cancellation must name the same task as the request, since the id is what tells the
    // receiver which transfer is off.
    for (const QJsonObject& content : outgoing())
        EXPECT_EQ(content.value(QStringLiteral("taskId")).toString(), taskId);
}

// Two cases send a late message to a row that has already ended, a finish after the failure and an
// agreement after the cancel. State and text are expected to stay as they were, and the list of
// commands holds no file being sent.
INSTANTIATE_TEST_SUITE_P(Answers, RequestLife,
    ::testing::Values(
        LifeCase { "AgreedWithoutACloudFailsAndCancels", 600,
            { { LifeStep::PeerSays, "agree_transFile", "failed",
                  "Not sent: the cloud made no share for this computer's account." },
                { LifeStep::PeerSays, "finish_transFile", "failed",
                    "Not sent: the cloud made no share for this computer's account." } },
            { kRequest, kCancel } },
        LifeCase { "Rejected", 600,
            { { LifeStep::PeerSays, "reject_transFile", "rejected", "Declined" } }, { kRequest } },
        LifeCase { "CancelledByTheUser", 600,
            { { LifeStep::UserCancels, nullptr, "cancelled", "Cancelled" } },
            { kRequest, kCancel } },
        LifeCase { "AgreementAfterCancelSendsNothing", 600,
            { { LifeStep::UserCancels, nullptr, "cancelled", "Cancelled" },
                { LifeStep::PeerSays, "agree_transFile", "cancelled", "Cancelled" } },
            { kRequest, kCancel } },
        LifeCase { "TimedOut", 1,
            { { LifeStep::NobodyAnswers, nullptr, "timedout", "No answer in time" } },
            { kRequest, kCancel } }),
    CaseName());

struct ConsentCase
{
    const char* name;
    bool accept;
    const char* checked;
    // The operation the panel is expected to send once the user has answered: 2 when discovery is
    // switched on, 3 when the user declined.
    int switchOperation;
    friend std::ostream& operator<<(std::ostream& os, const ConsentCase& c) { return os << c.name; }
};

class FirstUseConsent : public PagesFixture, public ::testing::WithParamInterface<ConsentCase>
{ };

// Accepting ends the test once the search has started. Declining goes on to a second round, which
// shows that the refusal is not remembered as consent.
TEST_P(FirstUseConsent, SwitchingOnAsksUntilAcceptedAndOnlyAcceptanceStartsTheSearch)
{
    setHostDiscovery(false);
    KxWebViewContainer* page = openSharePage();
    EXPECT_EQ(attributeOf(page, QStringLiteral("#discoverySwitch"), QStringLiteral("aria-checked")),
        QStringLiteral("false"));
    EXPECT_EQ(textOf(page, QStringLiteral(".empty-title")), QStringLiteral("Discovery is off"));

    ASSERT_TRUE(click(page, QStringLiteral(".empty-off .btn")));
    // The dialog belongs to the panel and may be deleted once it is answered; a QPointer then
    // turns null instead of dangling.
    QPointer<KLiteContentDlg> dialog;
    CAT_TRY_ASSERT(
        (dialog = sharePanel()->findChild<KLiteContentDlg*>()) != nullptr, StepTimeoutMs);
    EXPECT_TRUE(m_bus.sends(7, 0).isEmpty()) << "no search before the user answered";
    dialog
        ->button(GetParam().accept ? KLiteContentDlg::AcceptButton : KLiteContentDlg::CancelButton)
        ->click();
    // Both conditions are needed: in the declined case the switch reads "false" from the start, so
    // only the sent operation shows that the answer has been handled.
    CAT_TRY_ASSERT(
        attributeOf(page, QStringLiteral("#discoverySwitch"), QStringLiteral("aria-checked"))
                == QString::fromUtf8(GetParam().checked)
            && m_bus.sends(7, GetParam().switchOperation).size() == 1,
        StepTimeoutMs);
    if (GetParam().accept) {
        CAT_TRY_EXPECT(m_bus.sends(7, 0).size() == 1, StepTimeoutMs) << "the search starts";
        return;
    }
    EXPECT_TRUE(m_bus.sends(7, 0).isEmpty());
    EXPECT_EQ(textOf(page, QStringLiteral(".empty-title")), QStringLiteral("Discovery is off"));

    // Declining is no agreement: the next switch-on asks again, and only a yes switches it on.
    ASSERT_TRUE(click(page, QStringLiteral(".empty-off .btn")));
    QPointer<KLiteContentDlg> again;
    // Visibility is checked as well because findChild() could still return the first dialog,
    // closed but not yet deleted.
    CAT_TRY_ASSERT(
        (again = sharePanel()->findChild<KLiteContentDlg*>()) != nullptr && again->isVisible(),
        StepTimeoutMs);
    EXPECT_TRUE(m_bus.sends(7, 2).isEmpty()) << "switched on before the user agreed";
    again->button(KLiteContentDlg::AcceptButton)->click();
    // The counts cover the whole test, so exactly one of each also means that the declined round
    // added neither a switch-on nor a search.
    CAT_TRY_ASSERT(m_bus.sends(7, 2).size() == 1 && m_bus.sends(7, 0).size() == 1, StepTimeoutMs);
}

INSTANTIATE_TEST_SUITE_P(Answers, FirstUseConsent,
    ::testing::Values(
        ConsentCase { "Accepted", true, "true", 2 }, ConsentCase { "Declined", false, "false", 3 }),
    CaseName());

} // namespace
