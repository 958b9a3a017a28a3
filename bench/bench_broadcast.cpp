// Decoding one listen broadcast of ten messages through the soft-bus transport, down to the
// listener reading the message list, against Qt and jsoncpp used by hand for the same work:
// splitting the broadcast, decoding the Base64, parsing the event, the operation, the envelope
// and the message list, and reading each into the same structs with the same kind checks.
// Prints the fair ratio first, with its spread over the repetitions.
#include "softbus/business/kcommunicatoripc.h"
#include "softbus/protocol/jsonfields.h"
#include "softbus/protocol/messagerecords.h"
#include "support/kplacingcloudsvrproxy.h"
#include "zavlite/kcoreapplication.h"

#include "benchapplication.h"
#include "handreaders.h"
#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <json/reader.h>
#include <json/value.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using HandReaders::handInt;
using HandReaders::handNumber;
using HandReaders::handRead;
using HandReaders::handString;
using HandReaders::handUInt64;

using SoftBus::Business::KCommunicatorIpc;
using SoftBus::Export::CobLifeState;
using SoftBus::Protocol::Operation;
using SoftBus::Protocol::Internal::CommunicationContent;

// Sender and receiver differ in the device id alone; the other three members are the same for
// both. fromLatin1 is enough because the ids passed in are plain ASCII.
SoftBus::Protocol::DeviceIdentify identify(const char* device)
{
    SoftBus::Protocol::DeviceIdentify id;
    id.app_id = QStringLiteral("office-desktop-windows");
    id.user_id = QStringLiteral("281474976710655");
    id.device_id = QString::fromLatin1(device);
    id.device_name = QStringLiteral("Meeting room PC");
    return id;
}

// Gives the same text on each call, which sidesAgree needs: it reads a second copy directly and
// compares it with the one that went through the broadcast.
std::string messageListText()
{
    SoftBus::Protocol::MsgList list;
    for (int i = 0; i < 10; ++i) {
        SoftBus::Protocol::Msg msg;
        // Both ids lie above the 32-bit range (4294967295), so the 64-bit readers are needed on
        // the way back.
        msg.client_id = 1700000000000ULL + static_cast<quint64>(i);
        msg.msg_id = 9000000000ULL + static_cast<quint64>(i);
        msg.from = identify("7f3c2a9e-51b4-4d7a-9e0c-2b8f6d1a3c5e");
        msg.to = identify("0d4e8b2c-77aa-4f1e-b3c1-9a6e5f1d2c3b");
        msg.body.action = QStringLiteral("CrossAccountTransFile");
        msg.body.version = 1;
        // arg() fills both %1 places with the same digit: message 3 gets taskId "3" and fileId
        // "1002003003". The content is itself JSON held in a string, so its quotes are escaped
        // again at each level above: one backslash in the list, three in the envelope, seven in
        // the event.
        msg.body.content = QStringLiteral(
            R"({"msgType":"send_transFile","taskId":"%1","fileId":"100200300%1","fileName":"Quarterly report.docx","fileSize":1048576})")
                               .arg(i);
        msg.receive_time = 1700000456U;
        msg.ip = QStringLiteral("192.168.100.217");
        msg.port = 50321;
        list.msgs.append(msg);
    }
    return SoftBus::Protocol::writeToText(list);
}

// Shared by the listener's registration, the event's "__action__" and the check in handBroadcast.
// They have to agree, or the hand read turns the broadcast down before it reaches the envelope.
const Operation listenOperation { 1, 6 };

// Nests JSON text inside JSON strings: the message list is the envelope's body, and the envelope
// is the event's "__return__". "__action__" is a separate JSON text as well, so reading everything
// by hand takes four parses.
std::string eventText()
{
    CommunicationContent content;
    content.taskId = 77;
    content.operation = listenOperation;
    content.body = QString::fromStdString(messageListText());
    Json::Value event;
    event["__method__"] = "listenMessage";
    event["__action__"] = SoftBus::Protocol::writeToText(listenOperation);
    event["__code__"] = 0;
    event["__return__"] = SoftBus::Protocol::writeToText(content);
    std::string text = SoftBus::Protocol::JsonFields::writeCompact(event);
    // Without "force=true" the Base64 may not end with "="; trailing blanks are still JSON.
    while (text.size() % 3 != 0)
        text += ' ';
    return text;
}

