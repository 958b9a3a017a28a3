#include "jsbridge/kservicestatus.h"

#include "zavlite/kcloudsvrproxy.h"
#include "zavlite/kcoreapplication.h"

#include <QMetaMethod>
#include <QVariant>

namespace {

const char kConnectedProperty[] = "connected";
const char kConnectedSignal[] = "connectedChanged(bool)";

} // namespace

KServiceStatus::KServiceStatus(QObject* parent)
    : QObject(parent)
{ }

KServiceStatus::~KServiceStatus() = default;

bool KServiceStatus::runningOf(const KCloudSvrProxy* proxy)
{
    if (!proxy)
        return false;
    const QVariant connected = proxy->property(kConnectedProperty);
    return !connected.isValid() || connected.toBool();
}

bool KServiceStatus::running()
{
    return runningOf(KCoreApplication::currentCloudSvrProxy());
}

void KServiceStatus::follow()
{
    KCloudSvrProxy* proxy = KCoreApplication::currentCloudSvrProxy();
    if (proxy == m_proxy && proxy)
        return;
    if (m_proxy)
        m_proxy->disconnect(this);
    m_proxy = proxy;
    m_last = runningOf(proxy);
    if (!proxy || proxy->metaObject()->indexOfSignal(kConnectedSignal) < 0)
        return;
    // Connected by name: the module knows the proxy only as KCloudSvrProxy.
    connect(proxy, SIGNAL(connectedChanged(bool)), this, SLOT(onConnectedChanged(bool)));
}

void KServiceStatus::onConnectedChanged(bool connected)
{
    if (connected == m_last)
        return;
    m_last = connected;
    Q_EMIT runningChanged(connected);
}
