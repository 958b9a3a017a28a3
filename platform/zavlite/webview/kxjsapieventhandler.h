#pragma once

#include "zavlite/webview/zavlite_webview_export.h"

#include <QObject>
#include <QString>

// Raises named events in a page. Each container owns one (KxWebViewContainer::eventHandler)
// wired to its page; one made on its own only reports through eventBroadcast, which suits
// code that runs without a web view.
class ZAVLITE_WEBVIEW_EXPORT KxJSApiEventHandler : public QObject
{
    Q_OBJECT
public:
    explicit KxJSApiEventHandler(QObject* parent = nullptr);
    ~KxJSApiEventHandler() override;

    // The page's listeners of `name` receive `text` (parsed when it is JSON). Events raised
    // while no document is connected are dropped.
    virtual void broadcastEventToCurrentWebview(const QString& name, const QString& text);

signals:
    // Every event raised, in order.
    void eventBroadcast(const QString& name, const QString& text);
};
