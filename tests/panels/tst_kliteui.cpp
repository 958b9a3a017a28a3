/*
 * Checks a small set of widgets: scaling of design pixels, building on first show, a loading
 * skeleton with a moving band, a picture label and a shadow window that follows its target. Sizes
 * depend on one scale factor shared by the process, so tests that need a given factor hold it in a
 * scope object and expect multiples of it. Subclasses with counters record when the protected
 * hooks run, and painting is checked by reading pixels from grabbed images. The shadow tests poll
 * with a time limit, since a window system may apply changes late.
 */
#include "placeholdertesting.h"
#include "support/casename.h"
#include "zavlite/ui/klitelabel.h"
#include "zavlite/ui/kliteshadowborder.h"
#include "zavlite/ui/kliteskeletonloadwidget.h"
#include "zavlite/ui/klitestyle.h"
#include "zavlite/ui/kliteuidelayinit.h"

#include <QCoreApplication>
#include <QImage>
#include <QPointer>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

using namespace PlaceholderTesting;

struct ScaleCase
{
    const char* name;
    double factor;
    // A floating-point result that keeps its fraction: 14 at 1.25 is 17.5, while sizes and
    // rectangles are rounded to whole pixels.
    double scaled14;
    QSize size540x550;
    QRect rect1x2x3x4;

    friend std::ostream& operator<<(std::ostream& os, const ScaleCase& c) { return os << c.name; }
};

// At 1.25 a height of 550 gives 687.5 and becomes 688, and the rectangle's 1.25, 2.5, 3.75 and 5
// become 1, 3, 4 and 5. The width is scaled by itself, not taken from a rounded right edge.
const ScaleCase kScaleCases[] = {
    { "One", 1.0, 14, QSize(540, 550), QRect(1, 2, 3, 4) },
    { "Two", 2.0, 28, QSize(1080, 1100), QRect(2, 4, 6, 8) },
    // Halves round away from zero, each side on its own.
    { "OneAndAQuarter", 1.25, 17.5, QSize(675, 688), QRect(1, 3, 4, 5) },
    { "OneAndAHalf", 1.5, 21, QSize(810, 825), QRect(2, 3, 5, 6) },
};

class KLiteStyleTest : public ::testing::TestWithParam<ScaleCase>
{ };

TEST_P(KLiteStyleTest, ScalesDesignPixelsByTheFixedFactor)
{
    const ScaleCase& c = GetParam();
    // Has to live until the last check, as the style functions read the factor on each call.
    ScaleFactorScope scale(c.factor);
    EXPECT_DOUBLE_EQ(KLiteStyle::scaleFactor(), c.factor);
    EXPECT_DOUBLE_EQ(KLiteStyle::dpiScaled(14), c.scaled14);
    EXPECT_EQ(KLiteStyle::dpiScaledSize(540, 550), c.size540x550);
    EXPECT_EQ(KLiteStyle::dpiScaledRect(1, 2, 3, 4), c.rect1x2x3x4);
}

INSTANTIATE_TEST_SUITE_P(Factors, KLiteStyleTest, ::testing::ValuesIn(kScaleCases), CaseName());

TEST(KLiteStyle, ZeroOrLessReturnsToTheDisplaysFactor)
{
    KLiteStyle::setScaleFactor(0);
    const double display = KLiteStyle::scaleFactor();
    // The display's factor comes in quarter steps and never shrinks the design.
    EXPECT_GE(display, 1.0);
    // A quarter step times four is a whole number, as 1.25 gives 5, so rounding must not change
    // it.
    EXPECT_DOUBLE_EQ(display * 4, std::round(display * 4));

    KLiteStyle::setScaleFactor(3);
    EXPECT_DOUBLE_EQ(KLiteStyle::scaleFactor(), 3);
    // Starts from a fixed 3 to show that a negative value drops it as zero does. It also leaves
    // the display's own factor in place for the tests that follow.
    KLiteStyle::setScaleFactor(-1);
    EXPECT_DOUBLE_EQ(KLiteStyle::scaleFactor(), display);
}

class CountingPage : public KLiteUiDelayInit<QWidget>
{
public:
    using KLiteUiDelayInit<QWidget>::KLiteUiDelayInit;
    int inits = 0;
    // Starts true so that the check for a hidden build fails if the hook never ran.
    bool visibleAtInit = true;

protected:
    void init() override
    {
        ++inits;
        // Still hidden while it builds, so nothing flickers half-built.
        visibleAtInit = isVisible();
    }
};

