#pragma once

#include "zavlite/webview/iwebviewcontainerfactory.h"
#include "zavlite/webview/kxwebviewcontainer.h"

#include <QPointer>
#include <QWidget>

// The web-view container of a panel: built for the panel's window with the panel kit's
// identifiers; popups of its page get a container of the same kind (Self), for the same window
// or for none once that window is gone.
template<typename Self>
class KPanelWebViewContainer : public KxWebViewContainer, public IWebViewContainerFactory
{
public:
    explicit KPanelWebViewContainer(QWidget* widget)
        : KxWebViewContainer(
            widget, 0, QStringLiteral("softbus_search_device_guide"), 0, QStringLiteral("meridimg"))
        , m_widget(widget)
    { }

    KxWebViewContainer* createWebViewContainer() override { return new Self(m_widget.data()); }

private:
    QPointer<QWidget> m_widget;
};
