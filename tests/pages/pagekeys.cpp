#include "pagekeys.h"

#include "support/pagescript.h"
#include "support/waituntil.h"
#include "zavlite/webview/kxwebviewcontainer.h"

#include <QTest>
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

QList<AxNode> accessibilityTree(KxWebViewContainer* page)
{
    Q_UNUSED(kEngineAccessibility)
    QAccessible::setActive(true);
    QList<AxNode> nodes;
    std::function<void(QAccessibleInterface*, int)> walk
        = [&](QAccessibleInterface* node, int depth) {
              if (!node || !node->isValid() || depth > kMaxDepth || nodes.size() >= kMaxNodes)
                  return;
              nodes.append({ node->role(), node->text(QAccessible::Name) });
              for (int i = 0; i < node->childCount(); ++i)
                  walk(node->child(i), depth + 1);
          };
    walk(QAccessible::queryAccessibleInterface(viewOf(page)), 0);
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
