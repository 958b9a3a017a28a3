/*
 * Hooks into the channel double and turns its placed calls into Request entries, each answered
 * through deliverReply under the call's own request id. A send gets a task id, which a test later
 * passes to answer to raise the matching event. Replies are queued, while events go out at once as
 * broadcasts, so a test has to let the event loop run before a caller knows its task id.
 */
#include "support/kfakesoftbus.h"

#include <QCoreApplication>
#include <QJsonDocument>

namespace {

QJsonObject parse(const std::string& text)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject operationObject(int type, int ability)
{
    return { { QStringLiteral("type"), type }, { QStringLiteral("ability"), ability } };
}

} // namespace

KFakeSoftBus::KFakeSoftBus(KFakeCloudSvrProxy& channel)
    : m_channel(channel)
{
    // The lambda holds this object, so the channel must outlive it and the destructor has to take
    // the hook out again.
    m_channel.setCallHook([this](const KFakeCloudSvrProxy::Call& call) { onCall(call); });
}

KFakeSoftBus::~KFakeSoftBus()
{
    m_channel.setCallHook(nullptr);
}

void KFakeSoftBus::onCall(const KFakeCloudSvrProxy::Call& call)
{
    const zor::lumo::LumoIpcArg* arg = call.lumoIpcArg();
    // Other calls stay unanswered here; they are still in the channel's own list.
    if (!arg || arg->method != "requestSoftBusCommunicator")
        return;
    const auto method = arg->argMap.find("__method__");
    if (method == arg->argMap.end())
        return;
    Request request;
    request.method = QString::fromStdString(method->second);
    if (request.method == QLatin1String("send")) {
        const auto content = arg->argMap.find("content");
        // Missing or unparsable content becomes an empty object, so the send is recorded with type
        // and ability 0 and still answered.
        const QJsonObject envelope
            = content == arg->argMap.end() ? QJsonObject() : parse(content->second);
        const QJsonObject operation = envelope.value(QStringLiteral("operation")).toObject();
        request.type = operation.value(QStringLiteral("type")).toInt();
        request.ability = operation.value(QStringLiteral("ability")).toInt();
        request.body = envelope.value(QStringLiteral("body")).toString();
        // A failed send is recorded too, but keeps task id -1 and takes no number from the
        // sequence.
        if (m_failSends) {
            m_requests.append(request);
            m_channel.deliverReply(call.requestId, false, {});
            return;
        }
        // Ids start at 100 and travel as text, so the first send is answered with "100" under
        // "__return__".
        request.taskId = m_nextTask++;
        m_requests.append(request);
        m_channel.deliverReply(call.requestId, true,
            KFakeCloudSvrProxy::result(0, { { "__return__", std::to_string(request.taskId) } }));
        return;
    }
    // Here the operation is an argument of its own, not part of an envelope, and the reply carries
    // no task id.
    const auto operationText = arg->argMap.find("operation");
    const QJsonObject operation
        = operationText == arg->argMap.end() ? QJsonObject() : parse(operationText->second);
    request.type = operation.value(QStringLiteral("type")).toInt();
    request.ability = operation.value(QStringLiteral("ability")).toInt();
    m_requests.append(request);
    m_channel.deliverReply(call.requestId, true, KFakeCloudSvrProxy::result(0));
}

QList<KFakeSoftBus::Request> KFakeSoftBus::sends(int type, int ability) const
{
    QList<Request> result;
    for (const Request& request : m_requests) {
        if (request.method == QLatin1String("send") && request.type == type
            && request.ability == ability)
            result.append(request);
    }
    return result;
}

QString KFakeSoftBus::broadcast(const QJsonObject& event)
{
    // "force=true" lets the Base64 padding keep its "=".
    return QStringLiteral("act=broadcast&force=true&SoftBusEvent=")
        + QString::fromLatin1(QJsonDocument(event).toJson(QJsonDocument::Compact).toBase64());
}

void KFakeSoftBus::answer(qint64 taskId, const QString& body, int code, bool done)
{
    QJsonObject envelope { { QStringLiteral("taskId"), taskId }, { QStringLiteral("body"), body },
        { QStringLiteral("done"), done } };
    // The operation is looked up from the recorded send; for an unknown task id the event goes out
    // without one, as it does after clear().
    for (const Request& request : qAsConst(m_requests)) {
        if (request.taskId == taskId)
            envelope.insert(
                QStringLiteral("operation"), operationObject(request.type, request.ability));
    }
    // The envelope is nested as JSON text, not as an object, so a receiver has to parse twice.
    m_channel.emitBroadcast(broadcast({ { QStringLiteral("__method__"), QStringLiteral("send") },
        { QStringLiteral("__code__"), code },
        { QStringLiteral("__return__"), compact(envelope) } }));
}

void KFakeSoftBus::emitListen(int type, int ability, const QString& body, int code, int channelType)
{
    // Raised whether or not a listen request was recorded for this operation.
    const QJsonObject envelope { { QStringLiteral("operation"), operationObject(type, ability) },
        { QStringLiteral("body"), body }, { QStringLiteral("channelType"), channelType } };
    m_channel.emitBroadcast(
        broadcast({ { QStringLiteral("__method__"), QStringLiteral("listenMessage") },
            { QStringLiteral("__action__"), compact(operationObject(type, ability)) },
            { QStringLiteral("__code__"), code },
            { QStringLiteral("__return__"), compact(envelope) } }));
}
