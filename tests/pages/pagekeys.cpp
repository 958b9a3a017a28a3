#include "pagekeys.h"

#include "support/pagescript.h"
#include "support/waituntil.h"
#include "zavlite/webview/kxwebviewcontainer.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QVariantList>
#include <QWebEngineView>
#include <QWidget>

#include <functional>

namespace PageKeys {

namespace {

// The engine gives its accessibility tree to Qt on Linux only when told before it starts, and
// builds it only while Qt's accessibility is on (accessibilityTree switches it on).
const bool kEngineAccessibility
    = qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", QByteArrayLiteral("1"));

constexpr int kMaxTabs = 30;
constexpr int kMaxDepth = 80;
constexpr int kMaxNodes = 20000;

QWebEngineView* viewOf(KxWebViewContainer* page)
{
    return page ? qobject_cast<QWebEngineView*>(page->getWebView()) : nullptr;
}

} // namespace

void press(KxWebViewContainer* page, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QWebEngineView* view = viewOf(page);
    ASSERT_NE(view, nullptr);
    QWidget* target = view->focusProxy() ? view->focusProxy() : view;
    QTest::keyClick(target, key, modifiers);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

void hold(KxWebViewContainer* page, Qt::Key key)
{
    QWebEngineView* view = viewOf(page);
    ASSERT_NE(view, nullptr);
    QWidget* target = view->focusProxy() ? view->focusProxy() : view;
    const QString text = key == Qt::Key_Return ? QStringLiteral("\r") : QString();
    for (const bool repeated : { false, true }) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text, repeated);
        QCoreApplication::sendEvent(target, &press);
    }
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &release);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

namespace {

QMouseEvent mouseEvent(
    QEvent::Type type, const QPointF& local, QWidget* target, Qt::MouseButtons buttons)
{
    return QMouseEvent(type, local, local, QPointF(target->mapToGlobal(local.toPoint())),
        type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
}

// Where the element's centre is in the view's own pixels, or nothing once it is gone.
bool centreOf(
    KxWebViewContainer* page, QWebEngineView* view, const QString& selector, QPointF& point)
{
    const QVariantList xy = evaluateInPage(page,
        QStringLiteral("(function () { var e = document.querySelector(%1); if (!e) return null;"
                       " var r = e.getBoundingClientRect();"
                       " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
            .arg(PagesFixture::quoted(selector)))
                                .toList();
    if (xy.size() != 2)
        return false;
    const qreal zoom = view->zoomFactor();
    point = QPointF(qRound(xy.at(0).toDouble() * zoom), qRound(xy.at(1).toDouble() * zoom));
    return true;
}

// The engine routes a mouse event by the frame it last drew: a page that has just grown or
// moved may not be under the pointer yet. The pointer rests on the element until the page
// says it is hovered, so the clicks that follow land where a person's would.
bool pointAt(KxWebViewContainer* page, QWebEngineView* view, QWidget* target,
    const QString& selector, QPointF& point)
{
    const QString hovered = QStringLiteral("(function () { var e = document.querySelector(%1);"
                                           " return !!e && e.matches(':hover'); })()")
                                .arg(PagesFixture::quoted(selector));
    return waitUntil(
        [&] {
            if (!centreOf(page, view, selector, point))
                return false;
            QMouseEvent move = mouseEvent(QEvent::MouseMove, point, target, Qt::NoButton);
            QCoreApplication::sendEvent(target, &move);
            QCoreApplication::processEvents();
            return evaluateInPage(page, hovered).toBool();
        },
        PagesFixture::StepTimeoutMs);
}

} // namespace

bool doubleClick(KxWebViewContainer* page, const QString& selector)
{
    QWebEngineView* view = viewOf(page);
    if (!view)
        return false;
    QWidget* target = view->focusProxy() ? view->focusProxy() : view;
    QPointF point;
    if (!pointAt(page, view, target, selector, point))
        return false;
    // QTest spaces its clicks past the double-click time; a user's come 10 ms apart here, as the
    // window system stamps them.
    static ulong stamp = 1000000;
    stamp += 100000;
    for (int click = 0; click < 2; ++click) {
        QMouseEvent press = mouseEvent(QEvent::MouseButtonPress, point, target, Qt::LeftButton);
        press.setTimestamp(stamp += 10);
        QCoreApplication::sendEvent(target, &press);
        QMouseEvent release = mouseEvent(QEvent::MouseButtonRelease, point, target, Qt::NoButton);
        release.setTimestamp(stamp += 10);
        QCoreApplication::sendEvent(target, &release);
    }
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    return true;
}

bool focused(KxWebViewContainer* page, const QString& selector)
{
    return evaluateInPage(page,
        QStringLiteral("(function () { var e = document.activeElement;"
                       " return !!e && e.matches(%1); })()")
            .arg(PagesFixture::quoted(selector)))
        .toBool();
}

bool tabTo(KxWebViewContainer* page, const QString& selector)
{
    for (int i = 0; i < kMaxTabs; ++i) {
        if (focused(page, selector))
            return true;
        press(page, Qt::Key_Tab);
        // The engine moves the focus on its own turn.
        waitUntil([&] { return focused(page, selector); }, 200);
    }
    return focused(page, selector);
}

bool giveKeyboard(QWidget* window, KxWebViewContainer* page)
{
    window->raise();
    window->activateWindow();
    return waitUntil([&] { return window->isActiveWindow(); }, PagesFixture::StepTimeoutMs)
        && waitUntil(
            [&] { return evaluateInPage(page, QStringLiteral("document.hasFocus()")).toBool(); },
            PagesFixture::StepTimeoutMs);
}

namespace {

// The engine's accessibility objects come from a library built without RTTI: the sanitizer's
// vptr check cannot read their dynamic type and would stop at the first call.
__attribute__((no_sanitize("vptr"))) void walkAccessible(
    QAccessibleInterface* node, int depth, QList<AxNode>& nodes)
{
    if (!node || !node->isValid() || depth > kMaxDepth || nodes.size() >= kMaxNodes)
        return;
    nodes.append({ node->role(), node->text(QAccessible::Name) });
    for (int i = 0; i < node->childCount(); ++i)
        walkAccessible(node->child(i), depth + 1, nodes);
}

} // namespace

QList<AxNode> accessibilityTree(KxWebViewContainer* page)
{
    Q_UNUSED(kEngineAccessibility)
    QAccessible::setActive(true);
    QList<AxNode> nodes;
    walkAccessible(QAccessible::queryAccessibleInterface(viewOf(page)), 0, nodes);
    return nodes;
}

namespace {

template<typename Match>
bool waitForNode(KxWebViewContainer* page, Match match)
{
    return waitUntil(
        [&] {
            for (const AxNode& node : accessibilityTree(page)) {
                if (match(node))
                    return true;
            }
            return false;
        },
        PagesFixture::StepTimeoutMs);
}

} // namespace

bool treeHas(KxWebViewContainer* page, QAccessible::Role role, const QString& name)
{
    return waitForNode(
        page, [&](const AxNode& node) { return node.role == role && node.name == name; });
}

bool treeHasRole(KxWebViewContainer* page, QAccessible::Role role)
{
    return waitForNode(page, [&](const AxNode& node) { return node.role == role; });
}

} // namespace PageKeys
