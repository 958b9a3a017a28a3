#pragma once

// What the keyboard and screen-reader tests of the pages need: keys pressed in a page as the
// user presses them, where the page's focus is, and the accessibility tree the engine gives
// the platform's screen readers.
#include "pagesfixture.h"

#include <QAccessible>
#include <QList>
#include <QString>

class KxWebViewContainer;
class QWidget;

namespace PageKeys {

// One node of the engine's accessibility tree as a screen reader reads it.
struct AxNode
{
    QAccessible::Role role;
    QString name;
};

// The key goes to the widget the engine takes keys through, as the window system sends it.
void press(KxWebViewContainer* page, Qt::Key key, Qt::KeyboardModifiers modifiers = {});
// A key held down: pressed, pressed again as the keyboard repeats it, released.
void hold(KxWebViewContainer* page, Qt::Key key);
// Two clicks of the left button at the middle of the element, as quick as a double click.
bool doubleClick(KxWebViewContainer* page, const QString& selector);
// Whether the page's focused element matches the CSS selector.
bool focused(KxWebViewContainer* page, const QString& selector);
// Presses Tab until the selector has the focus; false when it never got it.
bool tabTo(KxWebViewContainer* page, const QString& selector);
// Gives the panel's window the keyboard and waits until its page has it.
bool giveKeyboard(QWidget* window, KxWebViewContainer* page);
// The tree the engine exposes through Qt's accessibility (switched on for the process), depth
// first from the view.
QList<AxNode> accessibilityTree(KxWebViewContainer* page);
// Whether the tree has a node of that role and name, waiting for the engine to build it.
bool treeHas(KxWebViewContainer* page, QAccessible::Role role, const QString& name);
// Whether the tree has a node of that role, whatever its name.
bool treeHasRole(KxWebViewContainer* page, QAccessible::Role role);

} // namespace PageKeys
