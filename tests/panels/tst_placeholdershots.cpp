/*
 * Checks that the pictures come from the shared skin file and that pages really paint them. The
 * first tests work on the skin alone; the others put a page into a panel, grab it into an image,
 * save that as a PNG and look for pixels that are not white. The last test lays shadow and panel
 * over a desktop colour by hand. Registered resources are shared by the whole process, so a test
 * that takes the skin away has to bring it back.
 */
#include "placeholdertesting.h"
#include "support/casename.h"
#include "zavlite/ui/kliteshadowborder.h"
#include "zavlite/ui/kliteskeletonloadwidget.h"
#include "zavlite/ui/klitestyle.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResource>
#include <QSvgRenderer>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace PlaceholderTesting;

// The order matters: the test of the close button's states takes the first three entries by index.
const char* const kSharedPictures[] = {
    ":/icons_svg/close_normal.svg",
    ":/icons_svg/close_hover.svg",
    ":/icons_svg/close_press.svg",
    ":/shared/placeholder/placeholder_errorpage_100.svg",
    ":/icons_svg/receiveMsgPane_Logo.svg",
};

TEST(SharedSkin, PicturesComeFromTheSkinFile)
{
    QResource::unregisterResource(sharedSkinFile());
    // With the skin unregistered none of the paths may exist; a picture found here would come from
    // some other resource.
    for (const char* path : kSharedPictures)
        EXPECT_FALSE(QFile::exists(QLatin1String(path))) << path;

    ASSERT_TRUE(QResource::registerResource(sharedSkinFile()));
    for (const char* path : kSharedPictures) {
        SCOPED_TRACE(path);
        QSvgRenderer picture { QLatin1String(path) };
        EXPECT_TRUE(picture.isValid());
    }
    QResource::unregisterResource(sharedSkinFile());
    // Puts the skin back, since the tests that follow in this process need the pictures.
    ASSERT_TRUE(ensureSharedSkin());
}

TEST(SharedSkin, CloseButtonStatesLookDifferent)
{
    ASSERT_TRUE(ensureSharedSkin());
    QList<QImage> states;
    for (int i = 0; i < 3; ++i) {
        QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised memory. Without the fill, two images could differ in
        // pixels that the pictures leave transparent.
        image.fill(Qt::white);
        QPainter painter(&image);
        QSvgRenderer(QLatin1String(kSharedPictures[i])).render(&painter);
        painter.end();
        // Compares each state with those before it, so all three pairs are covered: 1 with 0, then
        // 2 with 0 and 1.
        for (const QImage& earlier : states)
            EXPECT_NE(image, earlier) << kSharedPictures[i];
        states.append(image);
    }
}

struct ShotCase
{
    const char* name;
    PageKind kind;
    double factor;
    // Children whose area must show more than the white panel below them.
    std::vector<const char*> drawnChildren;

    friend std::ostream& operator<<(std::ostream& os, const ShotCase& c) { return os << c.name; }
};

// The lower-cased case name becomes the name of the saved picture, so two names must not differ in
// case alone or one picture would overwrite the other.
const ShotCase kShotCases[] = {
    { "SearchSkeletonScale1", kPageKinds[0], 1.0, { "closeButton", "separator" } },
    { "SearchSkeletonScale2", kPageKinds[0], 2.0, { "closeButton", "separator" } },
    { "SearchLoadErrorScale1", kPageKinds[1], 1.0,
        { "closeButton", "errorPicture", "errorText", "refreshButton" } },
    { "SearchLoadErrorScale2", kPageKinds[1], 2.0,
        { "closeButton", "errorPicture", "errorText", "refreshButton" } },
    { "ReceiveSkeletonScale1", kPageKinds[2], 1.0, { "closeButton", "logo", "title" } },
    { "ReceiveSkeletonScale2", kPageKinds[2], 2.0, { "closeButton", "logo", "title" } },
    { "ReceiveLoadErrorScale1", kPageKinds[3], 1.0,
        { "closeButton", "logo", "title", "errorPicture", "errorText" } },
    { "ReceiveLoadErrorScale2", kPageKinds[3], 2.0,
        { "closeButton", "logo", "title", "errorPicture", "errorText" } },
};

QString artifactFile(const QString& baseName)
{
    const QDir dir(QStringLiteral(CAT_ARTIFACT_DIR));
    // Creates the directory, with its parents, when it does not exist yet; saving an image does
    // not do that.
    dir.mkpath(QStringLiteral("."));
    return dir.filePath(baseName + QStringLiteral(".png"));
}

// The area is in logical units and is turned into device pixels first: x 10 and width 16 at ratio
// 2 cover columns 20 to 51. One pixel that is not white is enough, and an empty area gives false.
// The area has to lie inside the shot.
bool showsSomething(const QImage& shot, const QRect& area)
{
    const qreal ratio = shot.devicePixelRatio();
    const QRect pixels(QPoint(qRound(area.x() * ratio), qRound(area.y() * ratio)),
        QSize(qRound(area.width() * ratio), qRound(area.height() * ratio)));
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            if (shot.pixelColor(x, y) != QColor(Qt::white))
                return true;
    return false;
}

