/*
 * Defines the virtual destructor that lets a factory be deleted through the interface.
 */
#include "zavlite/webview/iwebviewcontainerfactory.h"

IWebViewContainerFactory::~IWebViewContainerFactory() = default;
