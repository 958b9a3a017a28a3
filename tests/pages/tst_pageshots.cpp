/*
 * Takes the share page and the bubble through their main states and saves a picture of each state,
 * per display scale and language. A test opens its page, reloads it in the case's language and
 * then plays the user, the other computers and the cloud. Before each picture it waits for a
 * condition in the page, so the expected texts of a case also decide when the test goes on. The
 * pictures are only saved, not compared. Scale, language and host session outlast a test, and
 * TearDown resets them.
 */
#include "pagesfixture.h"
#include "panels/kreceivemsgwidget.h"
#include "panels/ksearchdevicewidget.h"
#include "shareserver.h"
#include "support/casename.h"
#include "support/waituntil.h"
#include "zavlite/ui/klitecontentdlg.h"
#include "zavlite/ui/klitestyle.h"
#include "zavlite/webview/kxwebviewcontainer.h"

#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

using CrossAccountTransFile::TransferRecord;

// answerSearch() gives this id to the page's search and discover() repeats it, so both must use
// the same value.
constexpr quint64 kSearchId = 42;
constexpr qint64 kHourMs = 3600 * 1000;

// The main states of both pages, drawn at a display scale in a language.
struct ShotCase
{
    // Also part of the picture's file name, so it must be unique and fit for a file name.
    const char* name;
    // The bubble test multiplies the page's height by this to get the expected window height.
    double factor;
    const char* language; // as the page's engine reports it to navigator.language
    // The titles are compared exactly and show that the new language has taken effect; a changed
    // wording in the page makes the wait time out.
    const char* shareTitle;
    const char* bubbleTitle;
    const char* noDeviceTitle;
    const char* acceptButton;
    friend std::ostream& operator<<(std::ostream& os, const ShotCase& c) { return os << c.name; }
};

class PageShots : public PagesFixture, public ::testing::WithParamInterface<ShotCase>
{
protected:
    void SetUp() override
    {
        // Set before the base class starts, so that whatever it builds already has this scale.
        KLiteStyle::setScaleFactor(GetParam().factor);
        PagesFixture::SetUp();
    }
    void TearDown() override
    {
        // The session is the process's: no later test may meet it.
        KxWebViewContainer::setHostSession(QUrl(), QByteArray());
        // Null when the test ended before useLanguage() ran; then there is no language to put
        // back.
        if (m_profile)
            m_profile->setHttpAcceptLanguage(QStringLiteral("en-US"));
        PagesFixture::TearDown();
        KLiteStyle::setScaleFactor(0);
    }
    Limits limits() const override
    {
        Limits shots;
        // Shortened so that "no computer found" appears within a step's timeout. It must still
        // leave room for the picture of the running search, which waits 300 ms before it is taken.
        shots.findNoDeviceTimeoutSecond = 1;
        return shots;
    }

    // Pages take the language of their engine; the profile is the kit's one for all pages and
    // outlives them, so the next tests get English back.
    void useLanguage(KxWebViewContainer* page, const QString& ready)
    {
        auto* view = qobject_cast<QWebEngineView*>(page->getWebView());
        ASSERT_NE(view, nullptr);
        m_profile = view->page()->profile();
        m_profile->setHttpAcceptLanguage(QString::fromUtf8(GetParam().language));
        // The mark lives on the window object and vanishes with the old document. Without it the
        // ready check could succeed on the page that is about to be replaced, and the test would
        // go on in the wrong language.
        inPage(page, QStringLiteral("window.oldDocument = true; 0"));
        page->refresh();
        CAT_TRY_ASSERT(
            inPage(page, QStringLiteral("!window.oldDocument && (%1)").arg(ready)).toBool(),
            PageTimeoutMs);
    }

    void save(QWidget* window, const QString& state)
    {
        // Spinners and the ready page settle before the picture is taken.
        QTest::qWait(300);
        const QString dir = QStringLiteral(CAT_ARTIFACT_DIR);
        QDir().mkpath(dir);
        // For example "share-searching-EnglishScale1.png": a later run into the same folder writes
        // over the picture of the same state and case.
        const QString name
            = QStringLiteral("%1-%2.png").arg(state, QString::fromUtf8(GetParam().name));
        EXPECT_TRUE(window->grab().save(QDir(dir).filePath(name))) << name.toStdString();
    }

