#pragma once

#include "zavlite/ui/kliteskeletonloadwidget.h"

#include <QPoint>
#include <QPointer>

// The incoming-transfer bubble's loading page: its header with logo, title and close button
// over the shapes of one transfer card. The user can drag the bubble by it.
class KReceiveMsgSkeletonWidget : public KLiteSkeletonLoadWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(KReceiveMsgSkeletonWidget)
public:
    // parent is the bubble: the page's owner and the window the close button closes.
    explicit KReceiveMsgSkeletonWidget(QWidget* parent);
    ~KReceiveMsgSkeletonWidget() override;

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
