#pragma once

#include "zavlite/webview/zavlite_webview_export.h"

class KxWebViewContainer;

// Makes the container a popup opens in, when the popup policy lets popups open at all
// (see KxWebViewContainer::setPopupPolicy). Hosts implement it, usually on their own
// container class, so that popups get the same kind of container as the page.
class ZAVLITE_WEBVIEW_EXPORT IWebViewContainerFactory
{
public:
    virtual ~IWebViewContainerFactory();

    // A new container; the kit loads the popup into it and shows its view as a window.
    // Null refuses the popup.
    virtual KxWebViewContainer* createWebViewContainer() = 0;
};