    // The user sends the file to the peer; the request leaves once the peer answers its ping.
    QString sendTo(KxWebViewContainer* page, const Peer& peer)
    {
        // Exactly one new message must leave for each send, and its task id is read from the end
        // of the list. A message from an earlier transfer that arrives in between would upset
        // both, so callers let that transfer settle first.
        const int before = outgoing().size();
        const QString row
            = QStringLiteral("#devices .device[data-device-id=%1]").arg(quoted(peer.deviceId));
        EXPECT_TRUE(click(page, row + QStringLiteral(" .send")));
        answerPing(peer);
        EXPECT_TRUE(waitUntil([&] { return outgoing().size() == before + 1; }, StepTimeoutMs));
        // The EXPECT above does not stop the function, so the list may be empty here; an empty id
        // is returned then.
        return outgoing().isEmpty() ? QString()
                                    : outgoing().last().value(QStringLiteral("taskId")).toString();
    }

    QString text(const char* utf8) const { return QString::fromUtf8(utf8); }

    // A QPointer, as the profile belongs to the web engine side and not to the test: it turns null
    // if the profile is deleted first.
    QPointer<QWebEngineProfile> m_profile;
};

const PagesFixture::Peer kStudio { QStringLiteral("A"), QStringLiteral("li.wei@example.com"),
    QStringLiteral("Design Studio PC") };
const PagesFixture::Peer kLaptop { QStringLiteral("B"), QStringLiteral("m.jones"),
    QStringLiteral("Marta's Laptop 💻") };
const PagesFixture::Peer kMeeting { QStringLiteral("C"), QStringLiteral("meeting-room-2"),
    QStringLiteral("Meeting Room 2") };
const PagesFixture::Peer kReception { QStringLiteral("E"), QStringLiteral("front.desk"),
    QStringLiteral("Reception Desktop With A Rather Long Name"), QString(), false };
// Two computers of one name: the list shows what tells them apart.
const PagesFixture::Peer kMeetingTwin { QStringLiteral("F"), QStringLiteral("it.desk"),
    QStringLiteral("Meeting Room 2"), QStringLiteral("IT Desk") };

