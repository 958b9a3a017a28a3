/*
 * Checks a signed statement that ties an account to a device. The payload and its signature arrive
 * as base64 text, and verify() takes them through size limits, decoding, the key, the signature,
 * the JSON fields, the device, the time window and the account texts, stopping at the first check
 * that fails with a Verdict naming it. The payload is parsed only once its signature has verified,
 * so JSON from any other signer never reaches the parser. A caller holding an accepted statement
 * can ask isValidAt() again later without repeating the signature check.
 */
#include "cloudservice/identity/kdevicestatement.h"

#include <QVector>

#include <json/json.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <set>
#include <string>

namespace {

// One deleter with an overload per OpenSSL type, so both unique_ptr aliases below free their
// object on every return path.
struct OpenSslFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using PKey = std::unique_ptr<EVP_PKEY, OpenSslFree>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, OpenSslFree>;

using Verdict = KDeviceStatement::Verdict;

// Null for anything but a single public key on the P-256 curve. d2i_PUBKEY moves data past the
// bytes it consumed, which is what the length check compares.
PKey publicKeyOf(const QByteArray& der)
{
    const unsigned char* data = reinterpret_cast<const unsigned char*>(der.constData());
    PKey key(d2i_PUBKEY(nullptr, &data, der.size()));
    // Bytes after the key would mean the DER was not one key alone.
    if (!key || data != reinterpret_cast<const unsigned char*>(der.constData()) + der.size())
        return nullptr;
    // OpenSSL's name for P-256 is prime256v1. An RSA key fails the first test, an EC key on
    // another curve the last.
    char group[64] = {};
    size_t length = 0;
    if (!EVP_PKEY_is_a(key.get(), "EC")
        || !EVP_PKEY_get_utf8_string_param(key.get(), "group", group, sizeof group, &length)
        || QByteArray(group) != "prime256v1")
        return nullptr;
    return key;
}

// EVP_DigestVerify gives 1 for a match, 0 for a mismatch and may give a negative value on error,
// so the result is compared with 1 and not taken as a boolean.
bool signatureVerifies(EVP_PKEY* key, const QByteArray& payload, const QByteArray& signature)
{
    DigestContext context(EVP_MD_CTX_new());
    return context && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key) == 1
        && EVP_DigestVerify(context.get(),
               reinterpret_cast<const unsigned char*>(signature.constData()),
               size_t(signature.size()),
               reinterpret_cast<const unsigned char*>(payload.constData()), size_t(payload.size()))
        == 1;
}

bool parseStrict(const QByteArray& text, Json::Value* out)
{
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    // strictMode writes a stackLimit of its own, so this lower one has to be set after it.
    builder["stackLimit"] = 4;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    return reader->parse(text.constData(), text.constData() + text.size(), out, nullptr)
        && out->isObject();
}

// Written as an integer, not as 1.0 or "1".
bool isInteger(const Json::Value& value)
{
    // isInt64() alone would also take a real such as 1.0, hence the type test; it in turn refuses
    // unsigned values above the signed 64-bit range, which asInt64() could not return.
    return (value.type() == Json::intValue || value.type() == Json::uintValue) && value.isInt64();
}

// Counts code points, not UTF-16 units: an emoji outside the basic plane is one character here but
// two in QString::size().
int characters(const QString& text)
{
    return text.toUcs4().size();
}

Verdict readPayload(const QByteArray& bytes, KDeviceStatement* out)
{
    Json::Value object;
    if (!parseStrict(bytes, &object))
        return Verdict::BadPayload;
    static const std::set<std::string> keys { "v", "account", "name", "device", "issued",
        "expires" };
    // The six keys must be there and no others. This comes before the version test, so "v": 2 with
    // the same six keys is WrongVersion, but with a seventh key it is BadPayload.
    const Json::Value::Members members = object.getMemberNames();
    if (members.size() != keys.size()
        || std::set<std::string>(members.begin(), members.end()) != keys)
        return Verdict::BadPayload;
    if (!isInteger(object["v"]))
        return Verdict::BadPayload;
    if (object["v"].asInt64() != 1)
        return Verdict::WrongVersion;
    if (!object["account"].isString() || !object["name"].isString() || !object["device"].isString()
        || !isInteger(object["issued"]) || !isInteger(object["expires"]))
        return Verdict::BadPayload;
    out->account = QString::fromStdString(object["account"].asString());
    out->name = QString::fromStdString(object["name"].asString());
    out->device = QString::fromStdString(object["device"].asString());
    out->issued = object["issued"].asInt64();
    out->expires = object["expires"].asInt64();
    return Verdict::Vouched;
}

} // namespace