TEST(KLiteUiDelayInit, RunsInitOnceJustBeforeTheFirstShow)
{
    CountingPage page;
    EXPECT_FALSE(page.isInited());
    // An explicit hide goes through the same visibility call as a show, and must not trigger the
    // build.
    page.setVisible(false);
    EXPECT_EQ(page.inits, 0);

    page.show();
    EXPECT_EQ(page.inits, 1);
    EXPECT_TRUE(page.isInited());
    EXPECT_FALSE(page.visibleAtInit);

    // A second show must not build again, or the contents would be made twice.
    page.hide();
    page.show();
    EXPECT_EQ(page.inits, 1);
}

TEST(KLiteUiDelayInit, ShowingTheParentBuildsTheChild)
{
    QWidget parent;
    auto* page = new CountingPage(&parent);
    EXPECT_EQ(page->inits, 0);
    // The child is never shown directly, so its build has to come from the parent's show.
    parent.show();
    EXPECT_EQ(page->inits, 1);
}

// Records each time the kit asks for shapes, and lays one shape over the full width.
class RecordingSkeleton : public KLiteSkeletonLoadWidget
{
public:
    using KLiteSkeletonLoadWidget::KLiteSkeletonLoadWidget;
    QList<QSize> asked;

protected:
    void init() override
    {
        // The base goes first so that its own setup cannot overwrite the colours and interval set
        // here. Pure red and pure blue let the painting test read the band from single colour
        // channels.
        KLiteSkeletonLoadWidget::init();
        setBaseColor(QColor(255, 0, 0));
        setGradientColor(QColor(0, 0, 255));
        setRoundInterval(1000);
    }
    void updateSkeletonPath() override
    {
        // Each entry is one request together with the size at that moment, so the list shows both
        // how often and for what size shapes were asked.
        asked.append(size());
        m_skeletonPath = QPainterPath();
        // Covers y from 10 to 30, so in a widget 40 high a pixel at y 20 lies inside the shape and
        // one at y 2 outside it.
        m_skeletonPath.addRect(0, 10, width(), 20);
        start();
    }
};

QVariantAnimation* sweepOf(QWidget* skeleton)
{
    // Searches by type through all descendants and returns null if there is none; the tests rely
    // on the skeleton having a single animation.
    return skeleton->findChild<QVariantAnimation*>();
}

TEST(KLiteSkeletonLoadWidget, AsksForShapesWhenShownAndWhenResizedWhileShown)
{
    RecordingSkeleton skeleton;
    skeleton.resize(200, 40);
    EXPECT_TRUE(skeleton.asked.isEmpty());

    skeleton.show();
    ASSERT_EQ(skeleton.asked, QList<QSize>({ QSize(200, 40) }));

    skeleton.resize(300, 40);
    EXPECT_EQ(skeleton.asked, QList<QSize>({ QSize(200, 40), QSize(300, 40) }));

    // Hidden, a resize waits for the next show; a show at the same size asks nothing.
    skeleton.hide();
    skeleton.resize(400, 40);
    EXPECT_EQ(skeleton.asked.size(), 2);
    skeleton.show();
    EXPECT_EQ(skeleton.asked.last(), QSize(400, 40));
    skeleton.hide();
    // The total stays at three: one for the first show at 200, one for the visible resize to 300,
    // and one for the show after the hidden resize to 400.
    skeleton.show();
    EXPECT_EQ(skeleton.asked.size(), 3);
}

TEST(KLiteSkeletonLoadWidget, SweepRunsOnlyWhileShownAndStarted)
{
    RecordingSkeleton skeleton;
    skeleton.resize(200, 40);
    skeleton.show();
    QVariantAnimation* sweep = sweepOf(&skeleton);
    ASSERT_NE(sweep, nullptr);
    EXPECT_EQ(sweep->duration(), 1000);
    EXPECT_EQ(sweep->state(), QAbstractAnimation::Running);

    skeleton.hide();
    // Being started and being animated are separate: hiding stops the animation but keeps the
    // started state, which is how the next show knows to resume. Stopping ends both.
    EXPECT_TRUE(skeleton.isRunning());
    EXPECT_EQ(sweep->state(), QAbstractAnimation::Stopped);
    skeleton.show();
    EXPECT_EQ(sweep->state(), QAbstractAnimation::Running);

    skeleton.stop();
    EXPECT_FALSE(skeleton.isRunning());
    EXPECT_EQ(sweep->state(), QAbstractAnimation::Stopped);
}