TEST_P(PageShots, SharePageInItsMainStates)
{
    // The cloud of the host's session makes the shares and confirms the one that is taken.
    ShareServer cloud(200, R"({"cid":"7e4b1f0a2c9d8e3b6a5f4c1d0e9b8a72"})");
    // The id in the path is the "cid" from the server's answer above. The two must stay equal, or
    // the status query for the new share finds no answer.
    cloud.setAnswer("GET", "/api/shares/7e4b1f0a2c9d8e3b6a5f4c1d0e9b8a72/status", 200,
        R"({"result":"ok","taken":true})");
    ASSERT_TRUE(cloud.isListening());
    // The server must be listening by now, since the session takes its address from it.
    KxWebViewContainer::setHostSession(QUrl(cloud.base()), QByteArrayLiteral("t"));
    // The records go in before the page opens, so the row can show a history as soon as this peer
    // is discovered. The last number is 20 minutes in milliseconds.
    addHistory(kStudio, TransferRecord::SentAndFinished, 26 * kHourMs);
    addHistory(kStudio, TransferRecord::ReceivedFile, 3 * kHourMs);
    addHistory(kStudio, TransferRecord::SentAndFinished, 20 * 60 * 1000);
    setHostDiscovery(false);
    KxWebViewContainer* page = openSharePage(
        QStringLiteral("Quarterly report 2026 for the board and the audit committee (v7).docx"));
    // Ready means that the switch exists and can be used; a reloaded page that is still disabled
    // would be too early to picture.
    useLanguage(page,
        QStringLiteral("!!document.getElementById('discoverySwitch')"
                       " && !document.getElementById('discoverySwitch').disabled"));
    CAT_TRY_ASSERT(textOf(page, QStringLiteral(".bar-title")) == text(GetParam().shareTitle)
            && attributeOf(page, QStringLiteral("#discoverySwitch"), QStringLiteral("aria-checked"))
                == QStringLiteral("false"),
        PageTimeoutMs);
    save(sharePanel(), QStringLiteral("share-discovery-off"));

    ASSERT_TRUE(click(page, QStringLiteral(".empty-off .btn")));
    // Switching discovery on is confirmed in a dialog of the host, not in the page, so it is
    // looked up among the panel's children and accepted there.
    KLiteContentDlg* dialog = nullptr;
    CAT_TRY_ASSERT(
        (dialog = sharePanel()->findChild<KLiteContentDlg*>()) != nullptr, StepTimeoutMs);
    dialog->button(KLiteContentDlg::AcceptButton)->click();
    // The search begins only once the dialog has been accepted. No peer is reported for it yet, so
    // the page goes from searching to "no computer found" when the one second limit runs out.
    answerSearch(kSearchId);
    CAT_TRY_ASSERT(countOf(page, QStringLiteral(".ghost")) > 0, StepTimeoutMs);
    save(sharePanel(), QStringLiteral("share-searching"));
    CAT_TRY_ASSERT(textOf(page, QStringLiteral("#noDeviceHelp .empty-title"))
            == text(GetParam().noDeviceTitle),
        StepTimeoutMs);
    save(sharePanel(), QStringLiteral("share-no-device"));

    page->addAllowedHosts({ QStringLiteral("127.0.0.1") });
    // The peers arrive under the same search id although the page has already given up looking;
    // they must still replace the empty state.
    for (const Peer& peer : { kStudio, kLaptop, kMeeting, kReception, kMeetingTwin })
        discover(peer, kSearchId);
    CAT_TRY_ASSERT(countOf(page, QStringLiteral("#devices .device")) == 5, StepTimeoutMs);
    // This peer never answers, so its row stays "waiting" for the final picture.
    sendTo(page, kLaptop);
    const QString finished = sendTo(page, kMeeting);
    deliverFromPeer(kMeeting, QStringLiteral("agree_transFile"), finished);
    // The share is made through the cloud, which takes a while. The row has to reach "sent" before
    // the peer reports the end, and before the next sendTo() counts messages.
    CAT_TRY_ASSERT(countOf(page, QStringLiteral(".device[data-state='sent']")) == 1, StepTimeoutMs);
    deliverFromPeer(kMeeting, QStringLiteral("finish_transFile"), finished);
    const QString rejected = sendTo(page, kReception);
    deliverFromPeer(kReception, QStringLiteral("reject_transFile"), rejected);
    // One row each is finished, rejected and waiting; the other two of the five were sent nothing,
    // so the picture shows idle rows as well.
    CAT_TRY_ASSERT(countOf(page, QStringLiteral(".device[data-state='finished']")) == 1
            && countOf(page, QStringLiteral(".device[data-state='rejected']")) == 1
            && countOf(page, QStringLiteral(".device[data-state='waiting']")) == 1,
        StepTimeoutMs);
    save(sharePanel(), QStringLiteral("share-devices"));
}

