/*
 * Checks the skeleton and load-error pages of the search and receive panels: when they build their
 * children, how they close, drag and ask for a reload, and their exact sizes, texts and styles.
 * Most tests take the same path: set a scale factor, put a page into a TestPanel, show it, because
 * the children do not exist before that, then find them by object name and measure them. The
 * factor is set first so that the build already sees it. showPage() hands back a raw panel
 * pointer, which the test has to own or delete.
 */
#include "panels/kreceivemsgloaderrorwidget.h"
#include "panels/kreceivemsgskeletonwidget.h"
#include "panels/ksearchdeviceloaderrorwidget.h"
#include "panels/ksearchdeviceskeletonwidget.h"
#include "placeholdertesting.h"
#include "support/casename.h"
#include "zavlite/ui/klitestyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace PlaceholderTesting;

class PlaceholderPageTest : public ::testing::TestWithParam<PageKind>
{
protected:
    // A fatal failure in SetUp() skips the test body, so no page is judged without its pictures.
    void SetUp() override { ASSERT_TRUE(ensureSharedSkin()); }
};

// The search is recursive and takes every QObject, so layouts and grandchildren count as well as
// direct child widgets.
QList<QObject*> childrenOf(const QWidget* page)
{
    return page->findChildren<QObject*>();
}

TEST_P(PlaceholderPageTest, BuildsItsChildrenOnceWhenFirstShown)
{
    TestPanel panel(GetParam().designSize);
    QWidget* page = createPage(GetParam().page, &panel);
    EXPECT_TRUE(childrenOf(page).isEmpty());

    // Hiding before the first show builds nothing either.
    page->hide();
    EXPECT_TRUE(childrenOf(page).isEmpty());

    // The panel is shown first so that the page really becomes visible; a child of a hidden window
    // stays invisible after its own show().
    panel.show();
    page->show();
    const QList<QObject*> built = childrenOf(page);
    ASSERT_FALSE(built.isEmpty());
    ASSERT_NE(page->findChild<QPushButton*>(QStringLiteral("closeButton")), nullptr);

    page->hide();
    page->show();
    // The lists hold pointers, so equality means that the second show neither added a child nor
    // replaced one with a new object of the same kind.
    EXPECT_EQ(childrenOf(page), built);
}

TEST_P(PlaceholderPageTest, CloseButtonClosesTheOwner)
{
    const ShownPage shown = showPage(GetParam());
    // Deletes the panel, and with it the page inside, on every way out of the test, including a
    // failed assertion.
    std::unique_ptr<TestPanel> panel(shown.panel);
    auto* close = shown.page->findChild<QPushButton*>(QStringLiteral("closeButton"));
    ASSERT_NE(close, nullptr);

    close->click();
    EXPECT_FALSE(panel->isVisible());
}

TEST_P(PlaceholderPageTest, CloseButtonDoesNothingOnceTheOwnerIsGone)
{
    const ShownPage shown = showPage(GetParam());
    // Another window takes the page over; the panel that owned it goes away.
    TestPanel other(GetParam().designSize);
    // Adding the page to another window's stack reparents it, so it outlives the deletion of its
    // first panel. From then on the window that is left owns and deletes it.
    other.stack()->addWidget(shown.page);
    other.show();
    delete shown.panel;

    auto* close = shown.page->findChild<QPushButton*>(QStringLiteral("closeButton"));
    ASSERT_NE(close, nullptr);
    // The button was set up for a panel that no longer exists. The click must neither touch that
    // panel nor fall back on the window the page now sits in.
    close->click();
    EXPECT_TRUE(other.isVisible());
}

