#pragma once

#include "hostipc/lumoipcmetatypes.h"
#include "jsbridge/ktaskidgenerator.h"
#include "softbus/protocol/devicerecords.h"
#include "zavlite/kpluginssettings.h"
#include "zavlite/webview/kxwebviewjsapihandler.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <QWidget>

class KServiceStatus;
class KxWebViewAsynJSObject;
class KxWebViewJSContext;

// The page methods of the "crossaccount" handler. Each answers at once through the call's
// result object; later outcomes reach the page as events or the panel as signals.
class KCrossAccountJsHandle : public KxWebViewJSApiHandler
{
    Q_OBJECT
    Q_DISABLE_COPY(KCrossAccountJsHandle)
public:
    // The taskType of "event.crossaccount.update.taskStatus" that tells the bubble its agreement
    // did not reach the sender.
    static constexpr int AgreeUndeliveredTaskType = 34;
    // The taskType that tells the sending page its request did not reach the device (the ping
    // had no answer from it, or the service could not deliver the request).
    static constexpr int RequestUndeliveredTaskType = 13;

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
    void sigRetryTask(const QString& taskId, const QString& deviceId);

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
    // The bubble looks the share of "taskId" from "deviceInfo" up again, after its lookup failed.
    Q_INVOKABLE void retryTask(KxWebViewJSContext& context);

    // Opens the received cloud file "fileId" in the suite, or shows it in the cloud disk view.
    // A "fileId" that is not a plain id (1 to 128 ASCII letters, digits, '-', '_') is refused.
    Q_INVOKABLE void openCloudFile(KxWebViewJSContext& context);
    Q_INVOKABLE void openCloudLocation(KxWebViewJSContext& context);
    // The remote configuration's device versions ("data", an object) and the number of devices
    // the list shows ("data", an integer).
    Q_INVOKABLE void getDeviceSupportVersion(KxWebViewJSContext& context);
    Q_INVOKABLE void getOthersDeviceDisplayLimitNumber(KxWebViewJSContext& context);
    // Whether the user switched discovery on in the host ("switch").
    Q_INVOKABLE void getDiscoverServiceSwitch(KxWebViewJSContext& context);
    // Switches discovery on or off ("switch").
    Q_INVOKABLE void enableDiscoverService(KxWebViewJSContext& context);
    // Whether the consent dialog has never been shown ("switch").
    Q_INVOKABLE void isFirstEnableDiscoverService(KxWebViewJSContext& context);
    // Asks the user to agree to discovery; the answer switches it and reaches the page as
    // "event.crossaccount.update.discoverServiceStatus".
    Q_INVOKABLE void showFirstEnableDiscoverServiceDlg(KxWebViewJSContext& context);
    // Whether this computer's transfer service runs ("running"); from the first call on, each
    // change reaches the page as "event.crossaccount.update.serviceStatus".
    Q_INVOKABLE void getServiceStatus(KxWebViewJSContext& context);
    // Hands "fileId", "fileName", "fileSize" to the host's transfer helper.
    Q_INVOKABLE void sendFileByTransferHelper(KxWebViewJSContext& context);
    // Starts a device search, or continues the one of "searchId"; the id the service gives
    // reaches the page as "event.crossaccount.discoverServiceSearch".
    Q_INVOKABLE void getOthersDevice(KxWebViewJSContext& context);
    // Whether the suite opens files of the kind of "fileName".
    Q_INVOKABLE void isFileOpen(KxWebViewJSContext& context);
    // The panel's file: "source", "fileId", "fileName", "fileSize".
    Q_INVOKABLE void getBasicInfo(KxWebViewJSContext& context);
    // Image-scheme paths of the file-type icons named in "icons".
    Q_INVOKABLE void getSkinIcon(KxWebViewJSContext& context);

public Q_SLOTS:
    // The consent dialog's answer: 1 (accepted) switches discovery on, anything else off.
    void onLiteContentDlgFinish(int result);

public:
    // Fixes the owner's window at "height" design pixels.
    Q_INVOKABLE void setWebHeight(KxWebViewJSContext& context);
    // Shows the received files in the host's start page.
    Q_INVOKABLE void lookReceiveFile(KxWebViewJSContext& context);
    // The transfer limits of the remote configuration.
    Q_INVOKABLE void getTesData(KxWebViewJSContext& context);

private Q_SLOTS:
    // The host's answer to sendFileByTransferHelper; only a failure is written down.
    void onSendFileByTransferHelperCallBack(
        bool ok, const QString& requestId, const zor::lumo::LumoIpcResult& result);

private:
    void replyToTask(KxWebViewJSContext& context, const char* method, const QString& word);
    static void onRequestDelivered(const QPointer<KCrossAccountJsHandle>& self,
        const QString& taskId, const QString& deviceJson, const QString& deviceId, bool delivered);
    static void onAgreeDelivered(const QPointer<KCrossAccountJsHandle>& self, const QString& taskId,
        const SoftBus::Protocol::DeviceInfo& device, bool delivered);
    void switchDiscoverService(bool on);
    void raiseEvent(const QString& name, const QString& jsonText);
    // event.crossaccount.update.discoverServiceStatus
    void raiseStatusEvent(bool on);

    QPointer<QWidget> m_owner;
    // Made at the first getServiceStatus.
    QPointer<KServiceStatus> m_serviceStatus;
    KTaskIdGenerator m_taskIds;
    QVariantMap m_initData;
    KPluginsSettings m_pluginSettings { KHostSettings::Scope::User,
        QStringLiteral("kmeridworkarea") };
};
