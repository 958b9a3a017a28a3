// The share page when this computer's own transfer service is not running, and the window's own
// close control.

#include "panels/ksearchdevicewidget.h"
#include "sharepagehelpers.h"
#include "support/casename.h"
#include "support/waituntil.h"
#include "zavlite/webview/kxwebviewcontainer.h"

#include <QCloseEvent>
#include <QJsonDocument>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

namespace {

using namespace SharePageTesting;

// The event that reports a change to an open page; tellService() sends it with a JSON object
// holding "running".
const QString kServiceEvent = QStringLiteral("event.crossaccount.update.serviceStatus");
const QString kStopped = QStringLiteral("#serviceStopped");
// The apostrophe is the typographic U+2019, and the text is compared exactly; a plain one would
// not match.
const QString kOffTitle = QStringLiteral("This computer\u2019s transfer service is not running");

// The page learns about the service in two ways: it reads the channel's property when it asks, and
// it is sent an event when the state changes. setServiceRunning() sets the first and tellService()
// sends the second; neither does the other's work.
class SharePageService : public PagesFixture
{
protected:
    void TearDown() override
    {
        // The channel outlives the test, so the property must not stay behind. An invalid QVariant
        // removes a dynamic property instead of storing a value.
        processChannel().setProperty("connected", QVariant());
        PagesFixture::TearDown();
    }
    // The host's channel as the page's getServiceStatus reads it; the suite's channel has the
    // same property.
    static void setServiceRunning(bool running)
    {
        processChannel().setProperty("connected", running);
    }
    // Opens the panel and waits until the page has heard about the service and the switch.
    KxWebViewContainer* openPage()
    {
        // The panel is opened by the method's name, so a renamed method or changed parameters show
        // up as false at run time, not as a compile error. The size is passed as a string too.
        const bool opened = QMetaObject::invokeMethod(m_manager.get(), "showSearchDevicePanel",
            Q_ARG(QString, QStringLiteral("host")), Q_ARG(QString, QStringLiteral("file-1")),
            Q_ARG(QString, QStringLiteral("report.docx")), Q_ARG(QString, QStringLiteral("2048")));
        EXPECT_TRUE(opened);
        KxWebViewContainer* page = nullptr;
        // The panel may not exist yet or may still lack its web view, so both are looked up again
        // on each poll and a null panel just means another round.
        EXPECT_TRUE(waitUntil(
            [&] {
                KSearchDeviceWidget* panel = sharePanel();
                return (page = panel ? panel->findChild<KxWebViewContainer*>() : nullptr)
                    != nullptr;
            },
            PageTimeoutMs));
        // Until both answers are in, the page cannot say which empty state applies, and a check
        // that some text is absent would pass too early. The first term keeps the script from
        // failing before the page's own script has run.
        const QString read
            = QStringLiteral("!!window.SharePage && SharePage.state.service !== 'unknown'"
                             " && SharePage.state.discovery !== 'unknown'");
        EXPECT_TRUE(waitUntil([&] { return page && inPage(page, read).toBool(); }, PageTimeoutMs));
        return page;
    }
    void tellService(bool running)
    {
        sharePanel()->sendPageEvent(kServiceEvent,
            QString::fromUtf8(QJsonDocument(QJsonObject { { QStringLiteral("running"), running } })
                                  .toJson(QJsonDocument::Compact)));
    }
    static bool switchDisabled(KxWebViewContainer* page)
    {
        return inPage(page, QStringLiteral("document.getElementById('discoverySwitch').disabled"))
            .toBool();
    }
};

struct StoppedCase
{
    const char* name;
    // The host's discovery switch. A stopped service must hide it either way; it decides only what
    // the page shows once the service is back.
    bool discovery;
    friend std::ostream& operator<<(std::ostream& os, const StoppedCase& c) { return os << c.name; }
};

class StoppedService : public SharePageService, public ::testing::WithParamInterface<StoppedCase>
{ };

// "Discovery is off" sent the user to a switch that cannot help, "No computer found" to the
// other computer; the fault is this one's.
TEST_P(StoppedService, SaysThisComputersServiceIsNotRunningAndCarriesOnWhenItIsBack)
{
    // Both are set before the page opens, because it reads them while it loads.
    setHostDiscovery(GetParam().discovery);
    setServiceRunning(false);
    KxWebViewContainer* page = openPage();
    CAT_TRY_ASSERT(countOf(page, kStopped) == 1, StepTimeoutMs);
    EXPECT_EQ(textOf(page, kStopped + QStringLiteral(" .empty-title")), kOffTitle);
    EXPECT_TRUE(textOf(page, kStopped + QStringLiteral(" .empty-text"))
                    .contains(QStringLiteral("launcher")));
    // Neither of the other two explanations may stand beside the right one.
    EXPECT_EQ(countOf(page, QStringLiteral(".empty-off")), 0);
    EXPECT_EQ(countOf(page, QStringLiteral("#noDeviceHelp")), 0);
    EXPECT_TRUE(switchDisabled(page));
    EXPECT_TRUE(m_bus.sends(7, 0).isEmpty()) << "a search went to a service that is not there";

    // The property changes before the event is sent, so a page that reads the status again on the
    // event gets the same answer.
    setServiceRunning(true);
    tellService(true);
    CAT_TRY_ASSERT(countOf(page, kStopped) == 0, StepTimeoutMs);
    CAT_TRY_EXPECT(!switchDisabled(page), StepTimeoutMs);
    // With discovery on, the page has to start its search by itself now, and the search is
    // answered here. With discovery off it falls back to the usual hint about the switch.
    if (GetParam().discovery) {
        answerSearch(kSearchId);
        discover(DefaultPeer, kSearchId);
        CAT_TRY_EXPECT(countOf(page, kRow) == 1, StepTimeoutMs);
    } else {
        CAT_TRY_EXPECT(countOf(page, QStringLiteral(".empty-off")) == 1, StepTimeoutMs);
    }
}

INSTANTIATE_TEST_SUITE_P(Switch, StoppedService,
    ::testing::Values(StoppedCase { "discoveryOn", true }, StoppedCase { "discoveryOff", false }),
    CaseName());

TEST_F(SharePageService, ServiceThatStopsWhileThePageIsOpenIsSaidAtOnce)
{
    setHostDiscovery(true);
    KxWebViewContainer* page = openPage();
    answerSearch(kSearchId);
    discover(DefaultPeer, kSearchId);
    CAT_TRY_ASSERT(countOf(page, kRow) == 1, StepTimeoutMs);
    EXPECT_EQ(countOf(page, kStopped), 0);

    // Only the event is sent here, without a change to the property: the news alone must be enough
    // to change the page.
    tellService(false);
    CAT_TRY_ASSERT(countOf(page, kStopped) == 1, StepTimeoutMs);
    EXPECT_EQ(countOf(page, kRow), 0) << "a computer without a request stays listed";
    EXPECT_TRUE(switchDisabled(page));
}

// The frame's close control and Alt+F4 reach the window as a spontaneous close event.
class ShareCloseControl : public SharePageService
{
protected:
    // A QCloseEvent starts out accepted, so false means that the panel refused it. The flag is set
    // through Qt Test's helper because a plain event counts as the program's own. notify() returns
    // only after delivery, so the answer can be read at once.
    bool closeFromTheWindowSystem()
    {
        QCloseEvent event;
        QSpontaneKeyEvent::setSpontaneous(&event);
        qApp->notify(sharePanel(), &event);
        return event.isAccepted();
    }
};

TEST_F(ShareCloseControl, AsksFirstWhileARequestWaitsAndClosesAtOnceWithout)
{
    setHostDiscovery(true);
    KxWebViewContainer* page = openPage();
    answerSearch(kSearchId);
    discover(DefaultPeer, kSearchId);
    CAT_TRY_ASSERT(countOf(page, kRow) == 1, StepTimeoutMs);
    ASSERT_TRUE(click(page, rowOf(DefaultPeer.deviceId) + QStringLiteral(" .send")));
    answerPing(DefaultPeer);
    CAT_TRY_ASSERT(outgoingCommands() == QStringList { kRequest }, StepTimeoutMs);

    EXPECT_FALSE(closeFromTheWindowSystem());
    CAT_TRY_ASSERT(countOf(page, QStringLiteral("#closeAsk")) == 1, StepTimeoutMs);
    // Asked again while the question is up: still one question, still open.
    EXPECT_FALSE(closeFromTheWindowSystem());
    // A second question would need a moment to appear, so the count is read only after settling.
    settle();
    EXPECT_EQ(countOf(page, QStringLiteral("#closeAsk")), 1);
    EXPECT_FALSE(m_manager->searchPanels().isEmpty());
    EXPECT_EQ(outgoingCommands(), QStringList { kRequest });

    ASSERT_TRUE(click(page, QStringLiteral("#closeAsk .keep-open")));
    CAT_TRY_ASSERT(countOf(page, QStringLiteral("#closeAsk")) == 0, StepTimeoutMs);
    // With the question dismissed, the request is withdrawn on its row, which leaves the panel
    // with nothing to ask about.
    ASSERT_TRUE(click(page, rowOf(DefaultPeer.deviceId) + QStringLiteral(" .cancel")));
    CAT_TRY_ASSERT(outgoingCommands() == (QStringList { kRequest, kCancel }), StepTimeoutMs);

    // Nothing waits now: the close goes through the page at once.
    EXPECT_FALSE(closeFromTheWindowSystem());
    CAT_TRY_EXPECT(m_manager->searchPanels().isEmpty(), StepTimeoutMs);
}

} // namespace
