#pragma once

#include "zavlite/webview/kxwebviewjsapihandler.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <QWidget>

class KxWebViewAsynJSObject;
class KxWebViewJSContext;

// The page methods of the "crossaccount" handler. Each answers at once through the call's
// result object; later outcomes reach the page as events or the panel as signals.
class KCrossAccountJsHandle : public KxWebViewJSApiHandler
{
    Q_OBJECT
    Q_DISABLE_COPY(KCrossAccountJsHandle)
public:
    KCrossAccountJsHandle(QObject* parent, KxWebViewAsynJSObject* jsObject, QWidget* owner);
    ~KCrossAccountJsHandle() override;

    QVariantMap initData() const { return m_initData; }
    void setInitData(const QVariantMap& data) { m_initData = data; }

Q_SIGNALS:
    void sigWebLoadFinish();
    void sigSetIgnoreTaskId(const QString& taskIdList);
    void sigSetInternalHosts(const QSet<QString>& hosts);
    void sigSetSearchId(quint64 searchId);
    void sigSetSearchDeviceTaskId(const QString& taskId, const QString& fileId);
    void sigResized();

public:
    // The page has loaded and can take events.
    Q_INVOKABLE void pageReady(KxWebViewJSContext& context);
    // Closes the panel; "taskIdList" names tasks the panel should not show again.
    Q_INVOKABLE void closeWebView(KxWebViewJSContext& context);
    // "hosts": host names joined by commas, whose links open in the system browser.
    Q_INVOKABLE void setInternalHosts(KxWebViewJSContext& context);

private:
    QPointer<QWidget> m_owner;
    QVariantMap m_initData;
};
