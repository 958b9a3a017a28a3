/*
 * Ties a group of page methods to its bridge object and decodes a call's argument text for them.
 */
#include "zavlite/webview/kxwebviewjsapihandler.h"

#include "zavlite/kxloggerlite.h"
#include "zavlite/webview/kxwebviewasynjsobject.h"
#include "zavlite/webview/kxwebviewjscontext.h"
#include "zavlite/webview/kxwebviewpagecall.h"

// The parent owns the handler; jsObject is only watched through a QPointer, so neither keeps the
// other alive.
KxWebViewJSApiHandler::KxWebViewJSApiHandler(QObject* parent, KxWebViewAsynJSObject* jsObject)
    : QObject(parent)
    , m_jsObject(jsObject)
{ }

KxWebViewJSApiHandler::~KxWebViewJSApiHandler() = default;

KxWebViewAsynJSObject* KxWebViewJSApiHandler::jsObject() const
{
    return m_jsObject;
}

QVariantMap KxWebViewJSApiHandler::parseContextArgs(KxWebViewJSContext& context, bool warnOnInvalid)
{
    bool isObject = false;
    const QVariantMap arguments = KxWebViewPageCall::arguments(context.argumentsJson(), &isObject);
    // The map alone can't tell: "{}" gives an empty map too, yet is valid and must not be logged.
    if (!isObject && warnOnInvalid) {
        KxLoggerLite::writeWarning(L"zavlite.webview",
            QString(QStringLiteral("arguments of ") + context.handlerName() + QLatin1Char('.')
                + context.methodName() + QStringLiteral(" are no JSON object: ")
                + context.argumentsJson())
                .toStdWString());
    }
    return arguments;
}