class PlaceholderShotTest : public ::testing::TestWithParam<ShotCase>
{
protected:
    void SetUp() override { ASSERT_TRUE(ensureSharedSkin()); }
};

// Saves the page as the user sees it inside its panel, for a person to look at, and checks
// that the pictures and texts really reached the screen.
TEST_P(PlaceholderShotTest, DrawsEveryPart)
{
    const ShotCase& c = GetParam();
    ScaleFactorScope scale(c.factor);
    const ShownPage shown = showPage(c.kind);
    std::unique_ptr<TestPanel> panel(shown.panel);
    if (auto* skeleton = qobject_cast<KLiteSkeletonLoadWidget*>(shown.page)) {
        // Caught mid-round, so that the picture shows the sweeping band too.
        QVariantAnimation* sweep = skeleton->findChild<QVariantAnimation*>();
        ASSERT_NE(sweep, nullptr);
        // Paused before the time is set, so the band stays where it is put until the grab. With a
        // round of 1000 the time would be 400.
        sweep->pause();
        sweep->setCurrentTime(skeleton->roundInterval() * 2 / 5);
    }

    const QImage shot = panel->grab().toImage();
    EXPECT_EQ(QSizeF(shot.size()) / shot.devicePixelRatio(), QSizeF(c.kind.designSize) * c.factor);
    const QString file = artifactFile(QString::fromLatin1(c.name).toLower());
    EXPECT_TRUE(shot.save(file)) << file.toStdString();

    for (const char* name : c.drawnChildren) {
        SCOPED_TRACE(name);
        const QList<QWidget*> children = shown.page->findChildren<QWidget*>(QLatin1String(name));
        ASSERT_FALSE(children.isEmpty());
        for (const QWidget* child : children) {
            // The shot shows the whole panel, so the child's corner is converted to panel
            // coordinates, however deeply the child is nested.
            const QRect area(child->mapTo(panel.get(), QPoint(0, 0)), child->size());
            EXPECT_TRUE(showsSomething(shot, area));
        }
    }
    if (auto* skeleton = qobject_cast<KLiteSkeletonLoadWidget*>(shown.page)) {
        // Each subpath gives one polygon and so one check per skeleton shape. The bounds shrink by
        // 2 on every side, so that the inside of the shape has to be painted and not just its
        // edge.
        for (const QPolygonF& shape : skeleton->skeletonPath().toSubpathPolygons())
            EXPECT_TRUE(showsSomething(shot, shape.boundingRect().toRect().adjusted(2, 2, -2, -2)));
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, PlaceholderShotTest, ::testing::ValuesIn(kShotCases), CaseName());

// The panel in its shadow frame over a light desktop, as the window manager composes them.
TEST(ShadowFrameShot, DarkensTheDesktopRightAroundThePanelOnly)
{
    if (!KLiteShadowBorder::translucencyAvailable())
        GTEST_SKIP() << "no translucent windows on this display";
    ASSERT_TRUE(ensureSharedSkin());
    for (double factor : { 1.0, 2.0 }) {
        SCOPED_TRACE(factor);
        ScaleFactorScope scale(factor);
        const QColor desktop(0xE9, 0xEC, 0xF0);
        const ShownPage shown = showPage(kPageKinds[1], QPoint(100, 100));
        std::unique_ptr<TestPanel> panel(shown.panel);
        auto* shadow = new KLiteShadowBorder(panel.get(), panel.get(), false, 10);
        shadow->setRadius(static_cast<int>(KLiteStyle::dpiScaled(4.0)));
        // The shadow need not be visible right after its construction, so the event loop runs
        // until it is.
        ASSERT_TRUE(QTest::qWaitFor([&] { return shadow->isVisible(); }, 2000));

        const int m = shadow->margin();
        QImage composed(shadow->size(), QImage::Format_ARGB32_Premultiplied);
        // The desktop colour goes in first, the shadow blends over it, and the panel comes last,
        // set in by the shadow's margin. Another order would cover the pixels checked below.
        composed.fill(desktop);
        QPainter painter(&composed);
        painter.drawPixmap(0, 0, shadow->grab());
        painter.drawPixmap(m, m, panel->grab());
        painter.end();
        EXPECT_TRUE(composed.save(artifactFile(
            QStringLiteral("searchloaderror_shadow_scale%1").arg(static_cast<int>(factor)))));

        const int middleY = composed.height() / 2;
        // Half way down, the column just left of the panel has to be darker than the desktop. The
        // outermost corner must still have the exact desktop colour, so the shadow fades out
        // within its margin, and 5 pixels into the panel it is plain white.
        EXPECT_LT(composed.pixelColor(m - 1, middleY).lightness(), desktop.lightness());
        EXPECT_EQ(composed.pixelColor(0, 0), desktop);
        EXPECT_EQ(composed.pixelColor(m + 5, middleY), QColor(Qt::white));
    }
}

} // namespace
