// Where the panels and the bubble go, and the window's own close control.

#include "panels/kreceivemsgwidget.h"
#include "panels/ksearchdevicewidget.h"
#include "searchpanelfixture.h"
#include "support/casename.h"
#include "support/waituntil.h"
#include "zavlite/ui/klitestyle.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStackedLayout>
#include <QtTest/qtestspontaneevent.h>
#include <QWindow>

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

// The panels of the host's entry, opened while a host window is the active one.
class PanelsOverTheirWindow : public SearchPanelFixture
{
protected:
    bool withPage() const override { return false; }
    KSearchDeviceWidget* open(const QString& fileId)
    {
        EXPECT_TRUE(QMetaObject::invokeMethod(m_manager.get(), "showSearchDevicePanel",
            Q_ARG(QString, QStringLiteral("test")), Q_ARG(QString, fileId),
            Q_ARG(QString, QStringLiteral("a.docx")), Q_ARG(QString, QStringLiteral("10"))));
        for (KSearchDeviceWidget* panel : m_manager->searchPanels()) {
            if (panel->fileId() == fileId)
                return panel;
        }
        return nullptr;
    }
};

// A panel that was no transient window of the host's dropped behind the host's window at its first
// click, and every file opened one more at the same spot.
TEST_F(PanelsOverTheirWindow, OpenAsChildrenOfTheActiveWindowSteppedAndReusedPerFile)
{
    QWidget host;
    host.setGeometry(200, 150, 900, 700);
    host.show();
    QApplication::setActiveWindow(&host);
    ASSERT_EQ(QApplication::activeWindow(), &host);

    KSearchDeviceWidget* first = open(QStringLiteral("F1"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->hostWindow(), &host);
    ASSERT_TRUE(first->windowHandle());
    EXPECT_EQ(first->windowHandle()->transientParent(), host.windowHandle());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(first->pos(),
        KSearchDeviceWidget::placeOver(host.frameGeometry(), area, first->size(), 0,
            int(KLiteStyle::dpiScaled(KSearchDeviceWidget::CascadeStep))));

    // Asked from the panel itself, the panel stands for its host window.
    QApplication::setActiveWindow(first);
    KSearchDeviceWidget* second = open(QStringLiteral("F2"));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->hostWindow(), &host);
    EXPECT_EQ(second->windowHandle()->transientParent(), host.windowHandle());
    EXPECT_NE(second->pos(), first->pos());
    EXPECT_EQ(second->pos(),
        KSearchDeviceWidget::placeOver(host.frameGeometry(), area, second->size(), 1,
            int(KLiteStyle::dpiScaled(KSearchDeviceWidget::CascadeStep))));

    EXPECT_EQ(open(QStringLiteral("F1")), first);
    EXPECT_EQ(m_manager->searchPanels().size(), 2);
    delete first;
    delete second;
}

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
