/*
 * Shows placeholder pages in bare panels, without a web view. A scale factor has to be fixed
 * before the panel is made, because the panel takes its size from it once, in its constructor. The
 * page is then created as the panel's child and stacked, and mouse events can be sent to it
 * directly.
 */
#include "placeholdertesting.h"

#include "panels/kreceivemsgloaderrorwidget.h"
#include "panels/kreceivemsgskeletonwidget.h"
#include "panels/ksearchdeviceloaderrorwidget.h"
#include "panels/ksearchdeviceskeletonwidget.h"
#include "zavlite/kresourceloader.h"
#include "zavlite/ui/klitestyle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QStackedLayout>

namespace PlaceholderTesting {

ScaleFactorScope::ScaleFactorScope(double factor)
{
    KLiteStyle::setScaleFactor(factor);
}

ScaleFactorScope::~ScaleFactorScope()
{
    // Zero ends the fixed factor but does not bring back an earlier one, so leaving an inner scope
    // also ends the outer scope's factor.
    KLiteStyle::setScaleFactor(0);
}

QString sharedSkinFile()
{
    return QDir(QStringLiteral(CAT_SKIN_DIR)).filePath(QStringLiteral("meridian_shared_res.rcc"));
}

bool ensureSharedSkin()
{
    // One picture speaks for the whole skin: if it resolves, nothing is loaded.
    if (QFile::exists(QStringLiteral(":/icons_svg/close_normal.svg")))
        return true;
    // Kept for the whole test process, as a plug-in keeps its skin while it is loaded.
    static KResourceLoader loader { QStringLiteral(CAT_SKIN_DIR) };
    // The result of the unload is ignored; only the load decides the answer.
    loader.unload(QStringLiteral("meridian_shared_res.rcc"), QString());
    return loader.load(QStringLiteral("meridian_shared_res.rcc"), QString());
}

TestPanel::TestPanel(QSize designSize)
    : QWidget(nullptr, Qt::Dialog | Qt::FramelessWindowHint)
    , m_stack(new QStackedLayout(this))
{
    setFixedSize(KLiteStyle::dpiScaledSize(designSize.width(), designSize.height()));
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    m_stack->setContentsMargins(0, 0, 0, 0);
}

QWidget* createPage(Page page, QWidget* parent)
{
    switch (page) {
    case Page::SearchSkeleton:
        return new KSearchDeviceSkeletonWidget(parent);
    case Page::SearchLoadError:
        return new KSearchDeviceLoadErrorWidget(parent);
    case Page::ReceiveSkeleton:
        return new KReceiveMsgSkeletonWidget(parent);
    case Page::ReceiveLoadError:
        return new KReceiveMsgLoadErrorWidget(parent);
    }
    // A Page value without its own case ends here as null.
    return nullptr;
}

ShownPage showPage(const PageKind& kind, QPoint position)
{
    // The panel has no parent, so the caller has to delete it; the page, being its child, goes
    // with it.
    auto* panel = new TestPanel(kind.designSize);
    QWidget* page = createPage(kind.page, panel);
    panel->stack()->addWidget(page);
    panel->stack()->setCurrentWidget(page);
    panel->move(position);
    panel->show();
    return { panel, page };
}

void sendMouse(QWidget* target, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
    QPoint localPos, QPoint globalPos)
{
    // The position in the target also serves as the window position. For a move, button is
    // Qt::NoButton and buttons holds what is pressed.
    QMouseEvent event(type, localPos, localPos, globalPos, button, buttons, Qt::NoModifier);
    // sendEvent returns only after delivery, so an event on the stack lives long enough.
    QCoreApplication::sendEvent(target, &event);
}

} // namespace PlaceholderTesting
