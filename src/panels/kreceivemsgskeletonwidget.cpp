/*
 * Shows the bubble's header over placeholder shapes while its page loads. init sets the
 * animation's timing and colours and lays out the real header with its close button, and
 * updateSkeletonPath fills the base's path with the card's shapes. Dragging goes through
 * PlaceholderParts, closing through the owner.
 */
#include "panels/kreceivemsgskeletonwidget.h"

#include "panels/placeholderparts.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// One transfer card in the bubble's 420 x 226 design area, below the header: its title, its
// text and its two buttons.
QVector<QRect> bubbleShapes()
{
    // Each is x, y, width, height. The text and the right button both end at 396 (24 + 372 and 316
    // + 80), which leaves the left margin's 24 on the right of the 420 too.
    return { { 24, 58, 220, 28 }, { 24, 98, 372, 56 }, { 224, 174, 80, 32 }, { 316, 174, 80, 32 } };
}

} // namespace

KReceiveMsgSkeletonWidget::KReceiveMsgSkeletonWidget(QWidget* parent)
    : KLiteSkeletonLoadWidget(parent)
    , owner(parent)
{ }

KReceiveMsgSkeletonWidget::~KReceiveMsgSkeletonWidget() = default;

void KReceiveMsgSkeletonWidget::mousePressEvent(QMouseEvent* event)
{
    PlaceholderParts::beginDrag(event, dragging, pressPos);
}

void KReceiveMsgSkeletonWidget::mouseReleaseEvent(QMouseEvent* event)
{
    PlaceholderParts::endDrag(event, dragging);
}

void KReceiveMsgSkeletonWidget::mouseMoveEvent(QMouseEvent* event)
{
    PlaceholderParts::dragPanel(this, event, dragging, pressPos);
}

void KReceiveMsgSkeletonWidget::init()
{
    KLiteSkeletonLoadWidget::init();
    setRoundInterval(800);
    setBaseColor(QColor(198, 206, 214, 51));
    setGradientColor(QColor(204, 204, 204, 85));

    QPushButton* close = PlaceholderParts::createCloseButton(this);
    connect(close, &QPushButton::clicked, this, &KReceiveMsgSkeletonWidget::onCloseWindow);
    QHBoxLayout* header
        = PlaceholderParts::createReceiveMsgHeader(this, tr("device transfer"), close);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addLayout(header);
    page->addStretch();
}

void KReceiveMsgSkeletonWidget::updateSkeletonPath()
{
    stop();
    // addPath appends, so without a fresh path every update would keep the earlier shapes as well.
    // The animation is stopped while the path is replaced.
    m_skeletonPath = QPainterPath();
    m_skeletonPath.addPath(PlaceholderParts::skeletonShapes(bubbleShapes()));
    start();
}

void KReceiveMsgSkeletonWidget::onCloseWindow()
{
    if (owner)
        owner->close();
}
