#pragma once

#include "zavlite/webview/kxwebviewasynjsobject.h"

#include <QPointer>
#include <QVariantMap>

class KxWebViewContainer;

// The object a panel's page sees as "clientAPI": registers the plug-in's handlers and hands
// the handle's signals on to the panel that owns it.
class KCrossAccountJsObj : public KxWebViewAsynJSObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KCrossAccountJsObj)
public:
    // The container is parent and runner; owner is the panel.
    KCrossAccountJsObj(KxWebViewContainer* container, QObject* owner);
    ~KCrossAccountJsObj() override;

    void setInitData(const QVariantMap& data) { m_initData = data; }
    QVariantMap initData() const { return m_initData; }

    void initHandlers() override;

private:
    void forwardSignalsToOwner(QObject* handle, QObject* owner);

    QPointer<QObject> m_owner;
    QVariantMap m_initData;
};
