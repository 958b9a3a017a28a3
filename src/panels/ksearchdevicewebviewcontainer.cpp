/*
 * Creates web-view containers for the search panel, each able to make a further container over the
 * same widget.
 */
#include "panels/ksearchdevicewebviewcontainer.h"

KSearchDeviceWebViewContainer::KSearchDeviceWebViewContainer(QWidget* widget)
    : KxWebViewContainer(
        widget, 0, QStringLiteral("softbus_search_device_guide"), 0, QStringLiteral("meridimg"))
    , m_widget(widget)
{ }

KSearchDeviceWebViewContainer::~KSearchDeviceWebViewContainer() = default;

KxWebViewContainer* KSearchDeviceWebViewContainer::createWebViewContainer()
{
    return new KSearchDeviceWebViewContainer(m_widget.data());
}