TEST(KLiteSkeletonLoadWidget, PaintsTheShapesAndTheBandOnlyInsideThem)
{
    RecordingSkeleton skeleton;
    skeleton.resize(300, 40);
    skeleton.show();
    QVariantAnimation* sweep = sweepOf(&skeleton);
    ASSERT_NE(sweep, nullptr);
    // Half-way through a round the band's middle crosses the widget's middle.
    sweep->pause();
    // Pausing first keeps a timer tick from moving the band before the grab; 500 is half of the
    // 1000 ms round.
    sweep->setCurrentTime(500);

    const QImage running = skeleton.grab().toImage();
    const qreal ratio = running.devicePixelRatio();
    auto at = [ratio](const QImage& image, int x, int y) {
        // Points are given in widget units and the image is in device pixels: at a ratio of 2,
        // (150, 20) is read at (300, 40).
        return image.pixelColor(qRound(x * ratio), qRound(y * ratio));
    };
    const QColor centre = at(running, 150, 20);
    // The limits leave some slack because the sampled pixel may lie just beside the band's exact
    // middle; away from the band the base colour must match exactly.
    EXPECT_GT(centre.blue(), 245) << "band centre";
    EXPECT_LT(centre.red(), 10) << "band centre";
    EXPECT_EQ(at(running, 2, 20), QColor(255, 0, 0)) << "far from the band";
    EXPECT_EQ(at(running, 150, 2), skeleton.palette().color(QPalette::Window))
        << "outside the shape";

    skeleton.stop();
    const QImage stopped = skeleton.grab().toImage();
    // The same point that was blue is now the base colour, so a stopped skeleton paints its shapes
    // without the band.
    EXPECT_EQ(at(stopped, 150, 20), QColor(255, 0, 0));
}

TEST(KLiteLabel, ShowsAPictureAtItsDesignSize)
{
    ASSERT_TRUE(ensureSharedSkin());
    for (double factor : { 1.0, 2.0 }) {
        SCOPED_TRACE(factor);
        ScaleFactorScope scale(factor);
        KLiteLabel label;
        // Larger than the picture at both factors, so the expected size cannot come from the
        // label's own bounds.
        label.setFixedSize(300, 300);
        ASSERT_TRUE(
            label.setPicture(QStringLiteral(":/shared/placeholder/placeholder_errorpage_100.svg")));
        const QPixmap picture = label.pixmap(Qt::ReturnByValue);
        // Dividing by the pixel ratio gives the size as laid out: 100 by 100 at factor 1 and 200
        // by 200 at factor 2, however dense the display is.
        EXPECT_EQ(QSizeF(picture.size()) / picture.devicePixelRatioF(), QSizeF(100, 100) * factor);
        EXPECT_EQ(label.alignment(), Qt::AlignCenter);
    }
}

// Global because a message handler is a plain function pointer and cannot carry state of its own.
QStringList g_messages;
void collectMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_messages.append(text);
}

TEST(KLiteLabel, MissingPictureLeavesTheLabelEmptyWithoutAWord)
{
    KLiteLabel label;
    g_messages.clear();
    // The handler is swapped only around the one call and put back before the checks, so no other
    // message is collected or lost.
    const QtMessageHandler previous = qInstallMessageHandler(collectMessage);
    const bool shown = label.setPicture(QStringLiteral(":/icons_svg/no_such_picture.svg"));
    qInstallMessageHandler(previous);
    EXPECT_FALSE(shown);
    EXPECT_TRUE(label.pixmap(Qt::ReturnByValue).isNull());
    EXPECT_TRUE(g_messages.isEmpty()) << g_messages.join(QLatin1Char('\n')).toStdString();
}

class KLiteShadowBorderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An X11 display without a compositing manager shows no shadow at all.
        if (!KLiteShadowBorder::translucencyAvailable())
            GTEST_SKIP() << "no translucent windows on this display";
        target = makeTarget();
    }

    static std::unique_ptr<QWidget> makeTarget()
    {
        // Without a frame the window's outer and inner geometry agree, which lets the tests
        // compute the shadow's place from plain numbers.
        auto window = std::make_unique<QWidget>(nullptr, Qt::Dialog | Qt::FramelessWindowHint);
        window->setGeometry(200, 150, 300, 200);
        return window;
    }

    static bool settle(const std::function<bool()>& condition)
    {
        // Runs the event loop until the condition holds, for at most 2 seconds, and returns
        // whether it did.
        return QTest::qWaitFor(condition, 2000);
    }

    std::unique_ptr<QWidget> target;
};

