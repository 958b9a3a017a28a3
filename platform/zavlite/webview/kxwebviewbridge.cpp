/*
 * Carries calls from the page to handler methods and their results back as signals. A call goes
 * from invoke, which parses it, to accept, which finds the object or makes the call wait, and on
 * to dispatch, which runs the method with a context. The object name, session and call id travel
 * with the call and its context, so that an answer or failure can be matched to its call. The
 * document check is repeated at each stage where time may have passed, since the page can show
 * another document by then.
 */
#include "zavlite/webview/kxwebviewbridge.h"

#include "zavlite/kxloggerlite.h"
#include "zavlite/webview/kxwebviewasynjsobject.h"
#include "zavlite/webview/kxwebviewjscontext.h"
#include "zavlite/webview/kxwebviewpagecall.h"

#include <QJsonDocument>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QTimer>

namespace {

// These codes go to the page as the code argument of the failed signal.
const QString kNoObject = QStringLiteral("E_NO_OBJECT");
const QString kNoHandler = QStringLiteral("E_NO_HANDLER");
const QString kNoMethod = QStringLiteral("E_NO_METHOD");
const QString kNotAllowed = QStringLiteral("E_NOT_ALLOWED");
const QString kBadCall = QStringLiteral("E_BAD_CALL");

QString compactJson(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Only plain identifiers are looked up, so that a page cannot name a signature of its own.
bool isMethodName(const QString& name)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return identifier.match(name).hasMatch();
}

// Finds the method by its full signature, so "open" matches only open(KxWebViewJSContext&) and an
// overload with other parameters is not reachable. The result is an invalid QMetaMethod when the
// name is no identifier, nothing matches, or the match is a signal, which a page must not be able
// to emit.
QMetaMethod pageMethod(const QObject* handler, const QString& name)
{
    if (!isMethodName(name))
        return {};
    const QByteArray signature
        = QByteArray(name.toLatin1() + QByteArrayLiteral("(KxWebViewJSContext&)"));
    const QMetaObject* meta = handler->metaObject();
    // indexOfMethod compares text exactly, so the signature has to be in Qt's normalised form.
    const QByteArray normalized = QMetaObject::normalizedSignature(signature.constData());
    const int index = meta->indexOfMethod(normalized.constData());
    if (index < 0)
        return {};
    const QMetaMethod method = meta->method(index);
    if (method.methodType() == QMetaMethod::Signal)
        return {};
    return method;
}

} // namespace

QString KxWebViewBridge::channelId()
{
    return QStringLiteral("kxWebView");
}

KxWebViewBridge::KxWebViewBridge(QObject* parent)
    : QObject(parent)
{ }

KxWebViewBridge::~KxWebViewBridge() = default;

// Replaces any object of that name. The timer is tied to this bridge, so the replay is dropped if
// the bridge is destroyed first.
void KxWebViewBridge::setJavaScriptObject(const QString& name, KxWebViewAsynJSObject* object)
{
    // A null entry stays: the page learns that the object is gone instead of waiting for it.
    m_objects.insert(name, object);
    if (!object)
        return;
    // Waiting calls run from the event loop, not inside the host's set-up call.
    QTimer::singleShot(0, this, [this, name] { replayWaiting(name); });
}

KxWebViewAsynJSObject* KxWebViewBridge::javaScriptObject(const QString& name) const
{
    return m_objects.value(name);
}

// Static because the context itself knows its bridge, which may be gone when a late answer
// arrives. True means that the bridge is alive; an answer withheld by the document check also
// returns true.
bool KxWebViewBridge::publish(const KxWebViewJSContext& context)
{
    auto* bridge = qobject_cast<KxWebViewBridge*>(context.m_bridge.data());
    if (!bridge)
        return false;
    if (!bridge->documentAllowed())
        return true;
    emit bridge->answered(
        context.m_objectName, context.m_session, context.m_callId, compactJson(context.m_result));
    return true;
}

