#include "jsbridge/kcrossaccountjshandle.h"

#include "core/writelog.h"
#include "zavlite/webview/kxwebviewasynjsobject.h"
#include "zavlite/webview/kxwebviewjscontext.h"

namespace {

const QString kResult = QStringLiteral("result");

QString tag(const char* method)
{
    return QStringLiteral("KCrossAccountJsHandle::") + QLatin1String(method);
}

} // namespace

KCrossAccountJsHandle::KCrossAccountJsHandle(
    QObject* parent, KxWebViewAsynJSObject* jsObject, QWidget* owner)
    : KxWebViewJSApiHandler(parent, jsObject)
    , m_owner(owner)
{
    qRegisterMetaType<QSet<QString>>("QSet<QString>");
}

KCrossAccountJsHandle::~KCrossAccountJsHandle() = default;

void KCrossAccountJsHandle::pageReady(KxWebViewJSContext& context)
{
    Q_UNUSED(context)
    Q_EMIT sigWebLoadFinish();
}

void KCrossAccountJsHandle::closeWebView(KxWebViewJSContext& context)
{
    const QString taskIdList
        = parseContextArgs(context, true).value(QStringLiteral("taskIdList")).toString();
    if (!taskIdList.isEmpty())
        Q_EMIT sigSetIgnoreTaskId(taskIdList);
    if (m_owner && m_owner->window())
        m_owner->window()->close();
}

void KCrossAccountJsHandle::setInternalHosts(KxWebViewJSContext& context)
{
    const QString hosts = parseContextArgs(context, true).value(QStringLiteral("hosts")).toString();
    if (hosts.isEmpty()) {
        context.result().insert(kResult, false);
        writeLog(QStringLiteral("hosts is empty"), tag("setInternalHosts"));
        return;
    }
    context.result().insert(kResult, true);
    const QStringList parts = hosts.split(QLatin1Char(','), Qt::SkipEmptyParts);
    Q_EMIT sigSetInternalHosts(QSet<QString>(parts.begin(), parts.end()));
}
