/*
 * Supplies the fixture and the text builders for tests of KCommunicatorIpc on a fake host. SetUp
 * installs the fake in the application and then creates the transport; registerTask and
 * registerListener place a call and answer it, after which broadcasts can reach the callback. The
 * event builders produce the JSON that broadcast sends in Base64, and Recorder keeps what arrives
 * for later comparison.
 */
#pragma once

#include "softbus/business/kcommunicatoripc.h"
#include "softbus/protocol/jsonfields.h"
#include "support/kfakecloudsvrproxy.h"
#include "zavlite/kcoreapplication.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>

#include <gtest/gtest.h>
#include <json/value.h>

#include <memory>
#include <string>
#include <utility>

namespace TransportTest {

using SoftBus::Business::ContentCallback;
using SoftBus::Business::KCommunicatorIpc;
using SoftBus::Export::CobLifeState;
using SoftBus::Protocol::Operation;
using SoftBus::Protocol::Internal::CommunicationContent;

inline KCoreApplication* app()
{
    // Gives null unless the running application is a KCoreApplication. SetUp uses the result
    // unchecked, so the test program has to create one first.
    return qobject_cast<KCoreApplication*>(QCoreApplication::instance());
}

// Remembers every call of its callback, as (code, envelope text), and answers what it is told.
struct Recorder
{
    QList<std::pair<int, std::string>> calls;
    CobLifeState answer = CobLifeState::Alive;

    ContentCallback callback()
    {
        // Captures the recorder by address, so it must stay in place while the callback can still
        // be called; answer is read at each call and may be changed in between.
        return [this](int code, const CommunicationContent& content) {
            calls.append({ code, SoftBus::Protocol::writeToText(content) });
            return answer;
        };
    }
};

inline std::string defaultEnvelope()
{
    return SoftBus::Protocol::writeToText(CommunicationContent());
}

inline CommunicationContent envelope(qint64 taskId, bool done = false,
    Operation operation = { 1, 6 }, const char* body = R"({"ok":true})")
{
    CommunicationContent content;
    content.taskId = taskId;
    content.operation = operation;
    content.body = QString::fromUtf8(body);
    content.done = done;
    return content;
}

inline std::string compact(const Json::Value& value)
{
    return SoftBus::Protocol::JsonFields::writeCompact(value);
}

inline std::string sendEvent(const CommunicationContent& content, int code = 0)
{
    Json::Value event;
    event["__method__"] = "send";
    event["__code__"] = code;
    // The envelope goes in as a string, so it is JSON text inside JSON and its quotes are escaped.
    event["__return__"] = SoftBus::Protocol::writeToText(content);
    return compact(event);
}

inline std::string listenEvent(
    const Operation& operation, const CommunicationContent& content, int code = 0)
{
    Json::Value event;
    event["__method__"] = "listenMessage";
    // Also text, not an object; it selects the listeners that are called.
    event["__action__"] = SoftBus::Protocol::writeToText(operation);
    event["__code__"] = code;
    event["__return__"] = SoftBus::Protocol::writeToText(content);
    return compact(event);
}

inline QString base64(const std::string& text)
{
    return QString::fromLatin1(QByteArray::fromStdString(text).toBase64());
}

// A broadcast that carries the event whatever its Base64 ends with.
inline QString forcedBroadcast(const std::string& eventText)
{
    return QStringLiteral("force=true&act=broadcast&SoftBusEvent=") + base64(eventText);
}

// A transport on a scriptable host channel, with helpers that bring callbacks into each table.
class TransportFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app()->setCloudSvrProxy(&fake);
        ipc = std::make_unique<KCommunicatorIpc>([this] { ++reconnects; });
    }
    void TearDown() override
    {
        // The reverse of SetUp: the transport ends while the fake is still installed, and the
        // application lets go of the fake before the fixture destroys it.
        ipc.reset();
        app()->setCloudSvrProxy(nullptr);
    }

    // Replies are queued by the host; this hands over every one that is waiting.
    static void deliverQueued() { QCoreApplication::sendPostedEvents(); }

    void reply(const QString& requestId, bool ok, const zor::lumo::LumoIpcResult& result)
    {
        // A fatal failure here leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(fake.deliverReply(requestId, ok, result));
        deliverQueued();
    }

    // Sends, and answers the call with the task id, so that the callback waits for events.
    void registerTask(qint64 taskId, ContentCallback callback)
    {
        // Sent with -1 because the id is known only from the reply: answering "__return__" with
        // "6" makes the callback wait for events of task 6.
        ASSERT_EQ(ipc->send(envelope(-1), std::move(callback)), CobLifeState::Alive);
        reply(fake.lastCall().requestId, true,
            KFakeCloudSvrProxy::result(0, { { "__return__", std::to_string(taskId) } }));
    }

    void registerListener(const Operation& operation, ContentCallback callback)
    {
        ASSERT_EQ(ipc->listenMessage(operation, std::move(callback)), CobLifeState::Alive);
        // A bare code 0 is enough to register a listener; no id is handed out.
        reply(fake.lastCall().requestId, true, KFakeCloudSvrProxy::result(0));
    }

    void broadcast(const std::string& eventText) { fake.emitBroadcast(forcedBroadcast(eventText)); }

    KFakeCloudSvrProxy fake;
    std::unique_ptr<KCommunicatorIpc> ipc;
    int reconnects = 0;
};

} // namespace TransportTest