void KxWebViewBridge::raiseEvent(const QString& name, const QString& text)
{
    if (documentAllowed())
        emit eventRaised(name, text);
}

void KxWebViewBridge::invoke(
    const QString& objectName, const QString& session, int callId, const QString& callJson)
{
    // The return address is filled in before parsing, so that a call whose text cannot be read can
    // still be failed under its own id.
    Call call { objectName, session, callId, {}, {}, {} };
    if (!documentAllowed()) {
        fail(call, kNotAllowed, QStringLiteral("the document may not use the bridge"));
        return;
    }
    KxWebViewPageCall parsed;
    if (!KxWebViewPageCall::parse(callJson, &parsed)) {
        fail(call, kBadCall, QStringLiteral("the call is not a page call: ") + callJson.left(200));
        return;
    }
    call.handlerName = parsed.handlerName;
    call.methodName = parsed.methodName;
    call.argumentsJson = parsed.argumentsJson;
    accept(call);
}

void KxWebViewBridge::accept(const Call& call)
{
    // Repeated here because replayed calls skip invoke, and the document may have changed while
    // they waited.
    if (!documentAllowed()) {
        fail(call, kNotAllowed, QStringLiteral("the document may not use the bridge"));
        return;
    }
    const QString& objectName = call.objectName;
    // A name that was never set makes the call wait, a name whose object is null or destroyed
    // fails it, and a live object receives it.
    const auto found = m_objects.constFind(objectName);
    if (found == m_objects.constEnd()) {
        m_waiting.append(call);
        return;
    }
    if (found->isNull()) {
        fail(call, kNoObject, QStringLiteral("no object named ") + objectName);
        return;
    }
    dispatch(found->data(), call);
}

void KxWebViewBridge::dispatch(KxWebViewAsynJSObject* object, const Call& call)
{
    // Handlers are registered on the first call that needs them, so this must come before the
    // lookup.
    if (!object->isHandlersValid())
        object->initHandlers();
    KxWebViewJSApiHandler* handler = object->handler(call.handlerName);
    if (!handler) {
        fail(call, kNoHandler, QStringLiteral("no handler named ") + call.handlerName);
        return;
    }
    const QMetaMethod method = pageMethod(handler, call.methodName);
    if (!method.isValid()) {
        fail(call, kNoMethod,
            QStringLiteral("handler ") + call.handlerName + QStringLiteral(" has no method ")
                + call.methodName);
        return;
    }

    KxWebViewJSContext context(call.handlerName, call.methodName, call.argumentsJson);
    // These four fields are what publish uses to send the result back to this particular call.
    context.m_bridge = this;
    context.m_objectName = call.objectName;
    context.m_session = call.session;
    context.m_callId = call.callId;

    // The method may close the page and with it this bridge.
    const QPointer<KxWebViewBridge> self(this);
    // A direct call finishes before this line returns, so the reference to the local context stays
    // valid while the method runs.
    method.invoke(handler, Qt::DirectConnection, QGenericArgument("KxWebViewJSContext&", &context));
    // A context kept for later is answered through publishResult instead, so nothing is sent for
    // it here.
    if (self && !context.isKeptForLater())
        publish(context);
}

void KxWebViewBridge::fail(const Call& call, const QString& code, const QString& message)
{
    KxLoggerLite::writeWarning(L"zavlite.webview",
        QString(QStringLiteral("page call refused: ") + message).toStdWString());
    emit failed(call.objectName, call.session, call.callId, code, message);
}

void KxWebViewBridge::replayWaiting(const QString& name)
{
    QVector<Call> ready;
    QVector<Call> still;
    for (const Call& call : qAsConst(m_waiting))
        (call.objectName == name ? ready : still).append(call);
    // Stored before any ready call runs, because a method may cause new calls to be added to
    // m_waiting. Both lists keep the order of arrival.
    m_waiting = still;
    for (const Call& call : qAsConst(ready))
        accept(call);
}
