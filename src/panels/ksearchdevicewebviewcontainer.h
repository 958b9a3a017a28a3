#pragma once

#include "panels/kpanelwebviewcontainer.h"

// The search panel's web-view container.
class KSearchDeviceWebViewContainer final
    : public KPanelWebViewContainer<KSearchDeviceWebViewContainer>
{
public:
    using KPanelWebViewContainer::KPanelWebViewContainer;
};
