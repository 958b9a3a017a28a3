// Hands arbitrary host broadcasts to the soft-bus transport, once as they come and once
// wrapped as a broadcast event whose payload is the input, with task callbacks and listeners
// waiting so that every delivery path runs. A third pass reads the input as lines: the task id
// text a send's reply returns ("__return__"), the JSON text of the events' "__code__" and the
// envelope body, so that the task id and code readers see any text at all. Nothing the host
// sends may stop the program.
#include "fuzzhost.h"
#include "softbus/business/kcommunicatoripc.h"
#include "softbus/protocol/jsonfields.h"
#include "softbus/protocol/messagerecords.h"
#include "support/kplacingcloudsvrproxy.h"
#include "zavlite/kcoreapplication.h"
#include "zavlite/kxloggerlite.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using SoftBus::Business::KCommunicatorIpc;
using SoftBus::Export::CobLifeState;
using SoftBus::Protocol::Operation;
using SoftBus::Protocol::writeToText;
using SoftBus::Protocol::Internal::CommunicationContent;

struct Harness
{
    KCoreApplication* app = nullptr;
    KPlacingCloudSvrProxy* proxy = nullptr;
    std::unique_ptr<KCommunicatorIpc> ipc;
    int depth = 0;
};

// Never destroyed: tearing the application down among the exit handlers, after Qt's own
// globals are gone, would crash the run that just finished clean.
Harness& harness()
{
    static Harness* h = new Harness;
    return *h;
}

zor::lumo::LumoIpcResult sendResult(const std::string& taskId)
{
    zor::lumo::LumoIpcResult result;
    result.resultMap["__return__"] = taskId;
    return result;
}

void registerTask(const std::string& taskId);
void registerListener(const Operation& operation);

// Reads the body as a message list, as listeners do; odd codes end the callback, and now and
// then it starts new requests while it runs, as real callbacks may.
CobLifeState onContent(int code, const CommunicationContent& content)
{
    Harness& h = harness();
    SoftBus::Protocol::MsgList messages;
    SoftBus::Protocol::readFromText(content.body.toStdString(), messages);
    if (h.depth < 2 && content.channelType == 1) {
        ++h.depth;
        registerTask("1");
        registerListener(content.operation);
        --h.depth;
    }
    if (content.channelType == 2)
        h.ipc->reRegisterListen();
    return code % 2 != 0 ? CobLifeState::Dead : CobLifeState::Alive;
}

void registerTask(const std::string& taskId)
{
    Harness& h = harness();
    if (h.ipc->send(CommunicationContent(), &onContent) == CobLifeState::Alive)
        h.ipc->ipc_send(true, h.proxy->lastRequest(), sendResult(taskId));
}

void registerListener(const Operation& operation)
{
    Harness& h = harness();
    if (h.ipc->listenMessage(operation, &onContent) == CobLifeState::Alive)
        h.ipc->ipc_listenMessage(true, h.proxy->lastRequest(), zor::lumo::LumoIpcResult());
}

void resetTables()
{
    Harness& h = harness();
    h.ipc->reRegisterListen();
    registerTask("1");
    registerTask("-1");
    registerTask("0");
    registerListener({ 1, 6 });
    registerListener({ 1, 6 });
    registerListener({ 0, 0 });
}

void broadcastEvent(const std::string& event)
{
    harness().ipc->onNotifyBroadcast(QStringLiteral("force=true&act=broadcast&SoftBusEvent=")
        + QString::fromLatin1(QByteArray::fromStdString(event).toBase64()));
}

// A send event and a listen event for the task the reply named, carrying the code as it came
// (the member is left out when the line is empty).
void feedReturnAndCode(const QByteArray& input)
{
    const QList<QByteArray> lines = input.split('\n');
    const std::string returned = lines.value(0).toStdString();
    const std::string code = lines.value(1).toStdString();
    harness().ipc->reRegisterListen();
    registerTask(returned);
    registerListener({ 1, 6 });

    CommunicationContent content;
    // The id the service most likely meant; when the transport reads the text otherwise, the
    // event finds no task, which is a path worth running too.
    content.taskId = std::strtoll(returned.c_str(), nullptr, 10);
    content.operation = { 1, 6 };
    content.body = QString::fromUtf8(lines.mid(2).join('\n'));
    const std::string envelope
        = SoftBus::Protocol::JsonFields::writeCompact(Json::Value(writeToText(content)));
    const std::string codeMember = code.empty() ? std::string() : R"("__code__":)" + code + ",";
    broadcastEvent(R"({"__method__":"send",)" + codeMember + R"("__return__":)" + envelope + "}");
    const std::string action
        = SoftBus::Protocol::JsonFields::writeCompact(Json::Value(writeToText(Operation { 1, 6 })));
    broadcastEvent(R"({"__method__":"listenMessage","__action__":)" + action + "," + codeMember
        + R"("__return__":)" + envelope + "}");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Harness& h = harness();
    h.app = &fuzzHostApplication();
    h.proxy = new KPlacingCloudSvrProxy;
    h.app->setCloudSvrProxy(h.proxy);
    h.ipc = std::make_unique<KCommunicatorIpc>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Harness& h = harness();
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<int>(size));

    resetTables();
    Q_EMIT h.proxy->lumoEventObject()->signal_broadcast(QString::fromUtf8(input));

    resetTables();
    h.ipc->onNotifyBroadcast(QStringLiteral("force=true&act=broadcast&SoftBusEvent=")
        + QString::fromLatin1(input.toBase64()));

    feedReturnAndCode(input);
    return 0;
}
