// The discovery and device methods of the "crossaccount" handler: the discovery switch, the
// one-time consent dialog, device searches and the values that shape the device list.

#include "jsbridge/kcrossaccountjshandle.h"

#include "core/kcrossaccounttransfermgr.h"
#include "core/writelog.h"
#include "jsbridge/kcrossaccountjshandle_p.h"
#include "jsbridge/kdiscoveryswitchsetting.h"
#include "jsbridge/kservicestatus.h"
#include "softbus/business/guardedcallback.h"
#include "softbus/business/kcommunicatorproxy.h"
#include "softbus/protocol/requestrecords.h"
#include "zavlite/jsonhelper.h"
#include "zavlite/ui/klitecontentdlg.h"
#include "zavlite/webview/kxjsapieventhandler.h"
#include "zavlite/webview/kxwebviewasynjsobject.h"
#include "zavlite/webview/kxwebviewjscontext.h"

#include <QJsonObject>

using namespace JsHandleDetail;
using SoftBus::Business::guardedReply;
using SoftBus::Business::KCommunicatorProxy;
using SoftBus::Protocol::DiscoverServiceRequest;

namespace {

const QString kSwitch = QStringLiteral("switch");
const QString kFirstEnable = QStringLiteral("firstEnableDiscoverService");

// These values go out as the request's operation number, so renumbering them changes what the
// service is asked to do.
enum DiscoverOperation { NewSearch = 0, ContinueSearch = 1, SwitchOn = 2, SwitchOff = 3 };

// Builds the one request shape that searches and the switch share. The id is 0 except when a
// search is continued.
DiscoverServiceRequest discoverRequest(int operation, quint64 id)
{
    DiscoverServiceRequest request;
    request.name = QStringLiteral("zor_softbus_service_discovery");
    request.type = 0;
    request.id = id;
    request.operation = operation;
    return request;
}

// A search id as the pages send it back: a whole number that is not negative, or decimal text.
quint64 searchIdArg(const QVariantMap& args)
{
    const QString key = QStringLiteral("searchId");
    const QVariant value = args.value(key);
    // Text goes through the unsigned parser because integerArg is signed: "9223372036854775808" is
    // kept here but would become 0 there.
    if (value.userType() == QMetaType::QString) {
        bool ok = false;
        const quint64 id = value.toString().toULongLong(&ok);
        return ok ? id : 0;
    }
    const qint64 id = integerArg(args, key);
    // 0 means "no id", so a negative, fractional or missing number makes getOthersDevice start a
    // new search.
    return id > 0 ? static_cast<quint64>(id) : 0;
}

} // namespace

void KCrossAccountJsHandle::getDiscoverServiceSwitch(KxWebViewJSContext& context)
{
    KDiscoverySwitchSetting::followService();
    const bool stored = KDiscoverySwitchSetting::stored();
    context.result().insert(kSwitch, stored);
    // The page needs its answer now, but the record may be behind the service: switched while
    // this host did not follow it (not running, no connection, a service started with another
    // switch). The page hears the service's word when it differs.
    KDiscoverySwitchSetting::askService(
        guardedReply<bool>(this, [stored](KCrossAccountJsHandle* self, bool on) {
            if (on != stored)
                self->raiseStatusEvent(on);
        }));
}

void KCrossAccountJsHandle::getServiceStatus(KxWebViewJSContext& context)
{
    if (!m_serviceStatus) {
        m_serviceStatus = new KServiceStatus(this);
        connect(m_serviceStatus, &KServiceStatus::runningChanged, this, [this](bool running) {
            writeLog(QStringLiteral("running:%1").arg(running ? 1 : 0), tag("serviceStatus"));
            raiseEvent(QStringLiteral("event.crossaccount.update.serviceStatus"),
                JsonHelper::convertQJsonToString({ { QStringLiteral("running"), running } }));
        });
    }
    // Followed before it is read, so that a change right after the answer is told.
    m_serviceStatus->follow();
    context.result().insert(kResult, true);
    context.result().insert(QStringLiteral("running"), KServiceStatus::running());
}

void KCrossAccountJsHandle::enableDiscoverService(KxWebViewJSContext& context)
{
    // Without a "switch" argument the value converts to false, which switches discovery off. The
    // result set below says that the request was issued, not that the service has acted on it.
    const bool on = parseContextArgs(context, true).value(kSwitch).toBool();
    switchDiscoverService(on);
    context.result().insert(kResult, true);
}

void KCrossAccountJsHandle::isFirstEnableDiscoverService(KxWebViewJSContext& context)
{
    // Stays true until showFirstEnableDiscoverServiceDlg stores false under the same key.
    context.result().insert(kSwitch, m_pluginSettings.value(kFirstEnable, true).toBool());
}