TEST_P(PlaceholderPageTest, HeaderMarginsStay24AtEveryScale)
{
    for (double factor : { 1.0, 2.0 }) {
        SCOPED_TRACE(factor);
        // Declared before the panel, so it is destroyed after it and the factor stays in force for
        // the panel's whole life.
        ScaleFactorScope scale(factor);
        const ShownPage shown = showPage(GetParam());
        std::unique_ptr<TestPanel> panel(shown.panel);

        auto* pageLayout = qobject_cast<QVBoxLayout*>(shown.page->layout());
        ASSERT_NE(pageLayout, nullptr);
        EXPECT_EQ(pageLayout->contentsMargins(), QMargins(0, 0, 0, 0));
        EXPECT_EQ(pageLayout->spacing(), 0);
        // The header has to be the first item of the page. If the item is a widget instead,
        // layout() gives null, the cast passes null on, and the next assertion reports it.
        auto* header = qobject_cast<QHBoxLayout*>(pageLayout->itemAt(0)->layout());
        ASSERT_NE(header, nullptr);
        // These margins are the same number at both factors, while the button beside them grows
        // from 16 to 32.
        EXPECT_EQ(header->contentsMargins(), QMargins(24, 24, 24, 24));
        EXPECT_EQ(header->spacing(), 0);

        auto* close = shown.page->findChild<QPushButton*>(QStringLiteral("closeButton"));
        ASSERT_NE(close, nullptr);
        EXPECT_EQ(close->size(), QSize(16, 16) * factor);
        // The close button is the header's last item, so it sits at the top-right corner.
        EXPECT_EQ(header->itemAt(header->count() - 1)->widget(), close);
        // QRect::right() is x + width - 1, hence the extra 1. On a page 540 wide the button's last
        // column is 540 - 24 - 1 = 515, which leaves 24 free columns, 516 to 539.
        EXPECT_EQ(close->geometry().right(), shown.page->width() - 24 - 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryPage, PlaceholderPageTest, ::testing::ValuesIn(kPageKinds), CaseName());

// Each step is one mouse event sent to the page; the panel starts at (50, 50).
struct MouseStep
{
    QEvent::Type type;
    // The button that caused the event. Mouse moves have none, so they carry Qt::NoButton here.
    Qt::MouseButton button;
    // The buttons held down after the event: a left release no longer lists the left button, while
    // a right release during a left drag still does.
    Qt::MouseButtons buttons;
    QPoint localPos;
    QPoint globalPos;
};

struct DragCase
{
    const char* name;
    std::vector<MouseStep> steps;
    // Where the panel must stand after the last step.
    QPoint panelPos;

    friend std::ostream& operator<<(std::ostream& os, const DragCase& c) { return os << c.name; }
};

constexpr QEvent::Type Press = QEvent::MouseButtonPress;
constexpr QEvent::Type Release = QEvent::MouseButtonRelease;
constexpr QEvent::Type Move = QEvent::MouseMove;

// A drag keeps the distance between the press point and the panel's corner. The press at global
// (150, 90) on a panel at (50, 50) gives (100, 40), so a move to (700, 300) puts the panel at
// (600, 260). In the second case the moves carry local points that do not fit their global ones,
// so only a drag based on global points ends there. Its first move passes through (200, 260), and
// the second must not add to that. A move with the left button held but no press seen before it
// changes nothing.
const DragCase kDragCases[] = {
    { "LeftPressThenMoveMovesThePanel",
        { { Press, Qt::LeftButton, Qt::LeftButton, { 100, 40 }, { 150, 90 } },
            { Move, Qt::NoButton, Qt::LeftButton, { 650, 250 }, { 700, 300 } } },
        { 600, 260 } },
    { "EveryMoveFollowsThePressPoint",
        { { Press, Qt::LeftButton, Qt::LeftButton, { 100, 40 }, { 150, 90 } },
            { Move, Qt::NoButton, Qt::LeftButton, { 10, 10 }, { 300, 300 } },
            { Move, Qt::NoButton, Qt::LeftButton, { 10, 10 }, { 700, 300 } } },
        { 600, 260 } },
    { "RightPressThenMoveLeavesThePanel",
        { { Press, Qt::RightButton, Qt::RightButton, { 100, 40 }, { 150, 90 } },
            { Move, Qt::NoButton, Qt::RightButton, { 650, 250 }, { 700, 300 } } },
        { 50, 50 } },
    { "MoveAfterLeftReleaseLeavesThePanel",
        { { Press, Qt::LeftButton, Qt::LeftButton, { 100, 40 }, { 150, 90 } },
            { Release, Qt::LeftButton, Qt::NoButton, { 100, 40 }, { 150, 90 } },
            { Move, Qt::NoButton, Qt::NoButton, { 650, 250 }, { 700, 300 } } },
        { 50, 50 } },
    { "RightReleaseKeepsTheLeftDrag",
        { { Press, Qt::LeftButton, Qt::LeftButton, { 100, 40 }, { 150, 90 } },
            { Release, Qt::RightButton, Qt::LeftButton, { 100, 40 }, { 150, 90 } },
            { Move, Qt::NoButton, Qt::LeftButton, { 650, 250 }, { 700, 300 } } },
        { 600, 260 } },
    { "MoveWithoutPressLeavesThePanel",
        { { Move, Qt::NoButton, Qt::LeftButton, { 650, 250 }, { 700, 300 } } }, { 50, 50 } },
};

class PlaceholderDragTest : public ::testing::TestWithParam<DragCase>
{ };

TEST_P(PlaceholderDragTest, OnEveryPage)
{
    for (const PageKind& kind : kPageKinds) {
        SCOPED_TRACE(kind.name);
        // Each page gets a panel of its own, so the drag on one page does not shift the starting
        // point for the next.
        const ShownPage shown = showPage(kind, QPoint(50, 50));
        std::unique_ptr<TestPanel> panel(shown.panel);
        // The expected positions are worked out from this starting point. If the window system
        // placed the panel elsewhere, the drag results would mean nothing.
        ASSERT_EQ(panel->pos(), QPoint(50, 50));
        for (const MouseStep& step : GetParam().steps)
            sendMouse(
                shown.page, step.type, step.button, step.buttons, step.localPos, step.globalPos);
        EXPECT_EQ(panel->pos(), GetParam().panelPos);
    }
}

INSTANTIATE_TEST_SUITE_P(Mouse, PlaceholderDragTest, ::testing::ValuesIn(kDragCases), CaseName());

// A page without a parent is a window itself. The same press and move that drag a panel must not
// make the page drag itself.
TEST(PlaceholderDragWithoutPanel, PageWithoutParentStaysPut)
{
    for (const PageKind& kind : kPageKinds) {
        SCOPED_TRACE(kind.name);
        std::unique_ptr<QWidget> page(createPage(kind.page, nullptr));
        page->move(50, 50);
        sendMouse(page.get(), Press, Qt::LeftButton, Qt::LeftButton, { 100, 40 }, { 150, 90 });
        sendMouse(page.get(), Move, Qt::NoButton, Qt::LeftButton, { 650, 250 }, { 700, 300 });
        EXPECT_EQ(page->pos(), QPoint(50, 50));
    }
}

TEST(SearchDeviceLoadErrorPage, RefreshButtonAsksForAReload)
{
    ASSERT_TRUE(ensureSharedSkin());
    // The index relies on the order of kPageKinds; the cast below fails if another kind of page
    // stands there.
    const ShownPage shown = showPage(kPageKinds[1]);
    std::unique_ptr<TestPanel> panel(shown.panel);
    auto* page = qobject_cast<KSearchDeviceLoadErrorWidget*>(shown.page);
    ASSERT_NE(page, nullptr);
    // The spy records only what is emitted after its construction, so it has to exist before the
    // click.
    QSignalSpy reload(page, &KSearchDeviceLoadErrorWidget::reloadBtnClicked);
    auto* refresh = page->findChild<QPushButton*>(QStringLiteral("refreshButton"));
    ASSERT_NE(refresh, nullptr);
    // This is the untranslated source text, so the test holds only while no translator for it is
    // installed.
    EXPECT_EQ(refresh->text(), QStringLiteral("web refresh"));

    refresh->click();
    EXPECT_EQ(reload.count(), 1);
    // A reload leaves the panel open.
    EXPECT_TRUE(panel->isVisible());
}

TEST(ReceiveMsgLoadErrorPage, OffersNoReload)
{
    ASSERT_TRUE(ensureSharedSkin());
    const ShownPage shown = showPage(kPageKinds[3]);
    std::unique_ptr<TestPanel> panel(shown.panel);
    const QList<QPushButton*> buttons = shown.page->findChildren<QPushButton*>();
    // The search is recursive, so a single hit means there is no refresh button at any depth. The
    // page is therefore expected to offer nothing but closing.
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.first()->objectName(), QStringLiteral("closeButton"));
}

// The exact style texts of one child at one scale factor.
struct StyleCase
{
    const char* name;
    Page page;
    double factor;
    // The object name by which the test finds the child in the page.
    const char* child;
    const char* style;

    friend std::ostream& operator<<(std::ostream& os, const StyleCase& c) { return os << c.name; }
};

// Neighbouring string literals join into one text, without a separator between the rules. No size
// appears in it, so the same text is expected at every scale factor.
#define CLOSE_STYLE                                                                                \
    "QPushButton{border-image:url(:/icons_svg/close_normal.svg); border:none;}"                    \
    "QPushButton:hover{border-image:url(:/icons_svg/close_hover.svg); border:none;}"               \
    "QPushButton:pressed{border-image:url(:/icons_svg/close_press.svg); border:none;}"
// The size has to be passed as a string literal, because it is joined with the literals around it:
// LABEL_STYLE("17.5") gives "font-size:17.5px".
#define LABEL_STYLE(size)                                                                          \
    "QLabel{font-size:" size "px;background:transparent; font-family:Microsoft YaHei;"             \
    "border:none;color:#6D7582}"

// Compared character by character, spaces included: the normal rule has a space after its brace
// and the other two have none. Of the numbers in it, the radius 2 and the font size 14 follow the
// scale factor.
constexpr const char* kRefreshAtScale1
    = "QPushButton { background:#417FF9; border:none; border-radius:2px;font-size:14px; "
      "color:#FFFFFF; font-family:Microsoft YaHei;}"
      "QPushButton:hover{background:#608DFA;border:none; border-radius:2px;font-size:14px; "
      "color:#FFFFFF; font-family:Microsoft YaHei;}"
      "QPushButton:pressed{background:#1F72F1; border:none; border-radius:2px;font-size:14px; "
      "color:#FFFFFF; font-family:Microsoft YaHei;}";
constexpr const char* kRefreshAtScale2
    = "QPushButton { background:#417FF9; border:none; border-radius:4px;font-size:28px; "
      "color:#FFFFFF; font-family:Microsoft YaHei;}"
      "QPushButton:hover{background:#608DFA;border:none; border-radius:4px;font-size:28px; "
      "color:#FFFFFF; font-family:Microsoft YaHei;}"
      "QPushButton:pressed{background:#1F72F1; border:none; border-radius:4px;font-size:28px; "
      "color:#FFFFFF; font-family:Microsoft YaHei;}";
// Fractions are kept and not rounded: 2 * 1.25 = 2.5 for the radius and 14 * 1.25 = 17.5 for the
// font.
constexpr const char* kRefreshAtScale1_25
    = "QPushButton { background:#417FF9; border:none; border-radius:2.5px;font-size:17.5px; "
      "color:#FFFFFF; font-family:Microsoft YaHei;}"
      "QPushButton:hover{background:#608DFA;border:none; border-radius:2.5px;font-size:17.5px; "
      "color:#FFFFFF; font-family:Microsoft YaHei;}"
      "QPushButton:pressed{background:#1F72F1; border:none; border-radius:2.5px;font-size:17.5px; "
      "color:#FFFFFF; font-family:Microsoft YaHei;}";

// Label sizes are the design size times the factor: 14 gives 28 at factor 2 and 17.5 at 1.25, and
// a title of 12 gives 24. The separator and close texts contain no size.
const StyleCase kStyleCases[] = {
    { "SearchErrorTextAtScale1", Page::SearchLoadError, 1.0, "errorText", LABEL_STYLE("14") },
    { "SearchErrorTextAtScale2", Page::SearchLoadError, 2.0, "errorText", LABEL_STYLE("28") },
    { "SearchErrorTextAtScale1_25", Page::SearchLoadError, 1.25, "errorText", LABEL_STYLE("17.5") },
    { "ReceiveErrorTextAtScale2", Page::ReceiveLoadError, 2.0, "errorText", LABEL_STYLE("28") },
    { "ReceiveSkeletonTitleAtScale1", Page::ReceiveSkeleton, 1.0, "title", LABEL_STYLE("12") },
    { "ReceiveErrorTitleAtScale2", Page::ReceiveLoadError, 2.0, "title", LABEL_STYLE("24") },
    { "RefreshAtScale1", Page::SearchLoadError, 1.0, "refreshButton", kRefreshAtScale1 },
    { "RefreshAtScale2", Page::SearchLoadError, 2.0, "refreshButton", kRefreshAtScale2 },
    { "RefreshAtScale1_25", Page::SearchLoadError, 1.25, "refreshButton", kRefreshAtScale1_25 },
    { "SearchSkeletonClose", Page::SearchSkeleton, 2.0, "closeButton", CLOSE_STYLE },
    { "ReceiveErrorClose", Page::ReceiveLoadError, 1.0, "closeButton", CLOSE_STYLE },
    { "Separator", Page::SearchSkeleton, 2.0, "separator", "QWidget {background-color: #D7D9DE;}" },
};

class PlaceholderStyleTest : public ::testing::TestWithParam<StyleCase>
{ };

TEST_P(PlaceholderStyleTest, HasTheExactStyleText)
{
    ScaleFactorScope scale(GetParam().factor);
    TestPanel panel(QSize(540, 550));
    QWidget* page = createPage(GetParam().page, &panel);
    // This test never shows the panel itself; the page's own show() has to be enough to build the
    // children.
    page->show();
    auto* child = page->findChild<QWidget*>(QLatin1String(GetParam().child));
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->styleSheet(), QLatin1String(GetParam().style));
}