const QByteArray& eventBase64()
{
    // Encoded once, on first use, and kept until the program ends, so the benchmarks share the
    // same bytes and the returned reference stays valid.
    static const QByteArray base64 = QByteArray::fromStdString(eventText()).toBase64();
    return base64;
}

QString broadcastMessage();

// Puts a listener in place once, so that the timed loop has nothing to do but deliver broadcasts.
// The listener holds this, so the object must stay at the address where it was constructed.
struct TransportSetup
{
    KPlacingCloudSvrProxy* proxy = new KPlacingCloudSvrProxy;
    KCommunicatorIpc ipc;
    int messagesRead = 0;

    TransportSetup()
    {
        // The cast yields null unless the running application is a KCoreApplication, so main has
        // to construct its application before the benchmarks run.
        qobject_cast<KCoreApplication*>(QCoreApplication::instance())->setCloudSvrProxy(proxy);
        // Parsing the list here puts that work inside the measured time, as on the hand-written
        // side. A nonzero code or an unreadable body leaves messagesRead as it was, which the
        // check before the loop notices.
        ipc.listenMessage(listenOperation, [this](int code, const CommunicationContent& content) {
            SoftBus::Protocol::MsgList list;
            if (code == 0 && SoftBus::Protocol::readFromText(content.body.toStdString(), list))
                messagesRead += list.msgs.size();
            benchmark::DoNotOptimize(list);
            return CobLifeState::Alive;
        });
        // Answers the listen request by hand. It has to come after listenMessage, because it takes
        // the proxy's last request.
        ipc.ipc_listenMessage(true, proxy->lastRequest(), zor::lumo::LumoIpcResult());
    }
};

void BM_ListenBroadcast_Transport(benchmark::State& state)
{
    TransportSetup setup;
    const QString message = broadcastMessage();
    // One untimed delivery proves the whole path before anything is measured. messagesRead keeps
    // adding up, so it equals 10 only here; after one timed iteration it would be 20.
    setup.ipc.onNotifyBroadcast(message);
    if (setup.messagesRead != 10) {
        state.SkipWithError("the listener did not read the ten messages");
        return;
    }
    for (auto _ : state)
        setup.ipc.onNotifyBroadcast(message);
    // size() counts UTF-16 units, which equals the number of bytes in the ASCII broadcast. The
    // hand-written side uses the same figure, so the two throughputs can be compared.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * message.size()));
}
BENCHMARK(BM_ListenBroadcast_Transport);

// Features::all() accepts roots other than objects, so callers test isObject() themselves. Empty
// text fails to parse, and handEvent relies on that to report a refused broadcast. The last
// argument turns off collecting comments.
bool parse(const std::string& text, Json::Value& root)
{
    Json::Reader reader(Json::Features::all());
    return reader.parse(text.data(), text.data() + text.size(), root, false);
}

