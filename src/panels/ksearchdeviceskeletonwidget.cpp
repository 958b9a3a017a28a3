/*
 * Draws the search panel's loading page: grey shapes where the device list will appear, with real
 * separators and a working close button among them. searchPanelShapes() gives the shapes in design
 * pixels, updateSkeletonPath() turns them into the path the base class animates, and init() lays
 * out the widgets. The shapes and the layout describe the same 540 x 550 page separately, so a
 * change to one needs a matching change to the other.
 */
#include "panels/ksearchdeviceskeletonwidget.h"

#include "panels/placeholderparts.h"
#include "zavlite/ui/klitestyle.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QWidget* createSeparator(QWidget* page)
{
    auto* separator = new QWidget(page);
    separator->setObjectName(QStringLiteral("separator"));
    separator->setFixedHeight(static_cast<int>(KLiteStyle::dpiScaled(1)));
    // 492 is the 540 design width less a margin of 24 on each side.
    separator->setFixedWidth(static_cast<int>(KLiteStyle::dpiScaled(492)));
    separator->setStyleSheet(PlaceholderParts::separatorStyle());
    separator->setAutoFillBackground(true);
    return separator;
}

// The page's content in its 540 x 550 design area: title bar, switch line, this computer's
// row, three device rows 56 pixels apart and the two buttons at the foot.
QVector<QRect> searchPanelShapes()
{
    QVector<QRect> shapes { { 24, 20, 220, 28 }, { 181, 82, 20, 20 }, { 209, 84, 154, 16 },
        { 40, 141, 32, 32 }, { 84, 141, 72, 16 }, { 84, 161, 200, 12 } };
    // Each y is the top of a row's 16-pixel bars. The 32-pixel square starts 8 higher so that
    // their centres meet: for 213 it spans 205 to 237 and the bar 213 to 229, both centred on 221.
    for (int y : { 213, 269, 325 }) {
        shapes.append(QRect(40, y - 8, 32, 32));
        shapes.append(QRect(84, y, 200, 16));
        shapes.append(QRect(444, y, 56, 16));
    }
    shapes.append(QRect(24, 506, 120, 16));
    shapes.append(QRect(396, 506, 120, 16));
    return shapes;
}

int scaled(double designPixels)
{
    return static_cast<int>(KLiteStyle::dpiScaled(designPixels));
}

} // namespace

KSearchDeviceSkeletonWidget::KSearchDeviceSkeletonWidget(QWidget* parent)
    : KLiteSkeletonLoadWidget(parent)
    , owner(parent)
{ }

KSearchDeviceSkeletonWidget::~KSearchDeviceSkeletonWidget() = default;

void KSearchDeviceSkeletonWidget::mousePressEvent(QMouseEvent* event)
{
    PlaceholderParts::beginDrag(event, dragging, pressPos);
}

void KSearchDeviceSkeletonWidget::mouseReleaseEvent(QMouseEvent* event)
{
    PlaceholderParts::endDrag(event, dragging);
}

void KSearchDeviceSkeletonWidget::mouseMoveEvent(QMouseEvent* event)
{
    PlaceholderParts::dragPanel(this, event, dragging, pressPos);
}

void KSearchDeviceSkeletonWidget::init()
{
    KLiteSkeletonLoadWidget::init();
    setRoundInterval(800);
    // The fourth number is the alpha: 51 of 255 is 20 percent and 85 is a third, so both colours
    // are translucent.
    setBaseColor(QColor(198, 206, 214, 51));
    setGradientColor(QColor(204, 204, 204, 85));

    QWidget* firstSeparator = createSeparator(this);
    QWidget* secondSeparator = createSeparator(this);
    QPushButton* close = PlaceholderParts::createCloseButton(this);
    connect(close, &QPushButton::clicked, this, &KSearchDeviceSkeletonWidget::onCloseWindow);

    QHBoxLayout* header = PlaceholderParts::createHeaderLayout();
    header->addStretch();
    header->addWidget(close);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addLayout(header);
    // The gaps and the two lines take 50 + 1 + 356 + 1 + 72 = 480 of the 550 design pixels, which
    // leaves 70 for the header.
    page->addSpacing(scaled(50));
    page->addWidget(firstSeparator, 0, Qt::AlignHCenter);
    page->addSpacing(scaled(356));
    page->addWidget(secondSeparator, 0, Qt::AlignHCenter);
    page->addSpacing(scaled(72));
}

void KSearchDeviceSkeletonWidget::updateSkeletonPath()
{
    stop();
    // addPath() appends, so without a fresh path each update would pile the shapes onto the old
    // ones.
    m_skeletonPath = QPainterPath();
    m_skeletonPath.addPath(PlaceholderParts::skeletonShapes(searchPanelShapes()));
    start();
}

void KSearchDeviceSkeletonWidget::onCloseWindow()
{
    if (owner)
        owner->close();
}
