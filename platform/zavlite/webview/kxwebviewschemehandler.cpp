/*
 * Holds the out-of-line virtual destructor of the handler interface.
 */
#include "zavlite/webview/kxwebviewschemehandler.h"

KxWebViewSchemeHandler::~KxWebViewSchemeHandler() = default;