void KCrossAccountJsHandle::showFirstEnableDiscoverServiceDlg(KxWebViewJSContext& context)
{
    auto* dialog = new KLiteContentDlg(m_owner.data(), KLiteContentDlg::InformationIcon);
    connect(dialog, &QDialog::finished, this, &KCrossAccountJsHandle::onLiteContentDlgFinish);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setTitle(tr("device transfer"));
    dialog->setContent(
        QStringLiteral("%1\r\n%2")
            .arg(tr("After it is turned on, other devices discover the machine through the local "
                    "area "
                    "network, and transfer files to the machine at high speed without traffic."),
                tr("You can experience this feature by selecting Transfer between devices when "
                   "sharing "
                   "documents.")));
    dialog->setButtonText(KLiteContentDlg::AcceptButton, tr("ok"));
    dialog->setButtonText(KLiteContentDlg::CancelButton, tr("cancel"));
    dialog->setModal(true);
    dialog->show();
    // The consent counts once given: a dialog closed without it is shown again next time.
    context.result().insert(kResult, true);
}

void KCrossAccountJsHandle::onLiteContentDlgFinish(int result)
{
    const bool on = result == QDialog::Accepted;
    if (on)
        m_pluginSettings.setValue(kFirstEnable, false);
    switchDiscoverService(on);
    raiseStatusEvent(on);
}

void KCrossAccountJsHandle::raiseStatusEvent(bool on)
{
    raiseEvent(QStringLiteral("event.crossaccount.update.discoverServiceStatus"),
        JsonHelper::convertQJsonToString({ { kSwitch, on } }));
}

void KCrossAccountJsHandle::getOthersDevice(KxWebViewJSContext& context)
{
    const quint64 searchId = searchIdArg(parseContextArgs(context, true));
    // A "searchId" of "42" gives operation 1 with id 42; a missing one gives operation 0 with id
    // 0.
    const DiscoverServiceRequest request
        = searchId != 0 ? discoverRequest(ContinueSearch, searchId) : discoverRequest(NewSearch, 0);
    KCommunicatorProxy::instance()->discoverServiceSearch(
        request, guardedReply<int, quint64>(this, [](KCrossAccountJsHandle* self, int, quint64 id) {
            // The panel's signal is emitted before the page's event. An id of 0 is kept from the
            // panel but still reaches the page.
            writeLog(
                QStringLiteral("searchId:%1").arg(id), tag("getOthersDevice::onSearchStarted"));
            if (id != 0)
                Q_EMIT self->sigSetSearchId(id);
            // Written by hand so that an id beyond 2^53 keeps every digit.
            self->raiseEvent(QStringLiteral("event.crossaccount.discoverServiceSearch"),
                QStringLiteral("{\"searchId\":%1}").arg(id));
        }));
    context.result().insert(kResult, true);
}

void KCrossAccountJsHandle::getOthersDeviceDisplayLimitNumber(KxWebViewJSContext& context)
{
    KCrossAccountTransferMgr* manager = managerOrLog("getOthersDeviceDisplayLimitNumber");
    if (!manager) {
        // On failure "data" is left out, so the page has to look at "result" first.
        context.result().insert(kResult, false);
        return;
    }
    context.result().insert(kResult, true);
    context.result().insert(QStringLiteral("data"), manager->othersDeviceDisplayLimit());
}

void KCrossAccountJsHandle::getDeviceSupportVersion(KxWebViewJSContext& context)
{
    KCrossAccountTransferMgr* manager = managerOrLog("getDeviceSupportVersion");
    if (!manager) {
        context.result().insert(kResult, false);
        return;
    }
    context.result().insert(kResult, true);
    context.result().insert(QStringLiteral("data"), manager->deviceSupportVersion());
}

void KCrossAccountJsHandle::switchDiscoverService(bool on)
{
    KDiscoverySwitchSetting::followService();
    // The service's answer to a switch carries no word of how it went (id 0, read as code 4), so
    // the record asks for the switch once the service has answered; one that never answers
    // leaves the record as it was.
    KCommunicatorProxy::instance()->discoverServiceSearch(
        discoverRequest(on ? SwitchOn : SwitchOff, 0), [](int, quint64 id) {
            writeLog(
                QStringLiteral("searchID:%1").arg(id), tag("enableDiscoverService::onSwitched"));
            KDiscoverySwitchSetting::askService();
        });
}

// Takes finished JSON text, which lets getOthersDevice pass an id with its digits intact. The
// event handler is looked up at each call; when there is no web object or no handler, the event is
// dropped without a log line and is not kept for later.
void KCrossAccountJsHandle::raiseEvent(const QString& name, const QString& jsonText)
{
    KxWebViewAsynJSObject* object = jsObject();
    KxJSApiEventHandler* events = object ? object->eventHandler() : nullptr;
    if (events)
        events->broadcastEventToCurrentWebview(name, jsonText);
}
