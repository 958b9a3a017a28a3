#pragma once

#include "zavlite/ui/zavliteui_export.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

// A soft drop shadow around a frameless window.
//
// The shadow is a window of its own: a translucent, frameless, input-transparent companion
// that follows the target window, shadowWidth design pixels larger on every side, and whose
// middle (where the target sits) is cut out of its shape. The target keeps its whole area and
// its own painting; nothing of it is covered, and clicks on the shadow reach what lies below.
// It follows the target's moves and resizes, shows and hides with it (also when the target is
// minimised), and sits at the target's window level (a stays-on-top or tool-tip target gets a
// shadow of the same kind).
//
// The shadow is dark at the target's edge and fades out over its width, a little deeper below
// the window than above it, with corners rounded by radius(). Where translucent windows
// cannot be shown (an X11 display without a compositing manager) no shadow is shown at all
// rather than a black frame.
class ZAVLITE_UI_EXPORT KLiteShadowBorder : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(KLiteShadowBorder)
public:
    // Edges that get no shadow, e.g. the edge of a window docked against a bar.
    enum Option {
        NoOption = 0x0,
        NoLeftShadow = 0x1,
        NoTopShadow = 0x2,
        NoRightShadow = 0x4,
        NoBottomShadow = 0x8,
    };
    Q_DECLARE_FLAGS(Options, Option)
    Q_FLAG(Options)

    // target is the window to shadow; parent owns the shadow (usually the target itself).
    // With emphasizeActive the shadow is deeper while the target is the active window and
    // lighter otherwise; without it keeps one depth. shadowWidth is in design pixels.
    KLiteShadowBorder(QWidget* target, QWidget* parent, bool emphasizeActive, int shadowWidth,
        Options options = NoOption);
    ~KLiteShadowBorder() override;

    // Corner radius of the shadow's inner outline, in pixels.
    void setRadius(int radius);
    int radius() const { return m_radius; }

    int shadowWidth() const { return m_shadowWidth; }
    // The shadow's extent beyond the target on each side, in device-independent pixels.
    int margin() const;
    Options options() const { return m_options; }
    QWidget* target() const { return m_target; }

    // Whether this display can show translucent windows at all.
    static bool translucencyAvailable();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void followTarget();
    void updateVisibility();
    void syncWindowKind();
    QRect targetGlobalRect() const;
    qreal depth() const;
    const QImage& shadowImage();

    QPointer<QWidget> m_target;
    QPointer<QWidget> m_targetWindow;
    bool m_emphasizeActive;
    int m_shadowWidth;
    Options m_options;
    int m_radius = 0;
    bool m_targetActive = false;

    QImage m_image;
    QString m_imageKey;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(KLiteShadowBorder::Options)