// What code without the transport and the records would do, member by member with the records'
// kind rules: a required member missing or of the wrong kind stops that record's read.
bool handRead(const Json::Value& value, SoftBus::Protocol::Msg& msg)
{
    // Must come before the lookups: jsoncpp's operator[] with a key is an error on a number,
    // string or array.
    if (!value.isObject())
        return false;
    // The results of both id reads are ignored, so a missing or wrong-kind id does not end the
    // message's read.
    handUInt64(value, "client_id", msg.client_id);
    handUInt64(value, "msg_id", msg.msg_id);
    // On a const value a missing key gives a null value, so the isObject() test covers both an
    // absent member and one of the wrong kind.
    const Json::Value& from = value["from"];
    if (!from.isObject())
        return false;
    // The result is dropped: an incomplete identity does not stop the message, while a "from" that
    // is no object does.
    handRead(from, msg.from);
    const Json::Value& to = value["to"];
    if (!to.isObject())
        return false;
    handRead(to, msg.to);
    const Json::Value& body = value["body"];
    if (!body.isObject())
        return false;
    // The order matters: content is read after action and version have both succeeded. A failure
    // here ends the body alone, and the members below are still read.
    if (handString(body, "action", msg.body.action) && handInt(body, "version", msg.body.version))
        handString(body, "content", msg.body.content);
    // The kind check and the getter are passed as a pair and must match. isUInt accepts 1700000456
    // but refuses -1 and 4294967296.
    handNumber(value, "receive_time", msg.receive_time, &Json::Value::isUInt, &Json::Value::asUInt);
    handInt(value, "handle_status", msg.handle_status);
    handString(value, "ip", msg.ip);
    handInt(value, "port", msg.port);
    return true;
}

// Unlike the message's read, this succeeds only if both members were read, so handBroadcast can
// rely on the result before comparing operations.
bool handRead(const Json::Value& value, Operation& operation)
{
    return value.isObject() && handInt(value, "type", operation.type)
        && handInt(value, "ability", operation.ability);
}

bool handRead(const Json::Value& value, CommunicationContent& content)
{
    if (!value.isObject())
        return false;
    handNumber(value, "taskId", content.taskId, &Json::Value::isInt64, &Json::Value::asInt64);
    const Json::Value& operation = value["operation"];
    if (!operation.isObject())
        return false;
    // The result is ignored, as handBroadcast compares the operation from "__action__" and not
    // this one.
    handRead(operation, content.operation);
    // A body that cannot be read ends the record here, so done and channelType are not looked at.
    if (!handString(value, "body", content.body))
        return false;
    handNumber(value, "done", content.done, &Json::Value::isBool, &Json::Value::asBool);
    handInt(value, "channelType", content.channelType);
    return true;
}

// Appends to the list without clearing it, so callers pass an empty one.
bool handRead(const std::string& text, SoftBus::Protocol::MsgList& list)
{
    Json::Value root;
    // The tests run left to right: "msgs" may be looked up only once the root is known to be an
    // object.
    if (!parse(text, root) || !root.isObject() || !root["msgs"].isArray())
        return false;
    for (const Json::Value& element : root["msgs"]) {
        SoftBus::Protocol::Msg msg;
        // An element that fails partway is still appended with what was read, so the list is as
        // long as the array.
        handRead(element, msg);
        list.msgs.append(msg);
    }
    return true;
}

// The event text of a broadcast: "key=value" pieces joined by "&", the event Base64 under
// "SoftBusEvent"; empty unless the action is "broadcast".
std::string handEvent(const QString& message)
{
    QString action;
    QString event;
    const QStringList pieces = message.split(QLatin1Char('&'));
    for (const QString& piece : pieces) {
        // Base64 padding would break this split: "SoftBusEvent=QQ==" gives four parts and the
        // piece would be skipped. That is why eventText pads the text to a multiple of three
        // bytes. If a key is repeated, the last one counts.
        const QStringList parts = piece.split(QLatin1Char('='));
        if (parts.size() != 2)
            continue;
        if (parts.at(0) == QLatin1String("act"))
            action = parts.at(1);
        else if (parts.at(0) == QLatin1String("SoftBusEvent"))
            event = parts.at(1);
    }
    if (action != QLatin1String("broadcast"))
        return {};
    // Without the abort flag Qt skips characters outside the alphabet and decodes the rest; with
    // it a damaged event gives an empty string, which then fails to parse.
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        event.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? decoded.decoded.toStdString() : std::string();
}

