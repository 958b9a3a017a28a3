#pragma once

#include "zavlite/ui/kliteuidelayinit.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>

// The search-device panel's page for a page that did not load in time: a picture, a short
// explanation and a refresh button under a header with the close button. The user can drag
// the panel by it.
class KSearchDeviceLoadErrorWidget : public KLiteUiDelayInit<QWidget>
{
    Q_OBJECT
    Q_DISABLE_COPY(KSearchDeviceLoadErrorWidget)
public:
    // parent is the panel: the page's owner and the window the close button closes.
    explicit KSearchDeviceLoadErrorWidget(QWidget* parent);
    ~KSearchDeviceLoadErrorWidget() override;

Q_SIGNALS:
    void reloadBtnClicked();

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