bool KDeviceStatement::decodeBase64(const QString& text, QByteArray* out)
{
    // toLatin1() cannot carry characters outside Latin-1, so converting back and comparing catches
    // a text that was altered on the way.
    const QByteArray ascii = text.toLatin1();
    if (text.isEmpty() || QString::fromLatin1(ascii) != text)
        return false;
    // For example, "QQ==" and "QR==" both stand for the single byte "A", but that byte encodes to
    // "QQ==", so only the first is accepted.
    const QByteArray::FromBase64Result decoded
        = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    // Qt takes a text without its padding, or with bytes in the unused bits; the encoding of
    // what it decodes to is the one form we take.
    if (!decoded || decoded.decoded.toBase64() != ascii)
        return false;
    *out = decoded.decoded;
    return true;
}

bool KDeviceStatement::isP256PublicKey(const QByteArray& der)
{
    return publicKeyOf(der) != nullptr;
}

KDeviceStatement::Verdict KDeviceStatement::verify(const QString& payload, const QString& signature,
    const QByteArray& cloudKeyDer, const QString& deviceId, qint64 nowSeconds,
    KDeviceStatement* out)
{
    // Measured on the base64 text, before anything is decoded or allocated for it.
    if (payload.size() > maxPayloadBase64 || signature.size() > maxSignatureBase64)
        return Verdict::Oversized;
    QByteArray payloadBytes;
    QByteArray signatureBytes;
    if (!decodeBase64(payload, &payloadBytes) || !decodeBase64(signature, &signatureBytes))
        return Verdict::BadBase64;
    const PKey key = publicKeyOf(cloudKeyDer);
    if (!key)
        return Verdict::NoKey;
    // The signature covers the decoded payload bytes, not their base64 text.
    if (!signatureVerifies(key.get(), payloadBytes, signatureBytes))
        return Verdict::BadSignature;
    KDeviceStatement statement;
    const Verdict read = readPayload(payloadBytes, &statement);
    if (read != Verdict::Vouched)
        return read;
    // Without the second test, a statement with an empty device would match a caller that has no
    // id yet.
    if (statement.device != deviceId || deviceId.isEmpty())
        return Verdict::WrongDevice;
    // The skew widens only the start of the window; expires is exclusive and gets none. With a
    // skew of 60, issued 1000 and expires 2000, times 940 to 1999 pass.
    if (nowSeconds < statement.issued - allowedSkewSeconds)
        return Verdict::NotYetValid;
    if (nowSeconds >= statement.expires)
        return Verdict::Expired;
    const int accountLength = characters(statement.account);
    if (accountLength < 1 || accountLength > maxAccountLength)
        return Verdict::BadAccount;
    if (characters(statement.name) > maxNameLength)
        return Verdict::BadName;
    // Keeps the texts as received, and writes out only now, so a refused statement leaves the
    // caller's object untouched.
    statement.payload = payload;
    statement.signature = signature;
    if (out)
        *out = statement;
    return Verdict::Vouched;
}

// Applies the same window as verify(). A statement that was never filled in has an empty device
// and is not valid at any time.
bool KDeviceStatement::isValidAt(qint64 nowSeconds) const
{
    return !device.isEmpty() && nowSeconds >= issued - allowedSkewSeconds && nowSeconds < expires;
}

QString KDeviceStatement::describe(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Vouched:
        return QStringLiteral("vouched");
    case Verdict::NoKey:
        return QStringLiteral("no cloud key to check it with");
    case Verdict::Oversized:
        return QStringLiteral("oversized");
    case Verdict::BadBase64:
        return QStringLiteral("not base64");
    case Verdict::BadSignature:
        return QStringLiteral("the signature does not verify with the cloud's key");
    case Verdict::BadPayload:
        return QStringLiteral("the payload does not read");
    case Verdict::WrongVersion:
        return QStringLiteral("unknown version");
    case Verdict::WrongDevice:
        return QStringLiteral("made for another device");
    case Verdict::NotYetValid:
        return QStringLiteral("not yet valid");
    case Verdict::Expired:
        return QStringLiteral("expired");
    case Verdict::BadAccount:
        return QStringLiteral("account id empty or too long");
    case Verdict::BadName:
        return QStringLiteral("account name too long");
    }
    // Reached only by a value outside the cases above; the switch has no default, so a compiler
    // can warn when a new Verdict lacks its text.
    return QStringLiteral("refused");
}