// The messages of a listen broadcast for the operation, as the listener gets them.
bool handBroadcast(const QString& message, SoftBus::Protocol::MsgList& list)
{
    Json::Value event;
    if (!parse(handEvent(message), event) || !event.isObject())
        return false;
    QString method;
    if (!handString(event, "__method__", method) || method != QLatin1String("listenMessage"))
        return false;
    int code = 0;
    handInt(event, "__code__", code);
    QString actionText;
    QString returned;
    Json::Value actionValue;
    Json::Value envelopeValue;
    Operation operation;
    CommunicationContent content;
    // Each step needs the one before it: take the text, parse it, read the operation, compare.
    // Another operation's event ends here, before the larger envelope is parsed.
    if (!handString(event, "__action__", actionText)
        || !parse(actionText.toStdString(), actionValue) || !handRead(actionValue, operation)
        || operation != listenOperation)
        return false;
    handString(event, "__return__", returned);
    // The code is tested last, so an event with a nonzero code still costs the envelope's parse
    // and read.
    if (!parse(returned.toStdString(), envelopeValue) || !handRead(envelopeValue, content)
        || code != 0)
        return false;
    return handRead(content.body.toStdString(), list);
}

QString broadcastMessage()
{
    // The prefix adds 27 characters to the Base64, and the keys must match those handEvent looks
    // for.
    return QStringLiteral("act=broadcast&SoftBusEvent=") + QString::fromLatin1(eventBase64());
}

void BM_ListenBroadcast_RawQtJsoncpp(benchmark::State& state)
{
    const QString message = broadcastMessage();
    for (auto _ : state) {
        // A new list for each iteration, because the read appends: a reused one would hold 20
        // messages after the second pass. The transport's listener also builds its own each time.
        SoftBus::Protocol::MsgList list;
        // The result is not checked here, since main runs sidesAgree on the same broadcast before
        // any timing.
        benchmark::DoNotOptimize(handBroadcast(message, list));
        benchmark::DoNotOptimize(list);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * message.size()));
}
BENCHMARK(BM_ListenBroadcast_RawQtJsoncpp);

// The Base64 decode and the three parses alone, without splitting the broadcast, reading the
// operation or taking any member.
void BM_ListenBroadcast_RawDecodeAndParseOnly(benchmark::State& state)
{
    const QByteArray& base64 = eventBase64();
    for (auto _ : state) {
        const QByteArray decoded = QByteArray::fromBase64(base64);
        Json::Value event;
        Json::Value envelope;
        Json::Value body;
        // Each text sits inside the value parsed before it, so the order is fixed. "__action__" is
        // left unparsed, which makes three parses against the four of the full hand read.
        const bool ok = parse(decoded.toStdString(), event)
            && parse(event["__return__"].asString(), envelope)
            && parse(envelope["body"].asString(), body);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(body);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * base64.size()));
}
BENCHMARK(BM_ListenBroadcast_RawDecodeAndParseOnly);

// Both sides must come to the same ten messages.
bool sidesAgree()
{
    SoftBus::Protocol::MsgList byHand;
    SoftBus::Protocol::MsgList byRecords;
    if (!handBroadcast(broadcastMessage(), byHand)
        || !SoftBus::Protocol::readFromText(messageListText(), byRecords)
        || byHand.msgs.size() != 10
        || SoftBus::Protocol::writeToText(byHand) != SoftBus::Protocol::writeToText(byRecords)) {
        std::printf("the hand read differs from the records'\n");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (!RatioReporter::initializeFairRun(argc, argv))
        return 1;
    BenchApplication app("bench_broadcast");
    // Runs before the benchmarks, so no ratio is printed when the two sides disagree.
    if (!sidesAgree())
        return 1;
    std::printf("broadcast payload: %d bytes of Base64\n", eventBase64().size());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Results are looked up by benchmark name, so these strings must change along with the
    // functions given to BENCHMARK.
    reporter.printRatio("ratio transport / raw (split, decode, parse and read into the records, "
                        "both sides)",
        "BM_ListenBroadcast_Transport", "BM_ListenBroadcast_RawQtJsoncpp");
    reporter.printRatio("extra, not like for like: transport against the decode and three parses "
                        "alone",
        "BM_ListenBroadcast_Transport", "BM_ListenBroadcast_RawDecodeAndParseOnly");
    benchmark::Shutdown();
    return 0;
}
