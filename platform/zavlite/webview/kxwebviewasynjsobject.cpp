/*
 * Keeps the table of named handlers that the bridge looks page calls up in, and passes later
 * answers back through the bridge. Handlers, runner and event handler are held as QPointers, so
 * one that is destroyed reads as null instead of dangling.
 */
#include "zavlite/webview/kxwebviewasynjsobject.h"

#include "zavlite/webview/kxwebviewbridge.h"
#include "zavlite/webview/kxwebviewcontainer.h"
#include "zavlite/webview/kxwebviewjscontext.h"

KxWebViewAsynJSObject::KxWebViewAsynJSObject(QObject* parent, QObject* runner)
    : KxWebViewJSApiHandler(parent, this)
    , m_runner(runner)
{ }

KxWebViewAsynJSObject::~KxWebViewAsynJSObject() = default;

void KxWebViewAsynJSObject::initHandlers()
{
    m_handlersValid = true;
}

void KxWebViewAsynJSObject::setHandler(const QString& name, KxWebViewJSApiHandler* handler)
{
    if (handler)
        m_handlers.insert(name, handler);
    else
        m_handlers.remove(name);
}

KxWebViewJSApiHandler* KxWebViewAsynJSObject::handler(const QString& name) const
{
    return m_handlers.value(name);
}

// A destroyed handler leaves its name in the map with a null pointer, so such entries are skipped
// here.
QStringList KxWebViewAsynJSObject::handlerNames() const
{
    QStringList names;
    for (auto it = m_handlers.cbegin(); it != m_handlers.cend(); ++it) {
        if (!it->isNull())
            names.append(it.key());
    }
    return names;
}

void KxWebViewAsynJSObject::publishResult(KxWebViewJSContext& context)
{
    KxWebViewBridge::publish(context);
    emit resultPublished(context);
}

// The handler set explicitly wins; once it is cleared or destroyed, the runner's own is used
// again.
KxJSApiEventHandler* KxWebViewAsynJSObject::eventHandler() const
{
    if (m_eventHandler)
        return m_eventHandler;
    if (auto* container = qobject_cast<KxWebViewContainer*>(m_runner.data()))
        return container->eventHandler();
    return nullptr;
}

void KxWebViewAsynJSObject::setEventHandler(KxJSApiEventHandler* handler)
{
    m_eventHandler = handler;
}
