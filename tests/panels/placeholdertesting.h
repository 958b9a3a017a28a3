#pragma once

#include <QEvent>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>

#include <ostream>

class QStackedLayout;

namespace PlaceholderTesting {

// Fixes the kit's scale factor for one test and returns to the display's factor afterwards.
class ScaleFactorScope
{
public:
    explicit ScaleFactorScope(double factor);
    ~ScaleFactorScope();
    ScaleFactorScope(const ScaleFactorScope&) = delete;
    ScaleFactorScope& operator=(const ScaleFactorScope&) = delete;
};

// Registers the host's shared skin file from the build's skin folder, the way a plug-in loads
// it through its skin, unless its pictures are already there. False when it cannot.
bool ensureSharedSkin();
QString sharedSkinFile();

// What a panel looks like to its placeholder pages: a frameless white window of the panel's
// design size with one stacked layout that fills it.
class TestPanel : public QWidget
{
public:
    explicit TestPanel(QSize designSize);
    QStackedLayout* stack() const { return m_stack; }

private:
    QStackedLayout* m_stack;
};

enum class Page { SearchSkeleton, SearchLoadError, ReceiveSkeleton, ReceiveLoadError };

struct PageKind
{
    const char* name;
    Page page;
    QSize designSize; // the panel's, in design pixels

    friend std::ostream& operator<<(std::ostream& os, const PageKind& kind)
    {
        return os << kind.name;
    }
};

const PageKind kPageKinds[] = {
    { "SearchSkeleton", Page::SearchSkeleton, QSize(540, 550) },
    { "SearchLoadError", Page::SearchLoadError, QSize(540, 550) },
    { "ReceiveSkeleton", Page::ReceiveSkeleton, QSize(420, 226) },
    { "ReceiveLoadError", Page::ReceiveLoadError, QSize(420, 226) },
};

QWidget* createPage(Page page, QWidget* parent);
// A panel of the page's design size holding that page, shown at position.
struct ShownPage
{
    TestPanel* panel;
    QWidget* page;
};
ShownPage showPage(const PageKind& kind, QPoint position = QPoint(50, 50));

void sendMouse(QWidget* target, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
    QPoint localPos, QPoint globalPos);

} // namespace PlaceholderTesting
