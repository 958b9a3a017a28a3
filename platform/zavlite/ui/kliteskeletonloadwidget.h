#pragma once

#include "zavlite/ui/kliteuidelayinit.h"
#include "zavlite/ui/zavliteui_export.h"

#include <QColor>
#include <QPainterPath>
#include <QPointer>
#include <QSize>
#include <QWidget>

class QVariantAnimation;

// A loading placeholder: grey shapes roughly where the real content will appear, with a soft
// band sweeping across them from left to right while the content loads.
//
// A subclass describes its shapes in updateSkeletonPath() by replacing m_skeletonPath. The
// widget asks for them when it is first shown and whenever its size changes while shown, so
// shapes may depend on the widget's size and on the display's scale factor. The shapes are
// filled with the base colour; while running, a band of the gradient colour (fading out to
// both sides) crosses the widget once per round interval, drawn only inside the shapes. The
// sweep pauses while the widget is hidden and resumes when it is shown again.
class ZAVLITE_UI_EXPORT KLiteSkeletonLoadWidget : public KLiteUiDelayInit<QWidget>
{
    Q_OBJECT
    Q_DISABLE_COPY(KLiteSkeletonLoadWidget)
public:
    explicit KLiteSkeletonLoadWidget(QWidget* parent = nullptr);
    ~KLiteSkeletonLoadWidget() override;

    // Milliseconds the band takes to cross the widget once.
    void setRoundInterval(int ms);
    int roundInterval() const { return m_roundInterval; }
    void setBaseColor(const QColor& color);
    QColor baseColor() const { return m_baseColor; }
    void setGradientColor(const QColor& color);
    QColor gradientColor() const { return m_gradientColor; }

    void start();
    void stop();
    bool isRunning() const { return m_running; }

    const QPainterPath& skeletonPath() const { return m_skeletonPath; }

protected:
    // The kit's own setup; a subclass's init() calls it first.
    void init() override;
    // Asked for the shapes; the default keeps whatever m_skeletonPath holds.
    virtual void updateSkeletonPath();

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    QPainterPath m_skeletonPath;

private:
    void refreshSkeletonPath();
    void syncSweep();
    qreal bandWidth() const;

    QPointer<QVariantAnimation> m_sweep;
    int m_roundInterval = 1200;
    QColor m_baseColor = QColor(0, 0, 0, 15);
    QColor m_gradientColor = QColor(255, 255, 255, 140);
    bool m_running = false;
    bool m_pathBuilt = false;
    QSize m_pathSize;
};
