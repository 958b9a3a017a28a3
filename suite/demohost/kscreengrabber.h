#pragma once

#include <QImage>
#include <QList>

class QWidget;

// One picture of the primary screen as the user sees it: a plain desktop, then every visible
// top-level window of the process at its place, bottom first, web views with their content.
class KScreenGrabber
{
public:
    static QImage grabScreen();
    // The visible top-level windows, bottom first: the X server's stacking order where there is
    // one, else normal windows, then dialogs, then windows kept on top, then popups.
    static QList<QWidget*> stackingOrder();
    // Whether the picture is a single colour (sampled), as a view that rendered nothing is.
    static bool isBlank(const QImage& image);
    // The window's own picture, with each web view drawn in from the view itself where the
    // window's picture left it blank.
    static QImage grabWindow(QWidget* window);
};
