#pragma once

#include "panels/kpanelwebviewcontainer.h"

// The incoming-transfer bubble's web-view container.
class KReceiveMsgWebViewContainer final : public KPanelWebViewContainer<KReceiveMsgWebViewContainer>
{
public:
    using KPanelWebViewContainer::KPanelWebViewContainer;
};
