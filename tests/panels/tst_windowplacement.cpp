// Where the panels and the bubble go, and the window's own close control.

#include "panels/kreceivemsgwidget.h"
#include "panels/ksearchdevicewidget.h"
#include "searchpanelfixture.h"
#include "support/casename.h"
#include "support/waituntil.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QStackedLayout>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

namespace {

const QRect kWorkArea(0, 0, 1920, 1040);
const QSize kPanel(540, 550);

struct PanelCase
{
    const char* name;
    QRect hostFrame;
    int index;
    QPoint topLeft;
    friend std::ostream& operator<<(std::ostream& os, const PanelCase& c) { return os << c.name; }
};

class PanelPlacement : public ::testing::TestWithParam<PanelCase>
{ };

TEST_P(PanelPlacement, OpensOverItsHostWindowEachFurtherOneSteppedAndInsideTheWorkArea)
{
    EXPECT_EQ(KSearchDeviceWidget::placeOver(
                  GetParam().hostFrame, kWorkArea, kPanel, GetParam().index, 24),
        GetParam().topLeft);
}

INSTANTIATE_TEST_SUITE_P(Hosts, PanelPlacement,
    ::testing::Values(PanelCase { "noHostCentresOnTheWorkArea", QRect(), 0, { 690, 245 } },
        PanelCase { "centredOverTheHost", QRect(100, 100, 1000, 800), 0, { 330, 225 } },
        PanelCase { "secondPanelStepsDownAndRight", QRect(100, 100, 1000, 800), 1, { 354, 249 } },
        PanelCase { "cascadeWrapsAfterEightSteps", QRect(100, 100, 1000, 800), 8, { 330, 225 } },
        PanelCase {
            "hostAtTheRightEdgeKeepsThePanelInside", QRect(1700, 600, 400, 300), 0, { 1380, 475 } },
        PanelCase {
            "hostOffTheTopLeftKeepsThePanelInside", QRect(-300, -300, 400, 300), 0, { 0, 0 } }),
    CaseName());

struct BubbleCase
{
    const char* name;
    QList<QRect> hostWindows;
    QPoint topLeft;
    friend std::ostream& operator<<(std::ostream& os, const BubbleCase& c) { return os << c.name; }
};

class BubblePlacement : public ::testing::TestWithParam<BubbleCase>
{ };

const QSize kBubble(420, 226);
// The corners of kWorkArea for kBubble, one pixel short of the edges.
const QPoint kBottomRight(1499, 813);
const QPoint kBottomLeft(1, 813);
const QPoint kTopRight(1499, 1);

TEST_P(BubblePlacement, TakesTheCornerThatCoversLeastOfTheHostsWindows)
{
    EXPECT_EQ(KReceiveMsgWidget::clearCornerOf(kWorkArea, kBubble, GetParam().hostWindows),
        GetParam().topLeft);
}

INSTANTIATE_TEST_SUITE_P(Windows, BubblePlacement,
    ::testing::Values(BubbleCase { "noWindowBottomRight", {}, kBottomRight },
        BubbleCase {
            "windowInTheMiddleLeavesBottomRight", { QRect(600, 300, 700, 400) }, kBottomRight },
        BubbleCase {
            "dialogAtTheBottomRightMovesItLeft", { QRect(1300, 600, 640, 480) }, kBottomLeft },
        BubbleCase { "bothBottomCornersTakenGoesUp",
            { QRect(1300, 600, 640, 480), QRect(0, 700, 500, 340) }, kTopRight },
        BubbleCase { "everythingCoveredStaysBottomRight", { kWorkArea }, kBottomRight },
        BubbleCase { "lessCoveredWins",
            { QRect(1800, 1000, 120, 40), QRect(0, 600, 600, 440), QRect(0, 0, 1920, 300) },
            kBottomRight }),
    CaseName());

// A panel whose page is shown without a page bundle, as the page reports ready.
class PanelCloseControl : public SearchPanelFixture
{
protected:
    bool withPage() const override { return false; }

    void closeFromTheWindowSystem()
    {
        // A close event the window system sends is spontaneous; QWidget::close() is not.
        QCloseEvent event;
        QSpontaneKeyEvent::setSpontaneous(&event);
        // notify() keeps the flag that sendEvent() would clear.
        qApp->notify(m_panel.data(), &event);
        m_accepted = event.isAccepted();
    }
    int closeRequests() const
    {
        return int(eventNames().count(KSearchDeviceWidget::CloseRequestedEvent));
    }
    bool m_accepted = false;
};

TEST_F(PanelCloseControl, ShownPageIsAskedInsteadOfTheWindowClosing)
{
    m_panel->show();
    m_panel->onWebLoadFinish();
    settle();
    closeFromTheWindowSystem();
    EXPECT_FALSE(m_accepted);
    EXPECT_TRUE(m_panel->isVisible());
    EXPECT_EQ(closeRequests(), 1);
    // The page's own close goes through.
    m_panel->close();
    CAT_TRY_EXPECT(m_panel.isNull(), 5000);
}

TEST_F(PanelCloseControl, WithoutItsPageTheWindowClosesAtOnce)
{
    m_panel->show();
    settle();
    closeFromTheWindowSystem();
    EXPECT_TRUE(m_accepted);
    EXPECT_EQ(closeRequests(), 0);
}

} // namespace
