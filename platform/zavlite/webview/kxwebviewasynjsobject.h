#pragma once

#include "zavlite/webview/kxjsapieventhandler.h"
#include "zavlite/webview/kxwebviewjsapihandler.h"
#include "zavlite/webview/zavlite_webview_export.h"

#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>

class KxWebViewJSContext;

// The object a page sees under the name given to KxWebViewContainer::setJavaScriptObject. It
// owns no methods of its own: it routes each page call to the handler registered under the
// call's handler name, and carries answers given later (publishResult).
class ZAVLITE_WEBVIEW_EXPORT KxWebViewAsynJSObject : public KxWebViewJSApiHandler
{
    Q_OBJECT
public:
    // runner: the container the object works for (usually also its parent); its event handler
    // is the object's one unless setEventHandler names another.
    KxWebViewAsynJSObject(QObject* parent, QObject* runner);
    ~KxWebViewAsynJSObject() override;

    QObject* runner() const { return m_runner; }

    // Called by the kit when a page call first needs the handlers, and again at later calls
    // for as long as isHandlersValid() is false. Subclasses register theirs with setHandler and
    // then call this base, which marks the handlers valid.
    virtual void initHandlers();
    bool isHandlersValid() const { return m_handlersValid; }

    // Registers `handler` under `name`, replacing any handler of that name. Not owned; a
    // handler that is destroyed stops being reachable. Null removes the name.
    void setHandler(const QString& name, KxWebViewJSApiHandler* handler);
    KxWebViewJSApiHandler* handler(const QString& name) const;
    QStringList handlerNames() const;

    // Sends the context's result object to the page call it came from, as one more answer to
    // that call; does nothing on the page side when the call's document is gone. Always
    // reported through resultPublished.
    void publishResult(KxWebViewJSContext& context);

    // Null when there is neither a handler set here nor a container as runner.
    KxJSApiEventHandler* eventHandler() const;
    void setEventHandler(KxJSApiEventHandler* handler);

signals:
    void resultPublished(const KxWebViewJSContext& context);

private:
    QPointer<QObject> m_runner;
    QPointer<KxJSApiEventHandler> m_eventHandler;
    QMap<QString, QPointer<KxWebViewJSApiHandler>> m_handlers;
    bool m_handlersValid = false;
};
