/*
 * Builds the frames two services exchange, checks those that arrive and turns them into bytes. A
 * sender gets a frame from one of the static builders and passes it to encode(), which puts a
 * length before the text of toJson(). On the way in, KPeerFrameReader cuts out the JSON object and
 * read() fills a frame from it, after which KPeerLink acts on it. Both ways share one table of
 * type names.
 */
#include "cloudservice/peers/kpeerframe.h"

#include "cloudservice/identity/kdevicestatement.h"

#include "softbus/protocol/devicerecords.h"
#include "softbus/protocol/jsonfields.h"
#include "softbus/protocol/messagerecords.h"

#include <QtEndian>

#include <algorithm>
#include <array>

namespace {

using namespace SoftBus::Protocol;
using namespace SoftBus::Protocol::JsonFields;

struct TypeName
{
    KPeerFrame::Type type;
    const char* name;
};

// Searched by name in read() and by type in typeName(). A type without an entry here would be
// refused on arrival and sent with an empty "type".
constexpr std::array<TypeName, 5> typeNames { {
    { KPeerFrame::Type::Hello, "hello" },
    { KPeerFrame::Type::Ping, "ping" },
    { KPeerFrame::Type::Pong, "pong" },
    { KPeerFrame::Type::Msg, "msg" },
    { KPeerFrame::Type::Ack, "ack" },
} };

// Returning false lets a caller set the reason and give up in one statement; error may be null.
bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

bool readDevice(const Json::Value& value, Json::Value* out)
{
    DeviceInfo device;
    DeviceIdentify identify;
    // The object check comes first because jsoncpp's operator[] fails on other kinds of value.
    // identify is read only as a test and then dropped.
    if (!value.isObject() || !device.read(value) || !identify.read(value["identify_info"]))
        return false;
    *out = toJsonValue(device);
    return true;
}

// Only its two texts go further; whether they vouch for anything is the receiver's question.
bool readStatement(const Json::Value& value, Json::Value* out)
{
    // A missing key reads as null too, so a hello without a statement passes and out keeps the
    // null that read() reset it to.
    if (value.isNull())
        return true;
    QString payload;
    QString signature;
    if (!value.isObject() || !asString(value["payload"], payload)
        || !asString(value["signature"], signature)
        || payload.size() > KDeviceStatement::maxPayloadBase64
        || signature.size() > KDeviceStatement::maxSignatureBase64)
        return false;
    Json::Value statement(Json::objectValue);
    statement["payload"] = payload.toStdString();
    statement["signature"] = signature.toStdString();
    *out = statement;
    return true;
}

bool readMsg(const Json::Value& value, Json::Value* out)
{
    Msg msg;
    if (!value.isObject() || !msg.read(value))
        return false;
    *out = toJsonValue(msg);
    return true;
}

} // namespace

KPeerFrame KPeerFrame::hello(const Json::Value& deviceInfo, const Json::Value& statement)
{
    KPeerFrame frame;
    frame.type = Type::Hello;
    frame.device = deviceInfo;
    frame.statement = statement;
    return frame;
}

KPeerFrame KPeerFrame::ping(quint64 id)
{
    KPeerFrame frame;
    frame.type = Type::Ping;
    frame.id = id;
    return frame;
}

KPeerFrame KPeerFrame::pong(quint64 id)
{
    KPeerFrame frame = ping(id);
    frame.type = Type::Pong;
    return frame;
}

KPeerFrame KPeerFrame::message(quint64 id, const Json::Value& msg, bool held)
{
    KPeerFrame frame = ping(id);
    frame.type = Type::Msg;
    frame.msg = msg;
    frame.held = held;
    return frame;
}

KPeerFrame KPeerFrame::ack(quint64 id, int code)
{
    KPeerFrame frame = ping(id);
    frame.type = Type::Ack;
    frame.code = code;
    return frame;
}

bool KPeerFrame::read(const Json::Value& object, QString* error)
{
    QString name;
    if (!object.isObject() || !asString(object["type"], name))
        return fail(error, QStringLiteral("frame without a type"));
    const auto known = std::find_if(typeNames.begin(), typeNames.end(),
        [&](const TypeName& entry) { return name == QLatin1String(entry.name); });
    if (known == typeNames.end())
        return fail(error, QStringLiteral("unknown frame type \"") + name + QLatin1Char('"'));
    *this = KPeerFrame();
    // The reset just before keeps a reused frame from carrying fields of an earlier read. A
    // failure from here on leaves the frame partly filled, so it is usable only after true.
    type = known->type;
    // A hello carries no id, so it must return before the id is demanded.
    if (type == Type::Hello) {
        if (!readDevice(object["device"], &device))
            return fail(error, QStringLiteral("hello without a readable device"));
        if (!readStatement(object["statement"], &statement))
            return fail(error, QStringLiteral("hello with an unreadable statement"));
        return true;
    }
    if (!asUInt64(object["id"], id))
        return fail(error, name + QStringLiteral(" frame without an id"));
    // A held flag that cannot be read is refused with the same text as a bad msg.
    if (type == Type::Msg && (!asBool(object["held"], held) || !readMsg(object["msg"], &msg)))
        return fail(error, QStringLiteral("msg frame without a readable msg"));
    if (type == Type::Ack && !asInt(object["code"], code))
        return fail(error, QStringLiteral("ack frame without a code"));
    return true;
}

Json::Value KPeerFrame::toJson() const
{
    Json::Value object(Json::objectValue);
    object["type"] = typeName().toStdString();
    switch (type) {
    case Type::Hello:
        object["device"] = device;
        // A null statement is left out, which readStatement() accepts as having none.
        if (statement.isObject())
            object["statement"] = statement;
        break;
    case Type::Ping:
    case Type::Pong:
        // The cast names one of Json::Value's integer constructors; quint64 may be a different
        // type of the same width, which makes the call ambiguous.
        object["id"] = Json::UInt64(id);
        break;
    case Type::Msg:
        object["id"] = Json::UInt64(id);
        object["held"] = held;
        object["msg"] = msg;
        break;
    case Type::Ack:
        object["id"] = Json::UInt64(id);
        object["code"] = code;
        break;
    }
    return object;
}

QByteArray KPeerFrame::encode() const
{
    const std::string text = writeCompact(toJson());
    QByteArray bytes(4, Qt::Uninitialized);
    // The length counts the text without these four bytes: 300 bytes of JSON give 00 00 01 2C.
    // KPeerLink::write() subtracts the same 4 before comparing with its limit.
    qToBigEndian(quint32(text.size()), bytes.data());
    bytes.append(text.data(), int(text.size()));
    return bytes;
}

QString KPeerFrame::typeName() const
{
    for (const TypeName& entry : typeNames) {
        if (entry.type == type)
            return QLatin1String(entry.name);
    }
    return {};
}
