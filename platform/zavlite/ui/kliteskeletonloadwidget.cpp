/*
 * Fills placeholder shapes with a base colour and, while running, paints a gradient band over them
 * whose position follows a looping animation from 0 to 1. The animation exists only after init(),
 * which the base class runs just before the first show, so a start() or setRoundInterval() before
 * that is stored and takes effect then. Starting, stopping, showing and hiding all end in
 * syncSweep, which compares what is wanted with the animation's state.
 */
#include "zavlite/ui/kliteskeletonloadwidget.h"

#include "zavlite/ui/klitestyle.h"

#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>
#include <QVariantAnimation>

#include <algorithm>

KLiteSkeletonLoadWidget::KLiteSkeletonLoadWidget(QWidget* parent)
    : KLiteUiDelayInit<QWidget>(parent)
{ }

KLiteSkeletonLoadWidget::~KLiteSkeletonLoadWidget() = default;

void KLiteSkeletonLoadWidget::setRoundInterval(int ms)
{
    // A round needs some duration to advance through, so 0 and -5 both become 1.
    m_roundInterval = std::max(1, ms);
    if (m_sweep)
        m_sweep->setDuration(m_roundInterval);
}

void KLiteSkeletonLoadWidget::setBaseColor(const QColor& color)
{
    m_baseColor = color;
    update();
}

void KLiteSkeletonLoadWidget::setGradientColor(const QColor& color)
{
    m_gradientColor = color;
    update();
}

void KLiteSkeletonLoadWidget::start()
{
    m_running = true;
    syncSweep();
}

void KLiteSkeletonLoadWidget::stop()
{
    m_running = false;
    syncSweep();
    // A stopped animation reports no more values, so this repaint is what clears the last band.
    update();
}

void KLiteSkeletonLoadWidget::init()
{
    if (m_sweep)
        return;
    m_sweep = new QVariantAnimation(this);
    m_sweep->setStartValue(0.0);
    m_sweep->setEndValue(1.0);
    m_sweep->setDuration(m_roundInterval);
    m_sweep->setLoopCount(-1);
    connect(m_sweep.data(), &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void KLiteSkeletonLoadWidget::updateSkeletonPath() { }

void KLiteSkeletonLoadWidget::paintEvent(QPaintEvent*)
{
    if (m_skeletonPath.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(m_skeletonPath, m_baseColor);
    if (!m_running || !m_sweep)
        return;

    // The band starts fully left of the widget and leaves it fully on the right.
    const qreal band = bandWidth();
    const qreal progress = m_sweep->currentValue().toReal();
    // With a width of 300 and a band of 100 the centre runs from -50 to 350: the gradient covers
    // -100 to 0 at progress 0 and 300 to 400 at progress 1.
    const qreal centre = -band / 2 + progress * (width() + band);
    QLinearGradient gradient(centre - band / 2, 0, centre + band / 2, 0);
    // Keeps the band's own colour at alpha 0, so its edges fade out without passing through
    // another tint.
    QColor clear = m_gradientColor;
    clear.setAlpha(0);
    gradient.setColorAt(0.0, clear);
    gradient.setColorAt(0.5, m_gradientColor);
    gradient.setColorAt(1.0, clear);
    painter.fillPath(m_skeletonPath, gradient);
}

void KLiteSkeletonLoadWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A hidden widget gets its shapes when it is shown; see showEvent.
    if (isVisible())
        refreshSkeletonPath();
}

void KLiteSkeletonLoadWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_pathBuilt || m_pathSize != size())
        refreshSkeletonPath();
    syncSweep();
}

void KLiteSkeletonLoadWidget::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    syncSweep();
}

void KLiteSkeletonLoadWidget::refreshSkeletonPath()
{
    m_pathBuilt = true;
    // Lets showEvent rebuild the shapes only when the size changed while the widget was hidden.
    m_pathSize = size();
    updateSkeletonPath();
    update();
}

void KLiteSkeletonLoadWidget::syncSweep()
{
    if (!m_sweep)
        return;
    // Nobody sees a hidden sweep, so it costs nothing while hidden.
    const bool wanted = m_running && isVisible();
    if (wanted && m_sweep->state() != QAbstractAnimation::Running)
        m_sweep->start();
    else if (!wanted && m_sweep->state() != QAbstractAnimation::Stopped)
        m_sweep->stop();
}

// A third of the width, with a scaled minimum: at factor 1 a width of 300 gives 100, and 150 gives
// 80 instead of 50.
qreal KLiteSkeletonLoadWidget::bandWidth() const
{
    return std::max<qreal>(width() / 3.0, KLiteStyle::dpiScaled(80));
}
