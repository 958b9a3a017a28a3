/*
 * Composes a picture of the screen from the application's own windows instead of reading the
 * display. The visible top-level windows are put in order from bottom to top, and for each one a
 * shadow or frame is painted first and its grabbed contents over it. The order comes from the X
 * server where that is built in and available, and from window types and flags otherwise. Web
 * views that come out blank in a window's grab are grabbed again on their own.
 */
#include "demohost/kscreengrabber.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QScreen>
#include <QWebEngineView>
#include <QWidget>
#include <QWindow>

#include <algorithm>

#ifdef CAT_DEMO_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace {

const QColor desktopColour(0x3a, 0x4a, 0x63);

// Ranks a window for stacking, higher being nearer the viewer. The first match wins, so a modal
// dialog that stays on top gets 3, not 2. Types are compared whole because Qt's window types share
// bits.
int layerOf(const QWidget* window)
{
    const Qt::WindowFlags flags = window->windowFlags();
    if (window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip)
        return 4;
    if (flags.testFlag(Qt::WindowStaysOnTopHint))
        return 3;
    if (window->isModal())
        return 2;
    return window->windowType() == Qt::Dialog ? 1 : 0;
}

#ifdef CAT_DEMO_HAVE_XCB
// Each X window of the screen's root, bottom first, with the windows one level below it (the
// client windows a reparenting window manager put into its frames).
QHash<quint64, int> xStackingIndex()
{
    QHash<quint64, int> index;
    // On other platforms the window ids are not X ids. The empty index makes the sort fall back on
    // layers.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return index;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        // xcb_connect returns a connection object even on failure, and it has to be released too.
        xcb_disconnect(connection);
        return index;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // xcb_connect set screenNumber to the display's default screen; the iterator has to be stepped
    // forward to reach it.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    xcb_query_tree_reply_t* root = screens.rem > 0
        ? xcb_query_tree_reply(connection, xcb_query_tree(connection, screens.data->root), nullptr)
        : nullptr;
    if (root) {
        const xcb_window_t* children = xcb_query_tree_children(root);
        const int count = xcb_query_tree_children_length(root);
        // All queries are sent before the first reply is read, so the loop does not wait for a
        // round trip per window.
        QList<xcb_query_tree_cookie_t> cookies;
        for (int i = 0; i < count; ++i) {
            index.insert(children[i], i);
            cookies.append(xcb_query_tree(connection, children[i]));
        }
        for (int i = 0; i < count; ++i) {
            xcb_query_tree_reply_t* inner = xcb_query_tree_reply(connection, cookies[i], nullptr);
            // There is no reply when the query fails, for instance because the window has been
            // closed since the root was listed.
            if (!inner)
                continue;
            const xcb_window_t* grandchildren = xcb_query_tree_children(inner);
            // A client window takes the position of its frame: if the frame is the root's child 3,
            // the client gets 3 as well and sorts where its frame stands.
            for (int j = 0; j < xcb_query_tree_children_length(inner); ++j)
                index.insert(grandchildren[j], i);
            free(inner);
        }
        free(root);
    }
    xcb_disconnect(connection);
    return index;
}
#endif

constexpr int kTitleHeight = 30;

bool isDecorated(const QWidget* window)
{
    if (window->windowFlags().testFlag(Qt::FramelessWindowHint))
        return false;
    return window->windowType() == Qt::Window || window->windowType() == Qt::Dialog;
}

// The title as the window system got it, with Qt's "[*]" placeholder worked out.
QString shownTitle(const QWidget* window)
{
    return window->windowHandle() ? window->windowHandle()->title() : window->windowTitle();
}

void paintShadow(QPainter& painter, const QRect& area)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Eight faint rectangles overlap, so the shadow is darkest next to the window, where all of
    // them lie, and fades outward. The shift of 3 makes it fall downward.
    for (int spread = 8; spread >= 1; --spread) {
        painter.setBrush(QColor(0, 0, 0, 6));
        painter.drawRoundedRect(area.adjusted(-spread, -spread + 3, spread, spread + 3), 8, 8);
    }
    painter.restore();
}

// The window's frame as a desktop's window manager draws it: a soft shadow, a thin border and a
// title bar. A virtual screen has no window manager, so there the frame is drawn for it; the
// frameless windows (the module's panel and bubble) get the shadow a desktop gives them.
void paintFrame(QPainter& painter, QWidget* window, const QPoint& origin)
{
    QRect frame = window->frameGeometry().translated(-origin);
    const QRect client = window->geometry().translated(-origin);
    // Equal rectangles mean that no window manager has added a frame. A decorated window then gets
    // one reaching 30 above the client area and 1 beyond it on the other sides.
    if (frame == client) {
        if (!isDecorated(window)) {
            if (window->windowType() != Qt::Desktop)
                paintShadow(painter, client);
            return;
        }
        frame = client.adjusted(-1, -kTitleHeight, 1, 1);
    }
    paintShadow(painter, frame);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0xe9, 0xec, 0xf1));
    painter.setPen(QColor(0xc5, 0xcb, 0xd5));
    painter.drawRoundedRect(QRectF(frame).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    const QRect title(frame.left(), frame.top(), frame.width(), client.top() - frame.top());
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(0x37, 0x41, 0x51));
    // The 104 is the left margin of 14 plus the 90 kept for the buttons, so the elided title fits
    // the rectangle it is drawn in.
    painter.drawText(title.adjusted(14, 0, -90, 0), Qt::AlignVCenter | Qt::AlignLeft,
        painter.fontMetrics().elidedText(shownTitle(window), Qt::ElideRight, title.width() - 104));
    // Minimise, maximise and close, as plain round buttons.
    const int radius = 6;
    for (int i = 0; i < 3; ++i) {
        // Counts from the right, so index 0 is the close button and gets the red. The leftmost
        // centre is 62 from the edge, within the 90 kept free of the title.
        const QPoint centre(title.right() - 18 - i * 22, title.center().y());
        painter.setPen(Qt::NoPen);
        painter.setBrush(i == 0 ? QColor(0xe5, 0x6b, 0x6f) : QColor(0xb8, 0xc0, 0xcc));
        painter.drawEllipse(centre, radius, radius);
    }
    painter.restore();
}

} // namespace

