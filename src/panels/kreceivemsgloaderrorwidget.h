#pragma once

#include "zavlite/ui/kliteuidelayinit.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>

// The incoming-transfer bubble's page for a page that did not load in time: its header with
// logo, title and close button over a picture and a short explanation. The bubble offers no
// reload. The user can drag the bubble by it.
class KReceiveMsgLoadErrorWidget : public KLiteUiDelayInit<QWidget>
{
    Q_OBJECT
    Q_DISABLE_COPY(KReceiveMsgLoadErrorWidget)
public:
    // parent is the bubble: the page's owner and the window the close button closes.
    explicit KReceiveMsgLoadErrorWidget(QWidget* parent);
    ~KReceiveMsgLoadErrorWidget() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void init() override;

public Q_SLOTS:
    void onCloseWindow();

private:
    bool dragging = false;
    QPoint pressPos;
    QPointer<QWidget> owner;
};
