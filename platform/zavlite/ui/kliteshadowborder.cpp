/*
 * Draws a soft shadow in a separate window laid around a target widget. The constructor installs
 * an event filter on the target and on the window that contains it, and eventFilter turns their
 * events into a new geometry, a change of visibility or a repaint. shadowImage computes the
 * picture pixel by pixel and caches it, so most of the cost falls on size, depth, radius or screen
 * changes, while paintEvent just copies the result.
 */
#include "zavlite/ui/kliteshadowborder.h"

#include "zavlite/ui/klitestyle.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#if defined(ZAVLITE_UI_HAVE_XCB)
#include <xcb/xcb.h>
#endif

namespace {

// Clicks pass through, the focus stays where it is, and the window system adds no shadow to the
// shadow.
constexpr Qt::WindowFlags kCompanionFlags = Qt::FramelessWindowHint | Qt::WindowTransparentForInput
    | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint;

// Darkness at the target's edge for a steady, an active and an inactive target.
constexpr qreal kSteadyDepth = 0.16;
constexpr qreal kActiveDepth = 0.22;
constexpr qreal kInactiveDepth = 0.10;
// The light comes from slightly above: the shape is shifted down by this part of the width.
constexpr qreal kDropRatio = 0.2;

#if defined(ZAVLITE_UI_HAVE_XCB)
// An X11 display composes translucent windows only while a compositing manager owns the
// _NET_WM_CM_S<screen> selection.
bool xcbCompositing()
{
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    bool owned = false;
    if (!xcb_connection_has_error(connection)) {
        // For screen 0 the name is "_NET_WM_CM_S0".
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
        // The argument 1 asks for the atom only if it already exists. If no client has ever
        // created the name, no compositing manager can own the selection.
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(connection,
            xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.constData()),
            nullptr);
        if (atom && atom->atom != XCB_ATOM_NONE) {
            xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
                connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
            owned = owner && owner->owner != XCB_WINDOW_NONE;
            free(owner);
        }
        free(atom);
    }
    // xcb_connect returns a connection object even when connecting failed, so it is released on
    // both paths.
    xcb_disconnect(connection);
    return owned;
}
#endif

// Signed distance from p to a rectangle with rounded corners: negative inside.
qreal roundedRectDistance(const QPointF& p, const QRectF& rect, qreal radius)
{
    const QPointF centre = rect.center();
    // qx and qy measure how far p lies beyond the inner rectangle, which is the full one shrunk by
    // radius on each side. For a 100x60 rectangle centred at (50, 30) with radius 10, the point
    // (110, 30) gives qx = 60 - 40 = 20 and qy = 0 - 20 = -20, so the distance is 20 + 0 - 10 =
    // 10.
    const qreal qx = std::abs(p.x() - centre.x()) - (rect.width() / 2 - radius);
    const qreal qy = std::abs(p.y() - centre.y()) - (rect.height() / 2 - radius);
    const qreal outside = std::hypot(std::max<qreal>(qx, 0), std::max<qreal>(qy, 0));
    return outside + std::min<qreal>(std::max(qx, qy), 0) - radius;
}

} // namespace

KLiteShadowBorder::KLiteShadowBorder(
    QWidget* target, QWidget* parent, bool emphasizeActive, int shadowWidth, Options options)
    : QWidget(parent, Qt::Tool | kCompanionFlags)
    , m_target(target)
    , m_targetWindow(target ? target->window() : nullptr)
    , m_emphasizeActive(emphasizeActive)
    , m_shadowWidth(std::max(0, shadowWidth))
    , m_options(options)
{
    // The attributes are set before the first show, so that the native window is created with an
    // alpha channel.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (!m_target)
        return;
    m_target->installEventFilter(this);
    // A child target gets no Move event when its window moves, since its position in the parent
    // stays the same. The window is therefore watched too.
    if (m_targetWindow && m_targetWindow != m_target)
        m_targetWindow->installEventFilter(this);
    // Not owned by its target, the shadow would outlive it with nothing to follow.
    if (!parent)
        connect(m_target.data(), &QObject::destroyed, this, &QObject::deleteLater);
    // The target may already be active, in which case no activation event would come to tell so.
    m_targetActive = m_targetWindow && m_targetWindow->isActiveWindow();
    followTarget();
    updateVisibility();
}

KLiteShadowBorder::~KLiteShadowBorder() = default;

void KLiteShadowBorder::setRadius(int radius)
{
    m_radius = std::max(0, radius);
    update();
}

int KLiteShadowBorder::margin() const
{
    return qRound(KLiteStyle::dpiScaled(m_shadowWidth));
}

bool KLiteShadowBorder::translucencyAvailable()
{
#if defined(ZAVLITE_UI_HAVE_XCB)
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return xcbCompositing();
#endif
    return true;
}

bool KLiteShadowBorder::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        followTarget();
        break;
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
        followTarget();
        updateVisibility();
        break;
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
        // Qt also sends activation events to the child widgets of a window; only the window's own
        // event counts here.
        if (watched == m_targetWindow) {
            m_targetActive = event->type() == QEvent::WindowActivate;
            update();
        }
        break;
    default:
        break;
    }
    // The events are only observed; the target still receives them.
    return QWidget::eventFilter(watched, event);
}

