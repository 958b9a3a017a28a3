/*
 * Turns discovery datagrams into JSON text and back. Reading narrows step by step: the size first,
 * then the strict parse, then the set of members, then each value. The values land in a local
 * datagram that reaches the caller only when all of it holds. Writing joins the text by hand, and
 * both directions use the one table of type names.
 */
#include "kdiscoverydatagram.h"

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <array>
#include <exception>
#include <memory>

namespace {

// Indexed by the numeric value of Type, so the order must stay that of the enum: Query is 1 and
// stands for "query" when reading and when writing.
constexpr std::array<const char*, 3> typeNames { "announce", "query", "bye" };
constexpr std::array<const char*, 5> memberNames { "v", "t", "id", "port", "gen" };

// No comments, no trailing text, no duplicate keys: two readers must never disagree about
// what a datagram says.
Json::CharReader& strictReader()
{
    // A reader keeps state while it parses, so each thread builds its own on first use and keeps
    // it.
    thread_local const std::unique_ptr<Json::CharReader> reader = [] {
        Json::CharReaderBuilder builder;
        Json::CharReaderBuilder::strictMode(&builder.settings_);
        builder.settings_["skipBom"] = false;
        // A valid datagram is one flat object, so this little nesting is plenty.
        builder.settings_["stackLimit"] = 16;
        return std::unique_ptr<Json::CharReader>(builder.newCharReader());
    }();
    return *reader;
}

bool parseStrict(const QByteArray& bytes, Json::Value& root)
{
    // The reader throws when nesting passes its stack limit; such text simply does not read.
    try {
        const char* begin = bytes.constData();
        return strictReader().parse(begin, begin + bytes.size(), &root, nullptr);
    } catch (const std::exception&) {
        return false;
    }
}

// An integer as JSON wrote it: a number with a fraction or exponent is a real to jsoncpp and is
// refused, even when its value is whole.
bool asWholeNumber(const Json::Value& value, quint64& out)
{
    if (value.type() == Json::uintValue) {
        out = value.asUInt64();
        return true;
    }
    // jsoncpp holds a plain 5000 as a signed value and uses the unsigned type for numbers beyond
    // the signed range, so both must be accepted. Negative numbers fall through to the refusal.
    if (value.type() == Json::intValue && value.asInt64() >= 0) {
        out = static_cast<quint64>(value.asInt64());
        return true;
    }
    return false;
}

bool hasExactlyTheMembers(const Json::Value& object)
{
    // An equal count plus every name present leaves no room for an extra member.
    if (!object.isObject() || object.size() != memberNames.size())
        return false;
    for (const char* name : memberNames) {
        if (!object.isMember(name))
            return false;
    }
    return true;
}

bool readType(const Json::Value& value, KDiscoveryDatagram::Type& out)
{
    if (!value.isString())
        return false;
    for (std::size_t i = 0; i < typeNames.size(); ++i) {
        if (value.asString() == typeNames[i]) {
            out = static_cast<KDiscoveryDatagram::Type>(i);
            return true;
        }
    }
    return false;
}

bool readDeviceId(const Json::Value& value, QString& out)
{
    if (!value.isString())
        return false;
    const std::string text = value.asString();
    // Latin-1 makes one character of each byte, so the length check counts bytes, and a byte
    // outside ASCII becomes a character that isDeviceId refuses.
    const QString id = QString::fromLatin1(text.data(), static_cast<int>(text.size()));
    if (!KDiscoveryDatagram::isDeviceId(id))
        return false;
    out = id;
    return true;
}

// Writes into out as it goes and may leave it half filled on failure, so the caller passes a
// scratch object.
bool readMembers(const Json::Value& object, KDiscoveryDatagram& out)
{
    quint64 version = 0;
    quint64 port = 0;
    if (!asWholeNumber(object["v"], version) || version != KDiscoveryDatagram::version)
        return false;
    if (!readType(object["t"], out.type) || !readDeviceId(object["id"], out.deviceId))
        return false;
    // The range is checked before narrowing; 65536 would otherwise turn into port 0.
    if (!asWholeNumber(object["port"], port) || port < 1 || port > 65535)
        return false;
    out.peerPort = static_cast<quint16>(port);
    return asWholeNumber(object["gen"], out.generation);
}

} // namespace

KDiscoveryDatagram::ReadResult KDiscoveryDatagram::read(
    const QByteArray& bytes, KDiscoveryDatagram& out)
{
    if (bytes.size() > maxBytes)
        return ReadResult::Oversized;
    Json::Value root;
    if (!parseStrict(bytes, root))
        return ReadResult::Malformed;
    KDiscoveryDatagram datagram;
    if (!hasExactlyTheMembers(root) || !readMembers(root, datagram))
        return ReadResult::Malformed;
    out = datagram;
    return ReadResult::Ok;
}

QByteArray KDiscoveryDatagram::toBytes() const
{
    const QByteArray id = deviceId.toUtf8();
    return QByteArrayLiteral("{\"v\":") + QByteArray::number(version) + "," + "\"t\":\""
        + typeNames[static_cast<std::size_t>(type)] + "\",\"id\":"
        + QByteArray::fromStdString(Json::valueToQuotedString(id.constData())) + ",\"port\":"
        + QByteArray::number(peerPort) + ",\"gen\":" + QByteArray::number(generation) + "}";
}

bool KDiscoveryDatagram::isDeviceId(const QString& text)
{
    if (text.size() != deviceIdLength)
        return false;
    // Uppercase digits are refused, which leaves each id a single spelling, so ids can be compared
    // as plain strings.
    for (const QChar c : text) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool letter = c >= QLatin1Char('a') && c <= QLatin1Char('f');
        if (!digit && !letter)
            return false;
    }
    return true;
}

QString KDiscoveryDatagram::typeName(Type type)
{
    return QString::fromLatin1(typeNames[static_cast<std::size_t>(type)]);
}
