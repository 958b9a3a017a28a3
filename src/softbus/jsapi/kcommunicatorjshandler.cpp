/*
 * Turns calls made by a web page into requests to the soft-bus proxy and carries the answers back
 * as JSON. Each page call first keeps a copy of its context, then reads its arguments, and either
 * is refused or reaches the shared proxy. One-off replies are published through the kept context,
 * while typed listeners raise named events and their calls are acknowledged at once. Both routes
 * end in a queued step on this object, so nothing reaches the page while its call is still
 * running. Callbacks held by the proxy go through guards, because the proxy outlives any handler.
 */
#include "softbus/jsapi/kcommunicatorjshandler.h"

#include "softbus/business/guardedcallback.h"
#include "softbus/business/kcommunicatorproxy.h"
#include "softbus/jsapi/kpagearguments.h"
#include "softbus/jsapi/pageforms.h"
#include "zavlite/webview/kxjsapieventhandler.h"
#include "zavlite/webview/kxwebviewasynjsobject.h"
#include "zavlite/webview/kxwebviewjscontext.h"

#include <QMetaObject>

namespace SoftBus::Business::JsApiHander {

using Export::CobLifeState;
using Protocol::Internal::CommunicationContent;
using namespace Protocol;

namespace {

// Result code for a call whose arguments could not be read. It is sent with null data and the
// proxy is not asked.
constexpr int kUnusableArguments = 3;

// The proxy is shared by all handlers and never destroyed, so the reference stays valid, and a
// listener registered through it can still be held there after its handler has gone.
KCommunicatorProxy& proxy()
{
    return *KCommunicatorProxy::instance();
}

} // namespace

KCommunicatorJSHandler::KCommunicatorJSHandler(QObject* parent, KxWebViewAsynJSObject* jsObject)
    : KxWebViewJSApiHandler(parent, jsObject)
{ }

KCommunicatorJSHandler::~KCommunicatorJSHandler() = default;

// Must come before any answer: the caller's context is only a reference, whereas replies arrive
// after the method has returned. The shared copy lives as long as some callback or queued step
// still holds it.
KCommunicatorJSHandler::ContextPtr KCommunicatorJSHandler::keep(KxWebViewJSContext& context)
{
    // Set before the copy is taken, so that both the caller's context and the copy are made from a
    // context already marked as kept.
    context.setKeepForLater(true);
    return std::make_shared<KxWebViewJSContext>(context);
}

// The return type is deduced, so this body, like those of the two builders below, has to stand
// above its first use in the file. Record must match the proxy's callback exactly: bool for a
// flag, quint64 for a discover id, otherwise the reply record.
template<typename Record>
auto KCommunicatorJSHandler::publishingReply(const ContextPtr& context)
{
    // The inner function works through self, which the guard supplies. Capturing this instead
    // would go round the guard and could touch a destroyed handler when a late reply comes in.
    return guardedReply<int, Record>(
        this, [context](KCommunicatorJSHandler* self, int code, const Record& record) {
            self->publishLater(context, code, PageForms::data(record));
        });
}

// Unlike a reply, this holds no page context: it needs only the event name, so it can fire any
// number of times after the registering call has been answered.
template<typename Record>
auto KCommunicatorJSHandler::raisingListener(const QString& event)
{
    // Once this handler is gone the registration answers Dead and the proxy drops it.
    return guardedListener<int, Record>(
        this,
        [event](KCommunicatorJSHandler* self, int code, const Record& record) {
            self->raiseLater(event, code, PageForms::data(record));
        },
        CobLifeState::Dead);
}

// For the raw envelope operations, whose callback type returns a life state even for a single
// send. Results go to the kept context and not to an event, so with listenMessage one context may
// be published many times.
auto KCommunicatorJSHandler::publishingContent(const ContextPtr& context)
{
    return guardedListener<int, CommunicationContent>(
        this,
        [context](KCommunicatorJSHandler* self, int code, const CommunicationContent& content) {
            self->publishLater(context, code, PageForms::contentData(content));
        },
        CobLifeState::Dead);
}

// Ends a call before it reaches the proxy. For example, getDeviceInfo without a readable device
// gives the page code 3 with null data. The caller must return right after it, or the page would
// get a second answer for the same call.
void KCommunicatorJSHandler::refuse(const ContextPtr& context)
{
    publishLater(context, kUnusableArguments, QJsonValue::Null);
}

// Code 0 here means the request was handed to the proxy. It does not reflect the life state the
// proxy returned, nor any later outcome.
void KCommunicatorJSHandler::acknowledge(const ContextPtr& context)
{
    publishLater(context, 0, QJsonValue::Null);
}

void KCommunicatorJSHandler::publishLater(
    const ContextPtr& context, int code, const QJsonValue& data)
{
    // Queued even on this thread: an answer given while the page's call is still running would
    // overtake the call's own return, and answers and events keep their order in one queue.
    const QJsonObject result = PageForms::result(code, data);
    // Passing this as the context object makes Qt drop the queued step if the handler is destroyed
    // first, which is why the raw this in the capture is sound. The result was built beforehand,
    // so the step does not depend on the reply record still existing.
    QMetaObject::invokeMethod(
        this,
        [this, context, result] {
            // Looked up when the step runs, not when it is queued, since the page's object may
            // have gone in between. The answer is then dropped.
            KxWebViewAsynJSObject* object = jsObject();
            if (!object)
                return;
            // Set just before publishing and not when queuing: a context shared by several queued
            // messages would otherwise hold the last result by the time the first one is
            // published.
            context->setResult(result);
            object->publishResult(*context);
        },
        Qt::QueuedConnection);
}

// Serialises the result at once and queues the text, so the event shows the record as it was when
// the listener was called. Without a page object or event handler at delivery time, the event is
// lost and not retried.
void KCommunicatorJSHandler::raiseLater(const QString& event, int code, const QJsonValue& data)
{
    const QString text = PageForms::compactText(PageForms::result(code, data));
    QMetaObject::invokeMethod(
        this,
        [this, event, text] {
            KxWebViewAsynJSObject* object = jsObject();
            KxJSApiEventHandler* events = object ? object->eventHandler() : nullptr;
            if (events)
                events->broadcastEventToCurrentWebview(event, text);
        },
        Qt::QueuedConnection);
}

// The simplest form of a replying call: keep the context, then let the reply publish through it.
// Nothing is acknowledged, because the reply itself is the answer.
void KCommunicatorJSHandler::isDeviceOnline(KxWebViewJSContext& context)
{
    const ContextPtr kept = keep(context);
    proxy().isDeviceOnline(publishingReply<bool>(kept));
}

void KCommunicatorJSHandler::appendDeviceAbility(KxWebViewJSContext& context)
{
    const ContextPtr kept = keep(context);
    Ability ability;
    if (!KPageArguments(parseContextArgs(context, true)).record("ability", ability)) {
        refuse(kept);
        return;
    }
    proxy().appendDeviceAbility(ability, publishingReply<DeviceResponse<LastModifiedTime>>(kept));
}

void KCommunicatorJSHandler::getDeviceInfoList(KxWebViewJSContext& context)
{
    const ContextPtr kept = keep(context);
    // The status is passed on as read; this call has no refusal path of its own.
    const int status = KPageArguments(parseContextArgs(context, true)).integer("deviceStatus");
    proxy().getDeviceInfoList(status, publishingReply<DeviceResponse<DeviceInfoList>>(kept));
}

void KCommunicatorJSHandler::getDeviceInfo(KxWebViewJSContext& context)
{
    const ContextPtr kept = keep(context);
    DeviceKey device;
    if (!KPageArguments(parseContextArgs(context, true)).record("device", device)) {
        refuse(kept);
        return;
    }
    proxy().getDeviceInfo(device, publishingReply<DeviceResponse<DeviceInfo>>(kept));
}

void KCommunicatorJSHandler::getCurrentDeviceInfo(KxWebViewJSContext& context)
{
    const ContextPtr kept = keep(context);
    proxy().getCurrentDeviceInfo(publishingReply<DeviceResponse<DeviceInfo>>(kept));
}

void KCommunicatorJSHandler::renameDevice(KxWebViewJSContext& context)
{
    const ContextPtr kept = keep(context);
    const KPageArguments args(parseContextArgs(context, true));
    DeviceNameRequest request;
    // Only the device decides whether the call is refused. The new name is read afterwards and
    // handed on unchecked.
    if (!args.record("device", request.device)) {
        refuse(kept);
        return;
    }
    request.name = args.string("newName");
    proxy().renameDevice(request, publishingReply<DeviceResponse<LastModifiedTime>>(kept));
}

void KCommunicatorJSHandler::deleteDeviceInfo(KxWebViewJSContext& context)
{
    const ContextPtr kept = keep(context);
    DeviceKey device;
    if (!KPageArguments(parseContextArgs(context, true)).record("device", device)) {
        refuse(kept);
        return;
    }
    proxy().deleteDeviceInfo(device, publishingReply<DeviceResponse<LastModifiedTime>>(kept));
}

void KCommunicatorJSHandler::sendMsg(KxWebViewJSContext& context)
{
    const ContextPtr kept = keep(context);
    Json::Value req;
    SendMsgRequest request;
    // Two stages: the JSON object is taken out first, and the form reader runs only if that
    // worked, so it never sees an unset value.
    if (!KPageArguments(parseContextArgs(context, true)).object("req", req)
        || !PageForms::readSendMsgRequest(req, request)) {
        refuse(kept);
        return;
    }
    proxy().sendMsg(request, publishingReply<AckMsg>(kept));
}

void KCommunicatorJSHandler::handleMsg(KxWebViewJSContext& context)
{
    const ContextPtr kept = keep(context);
    HandleMsgRequest request;
    if (!KPageArguments(parseContextArgs(context, true)).record("req", request)) {
        refuse(kept);
        return;
    }
    proxy().handleMsg(request, publishingReply<AckProcess>(kept));
}

void KCommunicatorJSHandler::listenCurrentDeviceOnlineChange(KxWebViewJSContext& context)
{
    const ContextPtr kept = keep(context);
    proxy().listenCurrentDeviceOnlineChange(
        raisingListener<bool>(QStringLiteral("event.softbus.currentDeviceOnlineChange")));
    // Queued after the registration, so an event raised while registering would reach the page
    // ahead of this acknowledgement.
    acknowledge(kept);
}

void KCommunicatorJSHandler::listenMsg(KxWebViewJSContext& context)
{
    const ContextPtr kept = keep(context);
    const std::string action = KPageArguments(parseContextArgs(context, true)).utf8("action");
    // The event name is the same for every action. A page listening to several actions has to tell
    // the messages apart by their content.
    proxy().listenMsg(action, raisingListener<KMsg>(QStringLiteral("event.softbus.msg")));
    acknowledge(kept);
}

void KCommunicatorJSHandler::listenOfflineMsgNotice(KxWebViewJSContext& context)
{
    const ContextPtr kept = keep(context);
    const std::string action = KPageArguments(parseContextArgs(context, true)).utf8("action");
    proxy().listenOfflineMsgNotice(
        action, raisingListener<UnreadNumItem>(QStringLiteral("event.softbus.offlineMsgNotice")));
    acknowledge(kept);
}

void KCommunicatorJSHandler::listenDeviceInfoChange(KxWebViewJSContext& context)
{
    const ContextPtr kept = keep(context);
    proxy().listenDeviceInfoChange(
        raisingListener<NoticeStatus>(QStringLiteral("event.softbus.deviceInfoChange")));
    acknowledge(kept);
}

void KCommunicatorJSHandler::queryOfflineMsg(KxWebViewJSContext& context)
{
    const ContextPtr kept = keep(context);
    QueryOfflineMsgRequest request;
    if (!KPageArguments(parseContextArgs(context, true)).record("req", request)) {
        refuse(kept);
        return;
    }
    proxy().queryOfflineMsg(request, publishingReply<RecvUnread>(kept));
}

void KCommunicatorJSHandler::pingNearFieldDevice(KxWebViewJSContext& context)
{
    const ContextPtr kept = keep(context);
    const KPageArguments args(parseContextArgs(context, true));
    DeviceInfoList devices;
    if (!args.record("devices", devices)) {
        refuse(kept);
        return;
    }
    // The proxy takes the bare list, so it is unwrapped from the record. The timeout is only
    // forwarded, as the waiting is done by the service.
    proxy().pingNearFieldDevice(
        devices.devices, args.integer("timeout"), publishingReply<PingNearFieldResult>(kept));
}

void KCommunicatorJSHandler::listenFileTaskInfo(KxWebViewJSContext& context)
{
    const ContextPtr kept = keep(context);
    const std::string action = KPageArguments(parseContextArgs(context, true)).utf8("action");
    proxy().listenFileTaskInfo(
        action, raisingListener<KFileTaskInfo>(QStringLiteral("event.softbus.fileTaskInfo")));
    acknowledge(kept);
}

void KCommunicatorJSHandler::recoverTaskByOwnerId(KxWebViewJSContext& context)
{
    const ContextPtr kept = keep(context);
    const KPageArguments args(parseContextArgs(context, true));
    DeviceInfo device;
    if (!args.record("deviceInfo", device)) {
        refuse(kept);
        return;
    }
    proxy().recoverTaskByOwnerId(
        args.utf8("ownerId"), args.boolean("isSender"), device, publishingReply<bool>(kept));
}

// Resume, pause and cancel have no callback in the proxy, so the page gets the acknowledgement and
// learns nothing here about the task's outcome.
void KCommunicatorJSHandler::resumeTaskByOwnerId(KxWebViewJSContext& context)
{
    const ContextPtr kept = keep(context);
    proxy().resumeTaskByOwnerId(KPageArguments(parseContextArgs(context, true)).utf8("ownerId"));
    acknowledge(kept);
}

void KCommunicatorJSHandler::pauseTaskByOwnerId(KxWebViewJSContext& context)
{
    const ContextPtr kept = keep(context);
    proxy().pauseTaskByOwnerId(KPageArguments(parseContextArgs(context, true)).utf8("ownerId"));
    acknowledge(kept);
}

void KCommunicatorJSHandler::cancelTaskByOwnerId(KxWebViewJSContext& context)
{
    const ContextPtr kept = keep(context);
    proxy().cancelTaskByOwnerId(KPageArguments(parseContextArgs(context, true)).utf8("ownerId"));
    acknowledge(kept);
}

void KCommunicatorJSHandler::discoverServiceSearch(KxWebViewJSContext& context)
{
    const ContextPtr kept = keep(context);
    DiscoverServiceRequest request;
    if (!KPageArguments(parseContextArgs(context, true)).record("info", request)) {
        refuse(kept);
        return;
    }
    // The answer carries just the discover id. Discovered services are delivered separately, as
    // events, to listeners registered by service name.
    proxy().discoverServiceSearch(request, publishingReply<quint64>(kept));
}

void KCommunicatorJSHandler::listenDiscoverServiceSearch(KxWebViewJSContext& context)
{
    const ContextPtr kept = keep(context);
    const std::string name = KPageArguments(parseContextArgs(context, true)).utf8("serviceName");
    proxy().listenDiscoverServiceSearch(name,
        raisingListener<DiscoverServiceInfoResult>(
            QStringLiteral("event.softbus.discoverService")));
    acknowledge(kept);
}

void KCommunicatorJSHandler::send(KxWebViewJSContext& context)
{
    const ContextPtr kept = keep(context);
    Json::Value value;
    CommunicationContent content;
    if (!KPageArguments(parseContextArgs(context, true)).object("content", value)
        || !PageForms::readContent(value, content)) {
        refuse(kept);
        return;
    }
    proxy().send(content, publishingContent(kept));
}

void KCommunicatorJSHandler::listenMessage(KxWebViewJSContext& context)
{
    const ContextPtr kept = keep(context);
    Json::Value value;
    Operation operation;
    if (!KPageArguments(parseContextArgs(context, true)).object("operation", value)
        || !PageForms::readOperation(value, operation)) {
        refuse(kept);
        return;
    }
    // No acknowledgement, unlike the typed listeners: this call's own context carries the
    // messages, and an extra code 0 with null data would look like one of them.
    proxy().listenMessage(operation, publishingContent(kept));
}

} // namespace SoftBus::Business::JsApiHander