INSTANTIATE_TEST_SUITE_P(
    ExactTexts, PlaceholderStyleTest, ::testing::ValuesIn(kStyleCases), CaseName());

class PlaceholderScaleTest : public ::testing::TestWithParam<double>
{
protected:
    void SetUp() override { ASSERT_TRUE(ensureSharedSkin()); }
};

// QPixmap::size() counts device pixels, so it is divided by the pixmap's ratio before it is
// compared with widget sizes: 200 x 200 pixels at ratio 2 give 100 x 100.
QSize logicalSize(const QPixmap& pixmap)
{
    return (QSizeF(pixmap.size()) / pixmap.devicePixelRatioF()).toSize();
}

TEST_P(PlaceholderScaleTest, SearchPagesScaleTheirParts)
{
    const double factor = GetParam();
    ScaleFactorScope scale(factor);
    TestPanel panel(QSize(540, 550));
    QWidget* skeleton = createPage(Page::SearchSkeleton, &panel);
    QWidget* error = createPage(Page::SearchLoadError, &panel);
    skeleton->show();
    error->show();

    const QList<QWidget*> separators
        = skeleton->findChildren<QWidget*>(QStringLiteral("separator"));
    ASSERT_EQ(separators.size(), 2);
    for (const QWidget* separator : separators) {
        // Equal minimum and maximum sizes pin the line to one size whatever the layout offers. The
        // width 492 is the panel's 540 less 24 on both sides.
        EXPECT_EQ(separator->minimumSize(), QSize(492, 1) * factor);
        EXPECT_EQ(separator->maximumSize(), QSize(492, 1) * factor);
    }

    auto* picture = error->findChild<QLabel*>(QStringLiteral("errorPicture"));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->size(), QSize(100, 100) * factor);
    // Drawn at its design size, which the factor enlarges just like the label.
    EXPECT_EQ(logicalSize(picture->pixmap(Qt::ReturnByValue)), QSize(100, 100) * factor);

    auto* refresh = error->findChild<QPushButton*>(QStringLiteral("refreshButton"));
    ASSERT_NE(refresh, nullptr);
    EXPECT_EQ(refresh->size(), QSize(80, 32) * factor);
    auto* text = error->findChild<QLabel*>(QStringLiteral("errorText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("page loading error, please click refresh to retry"));
}

TEST_P(PlaceholderScaleTest, ReceivePagesShowLogoAndTitle)
{
    const double factor = GetParam();
    ScaleFactorScope scale(factor);
    for (Page kind : { Page::ReceiveSkeleton, Page::ReceiveLoadError }) {
        // A new panel for each kind, so the lookups by name cannot find the logo or title of the
        // other page.
        TestPanel panel(QSize(420, 226));
        QWidget* page = createPage(kind, &panel);
        page->show();
        auto* logo = page->findChild<QLabel*>(QStringLiteral("logo"));
        ASSERT_NE(logo, nullptr);
        EXPECT_EQ(logicalSize(logo->pixmap(Qt::ReturnByValue)), QSize(20, 20) * factor);
        auto* title = page->findChild<QLabel*>(QStringLiteral("title"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), QStringLiteral("device transfer"));
    }
    TestPanel panel(QSize(420, 226));
    QWidget* error = createPage(Page::ReceiveLoadError, &panel);
    error->show();
    auto* text = error->findChild<QLabel*>(QStringLiteral("errorText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("page loading error"));
}

INSTANTIATE_TEST_SUITE_P(Factors, PlaceholderScaleTest, ::testing::Values(1.0, 2.0),
    [](const ::testing::TestParamInfo<double>& scale) {
        return "Scale" + std::to_string(static_cast<int>(scale.param));
    });

// The skeleton shapes of one page at one scale factor.
struct ShapeCase
{
    const char* name;
    Page page;
    double factor;
    // Already multiplied by the factor, as is the radius, while designArea stays unscaled and is
    // multiplied in the test.
    QRectF firstShape;
    qreal radius;
    int shapeCount;
    QSize designArea;

    friend std::ostream& operator<<(std::ostream& os, const ShapeCase& c) { return os << c.name; }
};

// At factor 2 the rectangle (24, 20, 220, 28) becomes (48, 40, 440, 56) and the radius 4 becomes
// 8. The number of shapes does not depend on the factor.
const ShapeCase kShapeCases[] = {
    { "SearchAtScale1", Page::SearchSkeleton, 1.0, QRectF(24, 20, 220, 28), 4, 17,
        QSize(540, 550) },
    { "SearchAtScale2", Page::SearchSkeleton, 2.0, QRectF(48, 40, 440, 56), 8, 17,
        QSize(540, 550) },
    { "ReceiveAtScale1", Page::ReceiveSkeleton, 1.0, QRectF(24, 58, 220, 28), 4, 4,
        QSize(420, 226) },
    { "ReceiveAtScale2", Page::ReceiveSkeleton, 2.0, QRectF(48, 116, 440, 56), 8, 4,
        QSize(420, 226) },
};

// The path split at each move-to: one part per shape.
QList<QPainterPath> shapesOf(const QPainterPath& path)
{
    QList<QPainterPath> shapes;
    // A non-empty QPainterPath begins with a move-to, so shapes has an entry before last() is
    // called. An empty path gives an empty list.
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo())
            shapes.append(QPainterPath(e));
        else if (e.isLineTo())
            shapes.last().lineTo(e);
        else if (e.type == QPainterPath::CurveToElement) {
            // A cubic curve takes up three elements: the first control point, then the second one
            // and the end point as data elements. All three are used here, so the index skips the
            // two data elements.
            shapes.last().cubicTo(e, path.elementAt(i + 1), path.elementAt(i + 2));
            i += 2;
        }
    }
    return shapes;
}

class SkeletonShapeTest : public ::testing::TestWithParam<ShapeCase>
{ };

TEST_P(SkeletonShapeTest, ShapesAreScaledRoundedRectangles)
{
    const ShapeCase& c = GetParam();
    ScaleFactorScope scale(c.factor);
    const ShownPage shown = showPage({ c.name, c.page, c.designArea });
    std::unique_ptr<TestPanel> panel(shown.panel);
    auto* skeleton = qobject_cast<KLiteSkeletonLoadWidget*>(shown.page);
    ASSERT_NE(skeleton, nullptr);
    // Showing the page has to be enough to start the animation; the test does not start it.
    EXPECT_TRUE(skeleton->isRunning());

    const QList<QPainterPath> shapes = shapesOf(skeleton->skeletonPath());
    ASSERT_EQ(shapes.size(), c.shapeCount);
    QPainterPath expected;
    expected.addRoundedRect(c.firstShape, c.radius, c.radius);
    // Paths are compared element by element, so the shape must have the same corners, curves and
    // starting point as Qt's own rounded rectangle, not just the same bounds.
    EXPECT_EQ(shapes.first(), expected);

    const QRectF area(QPointF(0, 0), QSizeF(c.designArea) * c.factor);
    for (const QPainterPath& shape : shapes)
        EXPECT_TRUE(area.contains(shape.boundingRect()))
            << shape.boundingRect().x() << "," << shape.boundingRect().y();
}

INSTANTIATE_TEST_SUITE_P(Pages, SkeletonShapeTest, ::testing::ValuesIn(kShapeCases), CaseName());

} // namespace