TEST_P(PageShots, BubbleInItsMainStates)
{
    // The first request brings the bubble up; its page is then reloaded in the language.
    deliverFromPeer(kStudio, QStringLiteral("request_transFile"), QStringLiteral("0"),
        { { QStringLiteral("fname"), QStringLiteral("Budget 2026.xlsx") } });
    KxWebViewContainer* page = bubblePage();
    // The reload comes before the requests that are pictured, so their cards are built in the
    // case's language.
    useLanguage(page, QStringLiteral("!!document.getElementById('tasks')"));
    deliverFromPeer(kStudio, QStringLiteral("request_transFile"), QStringLiteral("1"),
        { { QStringLiteral("fname"), QStringLiteral("Budget 2026.xlsx") } });
    CAT_TRY_ASSERT(
        textOf(page, QStringLiteral(".bar-title")) == text(GetParam().bubbleTitle), PageTimeoutMs);
    // Request 1 is left unanswered until the peer cancels it near the end; request 2 is the one
    // that is accepted.
    deliverFromPeer(kStudio, QStringLiteral("request_transFile"), QStringLiteral("2"),
        { { QStringLiteral("fname"), QStringLiteral("Budget 2026.xlsx") } });
    const QString card = QStringLiteral(".task[data-task-id='2']");
    CAT_TRY_ASSERT(textOf(page, card + QStringLiteral(" .accept")) == text(GetParam().acceptButton),
        StepTimeoutMs);
    // The window follows the page's height, rounded up in page pixels and then scaled: a page
    // 180.4 high gives 181, so 362 at scale 2. It is polled because the resize comes after the
    // layout; a picture taken earlier would be cut off or show a gap.
    CAT_TRY_ASSERT(bubble()->height()
            == qRound(inPage(page,
                          QStringLiteral("Math.ceil(document.querySelector('.page')"
                                         ".getBoundingClientRect().height)"))
                          .toInt()
                * GetParam().factor),
        StepTimeoutMs);
    save(bubble(), QStringLiteral("bubble-request"));

    ASSERT_TRUE(click(page, card + QStringLiteral(" .accept")));
    CAT_TRY_ASSERT(outgoing().size() == 1, StepTimeoutMs);
    answerSends();
    // The task id leads to the accepted card, and the cid must be the one answered in the lookup
    // below. That lookup succeeds, and the card then offers to open the file.
    deliverFromPeer(kStudio, QStringLiteral("send_transFile"), QStringLiteral("2"),
        { { QStringLiteral("cid"), QStringLiteral("cid-77") },
            { QStringLiteral("fid"), QStringLiteral("their-file") },
            { QStringLiteral("fname"), QStringLiteral("Budget 2026.xlsx") },
            { QStringLiteral("fsize"), 48213 } });
    answerShareLookup(QStringLiteral("cid-77"), true);
    CAT_TRY_ASSERT(countOf(page, card + QStringLiteral(" .open-file")) == 1, StepTimeoutMs);
    save(bubble(), QStringLiteral("bubble-received"));

    deliverFromPeer(kLaptop, QStringLiteral("request_transFile"), QStringLiteral("3"),
        { { QStringLiteral("fname"), QStringLiteral("עדכון רבעוני למחלקה כולה.pptx") } });
    ASSERT_TRUE(
        waitUntil([&] { return countOf(page, QStringLiteral(".task[data-task-id='3']")) == 1; },
            StepTimeoutMs));
    ASSERT_TRUE(click(page, QStringLiteral(".task[data-task-id='3'] .accept")));
    // Two of the three are the acceptances of tasks 2 and 3; the other one left while task 2 was
    // being received.
    CAT_TRY_ASSERT(outgoing().size() == 3, StepTimeoutMs);
    answerSends();
    deliverFromPeer(kLaptop, QStringLiteral("send_transFile"), QStringLiteral("3"),
        { { QStringLiteral("cid"), QStringLiteral("cid-88") },
            { QStringLiteral("fname"), QStringLiteral("עדכון רבעוני למחלקה כולה.pptx") } });
    // The lookup for this share fails, which turns card 3 to "failed".
    answerShareLookup(QStringLiteral("cid-88"), false);
    // Cancelling the request that was never answered gives the third kind of card, so the last
    // picture shows received, failed and cancelled together.
    deliverFromPeer(kStudio, QStringLiteral("cancel_transFile"), QStringLiteral("1"));
    CAT_TRY_ASSERT(countOf(page, QStringLiteral(".task[data-state='failed']")) == 1
            && countOf(page, QStringLiteral(".task[data-state='cancelled']")) == 1,
        StepTimeoutMs);
    save(bubble(), QStringLiteral("bubble-mixed"));
}

// Each language runs at both scales with the same texts, so a changed wording has to be updated in
// two cases.
INSTANTIATE_TEST_SUITE_P(Looks, PageShots,
    ::testing::Values(ShotCase { "EnglishScale1", 1.0, "en-US", "Send to a nearby computer",
                          "Files from nearby computers", "No computer found", "Accept" },
        ShotCase { "EnglishScale2", 2.0, "en-US", "Send to a nearby computer",
            "Files from nearby computers", "No computer found", "Accept" },
        ShotCase { "ChineseScale1", 1.0, "zh-CN", "发送到附近的电脑", "来自附近电脑的文件",
            "未找到电脑", "接收" },
        ShotCase { "ChineseScale2", 2.0, "zh-CN", "发送到附近的电脑", "来自附近电脑的文件",
            "未找到电脑", "接收" }),
    CaseName());

} // namespace