void KLiteShadowBorder::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Source mode replaces the pixels together with their alpha instead of blending the shadow
    // over what was there.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), shadowImage());
}

void KLiteShadowBorder::followTarget()
{
    if (!m_target)
        return;
    const int m = margin();
    // With a margin of 12, a 300x200 target at (100, 100) gives a 324x224 shadow window at (88,
    // 88). The mask then cuts out the 300x200 area at (12, 12).
    const QRect around = targetGlobalRect().adjusted(-m, -m, m, m);
    if (geometry() != around)
        setGeometry(around);
    // The target's own area is not part of the shadow, so the shadow never covers it.
    const QRegion ring
        = QRegion(rect()) - QRegion(QRect(m, m, around.width() - 2 * m, around.height() - 2 * m));
    if (mask() != ring)
        setMask(ring);
}

void KLiteShadowBorder::updateVisibility()
{
    // The translucency test stands last because on X11 it opens a connection to the display; the
    // cheaper tests before it often settle the answer.
    const bool wanted = m_target && m_target->isVisible() && m_targetWindow
        && !m_targetWindow->isMinimized() && margin() > 0 && translucencyAvailable();
    if (wanted == isVisible())
        return;
    if (wanted) {
        // setWindowFlags hides a widget and can recreate its native window, so this has to come
        // before the geometry is set and the shadow is shown.
        syncWindowKind();
        followTarget();
    }
    setVisible(wanted);
}

void KLiteShadowBorder::syncWindowKind()
{
    const Qt::WindowFlags targetFlags = m_targetWindow->windowFlags();
    Qt::WindowFlags flags = kCompanionFlags;
    // Only the tool-tip type is copied from the target; any other window type gets a tool window.
    flags |= (targetFlags & Qt::WindowType_Mask) == Qt::ToolTip ? Qt::ToolTip : Qt::Tool;
    if (targetFlags & Qt::WindowStaysOnTopHint)
        flags |= Qt::WindowStaysOnTopHint;
    if (windowFlags() != flags)
        setWindowFlags(flags);
}

QRect KLiteShadowBorder::targetGlobalRect() const
{
    // A top-level target is measured with its frame, if it has one. A child knows only its
    // position in its parent, so that is mapped to the screen.
    if (m_target->isWindow())
        return m_target->frameGeometry();
    return QRect(m_target->mapToGlobal(QPoint(0, 0)), m_target->size());
}

qreal KLiteShadowBorder::depth() const
{
    if (!m_emphasizeActive)
        return kSteadyDepth;
    return m_targetActive ? kActiveDepth : kInactiveDepth;
}

const QImage& KLiteShadowBorder::shadowImage()
{
    const qreal ratio = devicePixelRatioF();
    // The key holds the changeable inputs of the picture. m_options is left out because nothing
    // changes it after construction; if it gains a setter, it must join the key.
    const QString key = QStringLiteral("%1x%2@%3 m%4 r%5 d%6")
                            .arg(width())
                            .arg(height())
                            .arg(ratio)
                            .arg(margin())
                            .arg(m_radius)
                            .arg(depth());
    if (key == m_imageKey)
        return m_image;
    m_imageKey = key;

    const int m = margin();
    // hole is the target's area in this window's coordinates. shape is the same area moved down,
    // by 2.4 for a margin of 12, and the fading is measured from it.
    const QRectF hole(m, m, width() - 2 * m, height() - 2 * m);
    const QRectF shape = hole.translated(0, m * kDropRatio);
    // A radius above half the shorter side would give the distance formula an inner rectangle of
    // negative size.
    const qreal radius = std::min<qreal>(m_radius, std::min(hole.width(), hole.height()) / 2);
    const qreal peak = depth();

    m_image = QImage((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    m_image.setDevicePixelRatio(ratio);
    for (int y = 0; y < m_image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(m_image.scanLine(y));
        for (int x = 0; x < m_image.width(); ++x) {
            // Takes the centre of the pixel and converts it to logical coordinates, in which hole
            // and shape are given.
            const QPointF p((x + 0.5) / ratio, (y + 0.5) / ratio);
            qreal alpha = 0;
            // A switched-off edge loses its whole strip, including the two corners at its ends.
            const bool hidden = (m_options.testFlag(NoLeftShadow) && p.x() < hole.left())
                || (m_options.testFlag(NoTopShadow) && p.y() < hole.top())
                || (m_options.testFlag(NoRightShadow) && p.x() > hole.right())
                || (m_options.testFlag(NoBottomShadow) && p.y() > hole.bottom());
            // The test for m also protects the division by m below.
            if (!hidden && !hole.contains(p) && m > 0) {
                // t runs from 0 at the shape to 1 at a full margin away, and the square makes the
                // fade gentle at its outer end. With margin 12 and peak 0.16, midway along the top
                // edge t is 2.4 / 12 = 0.2 and alpha 0.16 * 0.64 = 0.10. Along the bottom edge the
                // distance is negative, t is clamped to 0 and alpha is the full 0.16.
                const qreal t = std::clamp(roundedRectDistance(p, shape, radius) / m, 0.0, 1.0);
                alpha = peak * (1 - t) * (1 - t);
            }
            // The image format stores colours already multiplied by alpha, hence the conversion.
            line[x] = qPremultiply(qRgba(0, 0, 0, qRound(alpha * 255)));
        }
    }
    return m_image;
}
