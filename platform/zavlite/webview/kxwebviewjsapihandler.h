#pragma once

#include "zavlite/webview/zavlite_webview_export.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

class KxWebViewAsynJSObject;
class KxWebViewJSContext;

// A named group of page methods. A page call naming this handler (by the name it was
// registered under with KxWebViewAsynJSObject::setHandler) and method M reaches the handler's
// invokable method or slot
//     Q_INVOKABLE void M(KxWebViewJSContext& context);
// on the user-interface thread. Other members, signals and methods of other signatures are
// not reachable from the page.
class ZAVLITE_WEBVIEW_EXPORT KxWebViewJSApiHandler : public QObject
{
    Q_OBJECT
public:
    KxWebViewJSApiHandler(QObject* parent, KxWebViewAsynJSObject* jsObject);
    ~KxWebViewJSApiHandler() override;

    // The bridge object this handler belongs to; null once it is gone.
    KxWebViewAsynJSObject* jsObject() const;

    // The call's argument object as a map. Anything but a JSON object (no text, broken JSON, an
    // array or a plain value) gives an empty map; with warnOnInvalid set that case is also
    // written to the host log under the category "zavlite.webview".
    QVariantMap parseContextArgs(KxWebViewJSContext& context, bool warnOnInvalid);

private:
    QPointer<KxWebViewAsynJSObject> m_jsObject;
};