// Gives the visible, unminimised top-level windows, bottom first, so that painting them in this
// order lets upper ones cover lower ones.
QList<QWidget*> KScreenGrabber::stackingOrder()
{
    QList<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && !widget->isMinimized() && widget->windowType() != Qt::Desktop)
            windows.append(widget);
    }
    QHash<QWidget*, int> stacking;
#ifdef CAT_DEMO_HAVE_XCB
    const QHash<quint64, int> xIndex = xStackingIndex();
    // Unlike winId(), internalWinId() does not create a native window as a side effect. A window
    // not found in the index gets -1.
    for (QWidget* window : qAsConst(windows))
        stacking.insert(window, xIndex.value(quint64(window->internalWinId()), -1));
#endif
    // Without a window manager the X server does not keep windows on top by itself; a desktop
    // would, so the layers above normal windows go first, the X order within them.
    std::stable_sort(windows.begin(), windows.end(), [&stacking](QWidget* a, QWidget* b) {
        const bool aboveA = layerOf(a) >= 3;
        const bool aboveB = layerOf(b) >= 3;
        // This comes before the X order: a tooltip at X position 0 still sorts above a normal
        // window at position 5.
        if (aboveA != aboveB)
            return aboveB;
        const int xa = stacking.value(a, -1);
        const int xb = stacking.value(b, -1);
        if (xa >= 0 && xb >= 0)
            return xa < xb;
        // Used when either window has no X position; equal layers keep the order they came in, as
        // the sort is stable.
        return layerOf(a) < layerOf(b);
    });
    return windows;
}

// Samples a grid of 24 by 24 points, edges included, and calls the image blank when all have the
// colour of the first. At a width of 1280, x runs from 0 to 1279. The null check must come first,
// as a null image has no pixel to read.
bool KScreenGrabber::isBlank(const QImage& image)
{
    if (image.isNull())
        return true;
    const QRgb first = image.pixel(0, 0);
    constexpr int steps = 24;
    for (int y = 0; y < steps; ++y) {
        for (int x = 0; x < steps; ++x) {
            const QRgb sample = image.pixel(
                x * (image.width() - 1) / (steps - 1), y * (image.height() - 1) / (steps - 1));
            if (sample != first)
                return false;
        }
    }
    return true;
}

// Grabs the window, then fills in the web views whose area came out in a single colour.
QImage KScreenGrabber::grabWindow(QWidget* window)
{
    QImage picture = window->grab().toImage();
    const qreal ratio = picture.devicePixelRatio();
    QPainter painter(&picture);
    for (QWebEngineView* view : window->findChildren<QWebEngineView*>()) {
        if (!view->isVisibleTo(window) || view->size().isEmpty())
            continue;
        const QRect area(view->mapTo(window, QPoint(0, 0)), view->size());
        // QImage::copy counts device pixels while widgets use logical units. At a ratio of 2, a
        // view at (10, 20) of 100 by 50 is looked up at (20, 40) with 200 by 100.
        const QRect pixels(
            (QRectF(area).topLeft() * ratio).toPoint(), (QSizeF(area.size()) * ratio).toSize());
        // An area that already shows something is left alone, which also keeps widgets drawn over
        // the view.
        if (!isBlank(picture.copy(pixels)))
            continue;
        const QImage own = view->grab().toImage();
        // Drawn in logical units, since the picture carries its device pixel ratio.
        if (!isBlank(own))
            painter.drawImage(area, own);
    }
    painter.end();
    return picture;
}

QImage KScreenGrabber::grabScreen()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect geometry = screen ? screen->geometry() : QRect(0, 0, 1280, 800);
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    // Allocated in device pixels; setting the ratio afterwards lets the painting below use logical
    // coordinates. The fill is needed because a new QImage is uninitialised.
    QImage image((QSizeF(geometry.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(desktopColour);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (QWidget* window : stackingOrder()) {
        // The frame has to come first: its filled background also covers the client area, where
        // the contents go next.
        paintFrame(painter, window, geometry.topLeft());
        const QImage picture = grabWindow(window);
        painter.drawImage(
            QRect(window->geometry().topLeft() - geometry.topLeft(), window->size()), picture);
    }
    painter.end();
    return image;
}
