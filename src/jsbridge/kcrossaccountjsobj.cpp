#include "jsbridge/kcrossaccountjsobj.h"

#include "jsbridge/kcrossaccountjshandle.h"
#include "panels/kimageschemehandler.h"
#include "softbus/jsapi/kcommunicatorjshandler.h"
#include "zavlite/webview/kxwebviewcontainer.h"
#include "zavlite/webview/kxwebviewscheme.h"

#include <QMetaMethod>
#include <QWidget>

namespace {

// The handle's signals and the owner slots they reach, as Qt's signature texts.
struct Forward
{
    const char* signal;
    const char* slot;
};

constexpr Forward kForwards[] = {
    { "sigWebLoadFinish()", "onWebLoadFinish()" },
    { "sigSetIgnoreTaskId(QString)", "onSetIgnoreTaskId(QString)" },
    { "sigSetInternalHosts(QSet<QString>)", "onSetInternalHosts(QSet<QString>)" },
    { "sigSetSearchId(quint64)", "onSetSearchId(quint64)" },
    { "sigSetSearchDeviceTaskId(QString,QString)", "onSetSearchDeviceTaskId(QString,QString)" },
    { "sigResized()", "onResized()" },
    { "sigRetryTask(QString,QString)", "onRetryTask(QString,QString)" },
};

} // namespace

KCrossAccountJsObj::KCrossAccountJsObj(KxWebViewContainer* container, QObject* owner)
    : KxWebViewAsynJSObject(container, container)
    , m_owner(owner)
{
    // The pages show their file-type icons through this scheme; every container shares the
    // one handler of the process.
    if (container) {
        container->addCustomScheme(KxWebViewScheme { QStringLiteral("crossaccounttransferimg"),
            QString(), KImageSchemeHandler::instance() });
    }
}

KCrossAccountJsObj::~KCrossAccountJsObj() = default;

void KCrossAccountJsObj::initHandlers()
{
    if (isHandlersValid())
        return;
    auto* handle = new KCrossAccountJsHandle(this, this, qobject_cast<QWidget*>(m_owner.data()));
    handle->setInitData(m_initData);
    setHandler(QStringLiteral("crossaccount"), handle);
    setHandler(QStringLiteral("softbus.communicator"),
        new SoftBus::Business::JsApiHander::KCommunicatorJSHandler(this, this));
    // m_owner is a QPointer and reads null once the panel is gone; the handlers are then still
    // registered, with no widget and no connections.
    if (m_owner)
        forwardSignalsToOwner(handle, m_owner.data());
    KxWebViewAsynJSObject::initHandlers();
}

void KCrossAccountJsObj::forwardSignalsToOwner(QObject* handle, QObject* owner)
{
    const QMetaObject* handleMeta = handle->metaObject();
    const QMetaObject* ownerMeta = owner->metaObject();
    for (const Forward& forward : kForwards) {
        // A panel takes only the signals it has a slot for.
        const int slotIndex
            = ownerMeta->indexOfSlot(QMetaObject::normalizedSignature(forward.slot).constData());
        if (slotIndex < 0)
            continue;
        const int signalIndex = handleMeta->indexOfSignal(
            QMetaObject::normalizedSignature(forward.signal).constData());
        QObject::connect(
            handle, handleMeta->method(signalIndex), owner, ownerMeta->method(slotIndex));
    }
}