TEST_F(KLiteShadowBorderTest, SurroundsTheTargetAndFollowsIt)
{
    for (double factor : { 1.0, 2.0 }) {
        SCOPED_TRACE(factor);
        ScaleFactorScope scale(factor);
        // The previous round leaves its target moved and fixed at 320 by 240, so each factor
        // starts with a new one.
        target = makeTarget();
        auto* shadow = new KLiteShadowBorder(target.get(), target.get(), false, 10);
        // At factor 2 the margin is 20, so the target at (200, 150) sized 300 by 200 gets a shadow
        // at (180, 130) sized 340 by 240.
        const int m = static_cast<int>(10 * factor);
        EXPECT_EQ(shadow->margin(), m);
        EXPECT_FALSE(shadow->isVisible());

        target->show();
        ASSERT_TRUE(settle([&] { return shadow->isVisible(); }));
        EXPECT_EQ(shadow->geometry(), QRect(200 - m, 150 - m, 300 + 2 * m, 200 + 2 * m));

        target->move(400, 300);
        EXPECT_TRUE(
            settle([&] { return shadow->geometry().topLeft() == QPoint(400 - m, 300 - m); }));
        target->setFixedSize(320, 240);
        EXPECT_TRUE(
            settle([&] { return shadow->geometry().size() == QSize(320 + 2 * m, 240 + 2 * m); }));

        // Its shape is only the ring around the target: the target is never covered.
        EXPECT_FALSE(shadow->mask().contains(QPoint(m + 160, m + 120)));
        EXPECT_TRUE(shadow->mask().contains(QPoint(m / 2, m + 120)));
        EXPECT_TRUE(shadow->testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_TRUE(shadow->windowFlags().testFlag(Qt::WindowTransparentForInput));

        // Checked without waiting: the shadow has to hide and show within the target's own call.
        target->hide();
        EXPECT_FALSE(shadow->isVisible());
        target->show();
        EXPECT_TRUE(shadow->isVisible());
    }
}

TEST_F(KLiteShadowBorderTest, SitsAtTheTargetsWindowLevel)
{
    target->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    target->setGeometry(200, 150, 300, 200);
    auto* shadow = new KLiteShadowBorder(target.get(), target.get(), false, 10);
    target->show();
    ASSERT_TRUE(settle([&] { return shadow->isVisible(); }));
    // With another window type, or without the stay-on-top flag, the shadow could fall behind
    // windows that its target floats above.
    EXPECT_EQ(shadow->windowType(), Qt::ToolTip);
    EXPECT_TRUE(shadow->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(KLiteShadowBorderTest, FadesOutwardsAndLeavesHiddenEdgesClear)
{
    ScaleFactorScope scale(1);
    auto* shadow = new KLiteShadowBorder(
        target.get(), target.get(), false, 10, KLiteShadowBorder::NoTopShadow);
    shadow->setRadius(4);
    target->show();
    ASSERT_TRUE(settle([&] { return shadow->isVisible(); }));
    const QImage image = shadow->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    auto alpha = [&](int x, int y) {
        return image.pixelColor(qRound(x * ratio), qRound(y * ratio)).alpha();
    };

    // Half-way down the target: 10 of margin plus half of 200. At this height x 9 touches the
    // target and x 0 is the outer edge. The pixels compared at y 213 and x 6 are each the fourth
    // one out from the target, so a difference in alpha comes from the side and not the distance.
    const int middleY = 10 + 100;
    EXPECT_GT(alpha(9, middleY), alpha(5, middleY));
    EXPECT_GT(alpha(5, middleY), alpha(0, middleY));
    EXPECT_GT(alpha(9, middleY), 0);
    // Deeper below the window than beside it; nothing above it.
    EXPECT_GT(alpha(160, 10 + 200 + 3), alpha(10 - 4, middleY));
    EXPECT_EQ(alpha(160, 5), 0);
}

TEST_F(KLiteShadowBorderTest, OwnerlessShadowGoesWithItsTarget)
{
    // No owner is passed, so nothing but the shadow's tie to its target can delete it.
    QPointer<KLiteShadowBorder> shadow = new KLiteShadowBorder(target.get(), nullptr, true, 10);
    target->show();
    ASSERT_TRUE(settle([&] { return shadow && shadow->isVisible(); }));
    target.reset();
    // The shadow may only queue its own deletion when the target goes, and no event loop is
    // running here to carry that out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shadow.isNull());
}

} // namespace
