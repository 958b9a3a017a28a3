#pragma once

#include "zavlite/webview/kxwebviewjsapihandler.h"

#include <QJsonValue>
#include <QString>

#include <memory>

class KxWebViewAsynJSObject;
class KxWebViewJSContext;

namespace SoftBus::Business::JsApiHander {

// The soft-bus operations for pages, registered as "softbus.communicator". Every method keeps
// its context and answers later with {"code", "success", "data"} through publishResult; listen
// methods raise their events as {"code", "success", "data"} texts. Answers and events are
// posted to this object's thread, so none reaches the page from inside the call that asked.
// README.md beside this header lists the methods, their arguments and answers.
class KCommunicatorJSHandler : public KxWebViewJSApiHandler
{
    Q_OBJECT
    Q_DISABLE_COPY(KCommunicatorJSHandler)
public:
    KCommunicatorJSHandler(QObject* parent, KxWebViewAsynJSObject* jsObject);
    ~KCommunicatorJSHandler() override;

public Q_SLOTS:
    void isDeviceOnline(KxWebViewJSContext& context);
    void appendDeviceAbility(KxWebViewJSContext& context);
    void getDeviceInfoList(KxWebViewJSContext& context);
    void getDeviceInfo(KxWebViewJSContext& context);
    void getCurrentDeviceInfo(KxWebViewJSContext& context);
    void renameDevice(KxWebViewJSContext& context);
    void deleteDeviceInfo(KxWebViewJSContext& context);
    void sendMsg(KxWebViewJSContext& context);
    void handleMsg(KxWebViewJSContext& context);
    void listenCurrentDeviceOnlineChange(KxWebViewJSContext& context);
    void listenMsg(KxWebViewJSContext& context);
    void listenOfflineMsgNotice(KxWebViewJSContext& context);
    void listenDeviceInfoChange(KxWebViewJSContext& context);
    void queryOfflineMsg(KxWebViewJSContext& context);
    void pingNearFieldDevice(KxWebViewJSContext& context);
    void listenFileTaskInfo(KxWebViewJSContext& context);
    void recoverTaskByOwnerId(KxWebViewJSContext& context);
    void resumeTaskByOwnerId(KxWebViewJSContext& context);
    void pauseTaskByOwnerId(KxWebViewJSContext& context);
    void cancelTaskByOwnerId(KxWebViewJSContext& context);
    void discoverServiceSearch(KxWebViewJSContext& context);
    void listenDiscoverServiceSearch(KxWebViewJSContext& context);
    void send(KxWebViewJSContext& context);
    void listenMessage(KxWebViewJSContext& context);

private:
    using ContextPtr = std::shared_ptr<KxWebViewJSContext>;

    // Takes the answer out of the kit's hands: the copy is what is published, as often as the
    // operation has something to say.
    static ContextPtr keep(KxWebViewJSContext& context);

    template<typename Record>
    auto publishingReply(const ContextPtr& context);
    template<typename Record>
    auto raisingListener(const QString& event);
    auto publishingContent(const ContextPtr& context);

    // Code 3: the arguments were unusable and nothing was asked of the service.
    void refuse(const ContextPtr& context);
    // Code 0 with no data: the request was handed on.
    void acknowledge(const ContextPtr& context);
    void publishLater(const ContextPtr& context, int code, const QJsonValue& data);
    void raiseLater(const QString& event, int code, const QJsonValue& data);
};

} // namespace SoftBus::Business::JsApiHander
