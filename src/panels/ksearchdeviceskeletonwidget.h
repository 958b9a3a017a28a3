#pragma once

#include "zavlite/ui/kliteskeletonloadwidget.h"

#include <QPoint>
#include <QPointer>

// The search-device panel's loading page: the shapes of the device list under a header with
// the close button. The user can drag the panel by it.
class KSearchDeviceSkeletonWidget : public KLiteSkeletonLoadWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(KSearchDeviceSkeletonWidget)
public:
    // parent is the panel: the page's owner and the window the close button closes.
    explicit KSearchDeviceSkeletonWidget(QWidget* parent);
    ~KSearchDeviceSkeletonWidget() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void init() override;
    void updateSkeletonPath() override;

public Q_SLOTS:
    void onCloseWindow();

private:
    bool dragging = false;
    QPoint pressPos;
    QPointer<QWidget> owner;
};
