#pragma once

#include "jsbridge/ktaskidgenerator.h"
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

    // Asks the device in "deviceInfo" whether it takes the file "fileName"; answers the new
    // "taskId" and tells the panel that the task belongs to "fileId".
    Q_INVOKABLE void requestTransFileToOther(KxWebViewJSContext& context);
    // The device agreed: sends it the file's cloud reference ("cid", "fileId", "fileName",
    // "fileSize") for "taskId".
    Q_INVOKABLE void sendTransFileToOthers(KxWebViewJSContext& context);
    // Withdraws the request "taskId" from the device.
    Q_INVOKABLE void cancelsTransFileToOthers(KxWebViewJSContext& context);
    // Replies of the receiving side to the device that sent "taskId": done, accepted, declined
    // (with "reason"; the task is then not shown again).
    Q_INVOKABLE void finishTask(KxWebViewJSContext& context);
    Q_INVOKABLE void receiveTask(KxWebViewJSContext& context);
    Q_INVOKABLE void rejectTask(KxWebViewJSContext& context);

private:
    void replyToTask(KxWebViewJSContext& context, const char* method, const QString& word);

    QPointer<QWidget> m_owner;
    KTaskIdGenerator m_taskIds;
    QVariantMap m_initData;
};
