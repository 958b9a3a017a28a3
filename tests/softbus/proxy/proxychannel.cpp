/*
 * Plays the host for a real communicator proxy whose calls land in a fake cloud channel installed
 * on the application object. Calls recorded by the channel are decoded into requests; a test
 * answers one by its request id, then raises events that travel as base64 JSON in a broadcast. A
 * send has to be accepted before events for its task id can find their way back. Replies are
 * waited for until the event queue has handed them over, while broadcasts return without such a
 * wait.
 */
#include "proxychannel.h"

#include "softbus/protocol/jsonfields.h"
#include "support/waituntil.h"
#include "zavlite/kcoreapplication.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

using SoftBus::Business::KCommunicatorProxy;
using SoftBus::Protocol::Operation;
using SoftBus::Protocol::readFromText;
using SoftBus::Protocol::writeToText;
using SoftBus::Protocol::Internal::CommunicationContent;

namespace {

// Gives null when the running application is of another class, and the callers use the result
// unchecked, so the test program must create a KCoreApplication first.
KCoreApplication* application()
{
    return qobject_cast<KCoreApplication*>(QCoreApplication::instance());
}

// Replies are queued; a marker queued after them runs once they all have.
void waitForQueuedReplies()
{
    // The flag is declared before the marker and so outlives it. If the wait gives up, destroying
    // the marker discards the queued call that would otherwise write to a dead variable.
    bool reached = false;
    QObject marker;
    QMetaObject::invokeMethod(
        &marker, [&reached] { reached = true; }, Qt::QueuedConnection);
    CAT_TRY_EXPECT(reached, 5000);
}

} // namespace

ProxyChannel::ProxyChannel()
{
    // The channel goes in before the proxy is built, so anything the proxy looks up while being
    // constructed finds the double. The application keeps the address of a member, which is why
    // this object can't be copied.
    application()->setCloudSvrProxy(&m_channel);
    m_proxy = std::make_unique<KCommunicatorProxy>();
}

ProxyChannel::~ProxyChannel()
{
    // Runs before the members are destroyed, so the application lets go of the channel while it
    // still exists. The proxy then goes before the channel, in reverse order of declaration.
    application()->setCloudSvrProxy(nullptr);
}

std::vector<ProxyChannel::Request> ProxyChannel::requests() const
{
    std::vector<Request> requests;
    // Decodes the whole call history anew on each use, in the order the calls were placed, and
    // keeps nothing between uses.
    for (const KFakeCloudSvrProxy::Call& call : m_channel.calls()) {
        const zor::lumo::LumoIpcArg* arg = call.lumoIpcArg();
        if (!arg)
            continue;
        Request request;
        request.requestId = call.requestId;
        const auto method = arg->argMap.find("__method__");
        // A call without a method name stays in the list with an empty method and a default
        // operation, so a test that counts requests still notices it.
        if (method != arg->argMap.end())
            request.method = method->second;
        if (request.method == "send") {
            CommunicationContent content;
            // A send without "content" makes at() throw, which ends the test at once instead of
            // comparing an empty envelope.
            request.content = arg->argMap.at("content");
            EXPECT_TRUE(readFromText(request.content, content));
            request.operation = content.operation;
            request.body = content.body.toStdString();
        } else if (request.method == "listenMessage") {
            EXPECT_TRUE(readFromText(arg->argMap.at("operation"), request.operation));
        }
        requests.push_back(request);
    }
    return requests;
}

std::vector<ProxyChannel::Request> ProxyChannel::newRequests() const
{
    std::vector<Request> all = requests();
    all.erase(all.begin(), all.begin() + std::min<size_t>(m_seen, all.size()));
    return all;
}

void ProxyChannel::deliver(
    const QString& requestId, bool ok, const zor::lumo::LumoIpcResult& result)
{
    EXPECT_TRUE(m_channel.deliverReply(requestId, ok, result)) << requestId.toStdString();
    waitForQueuedReplies();
}

void ProxyChannel::acceptSend(const QString& requestId, qint64 taskId)
{
    // The task id travels as decimal text, so 77 arrives as "77" under "__return__".
    deliver(requestId, true,
        KFakeCloudSvrProxy::result(0, { { "__return__", std::to_string(taskId) } }));
}

void ProxyChannel::acceptListen(const QString& requestId)
{
    deliver(requestId, true, KFakeCloudSvrProxy::result(0));
}

void ProxyChannel::failCall(const QString& requestId)
{
    // The false flag alone marks the failure; the result still carries code 0.
    deliver(requestId, false, KFakeCloudSvrProxy::result(0));
}

CommunicationContent ProxyChannel::envelope(
    qint64 taskId, const Operation& operation, const std::string& body, int channelType, bool done)
{
    CommunicationContent content;
    content.taskId = taskId;
    content.operation = operation;
    content.body = QString::fromStdString(body);
    content.channelType = channelType;
    content.done = done;
    return content;
}

void ProxyChannel::emitTaskEvent(
    qint64 taskId, const Operation& operation, const std::string& body, int code, bool done)
{
    Json::Value event(Json::objectValue);
    event["__method__"] = "send";
    event["__code__"] = code;
    // The envelope is a string of JSON inside the event's JSON, not a nested object. The code
    // stays outside it, so a test can pair a failing code with a readable envelope.
    event["__return__"] = writeToText(envelope(taskId, operation, body, 0, done));
    broadcast(SoftBus::Protocol::JsonFields::writeCompact(event));
}

void ProxyChannel::emitListenEvent(
    const Operation& operation, const std::string& body, int channelType, int code)
{
    Json::Value event(Json::objectValue);
    event["__method__"] = "listenMessage";
    event["__code__"] = code;
    // A listen event is matched by this operation text instead of a task id, which is why its
    // envelope carries -1.
    event["__action__"] = writeToText(operation);
    event["__return__"] = writeToText(envelope(-1, operation, body, channelType));
    broadcast(SoftBus::Protocol::JsonFields::writeCompact(event));
}

void ProxyChannel::broadcast(const std::string& event)
{
    // Base64 text may end in "=", which the host only lets through with "force=true".
    const QByteArray encoded = QByteArray::fromStdString(event).toBase64();
    m_channel.emitBroadcast(
        QStringLiteral("act=broadcast&force=true&SoftBusEvent=") + QString::fromLatin1(encoded));
}
