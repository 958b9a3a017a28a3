/*
 * Builds a context from the call's texts alone; with m_bridge unset, isConnected() returns false.
 */
#include "zavlite/webview/kxwebviewjscontext.h"

KxWebViewJSContext::KxWebViewJSContext(
    const QString& handlerName, const QString& methodName, const QString& argumentsJson)
    : m_handlerName(handlerName)
    , m_methodName(methodName)
    , m_argumentsJson(argumentsJson)
{ }
