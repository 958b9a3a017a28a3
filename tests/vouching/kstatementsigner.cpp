/*
 * Signs device claims with a P-256 key that is generated for each object and lives in memory.
 * statement() serialises the claims once, signs those bytes and sends the same bytes in base64, so
 * a verifier has to check the decoded bytes and not JSON written again. publicKeyDer gives the
 * matching key, and deviceIdOf turns a device's key into its id.
 */
#include "vouching/kstatementsigner.h"

#include "softbus/protocol/jsonfields.h"

#include <QCryptographicHash>

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

struct KStatementSigner::Key
{
    EVP_PKEY* key = nullptr;
    // EVP_PKEY_free accepts null, so a failed key generation needs no special case here.
    ~Key() { EVP_PKEY_free(key); }
};

KStatementSigner::KStatementSigner()
    : m_key(std::make_unique<Key>())
{
    m_key->key = EVP_EC_gen("P-256");
}

KStatementSigner::~KStatementSigner() = default;

QByteArray KStatementSigner::publicKeyDer() const
{
    unsigned char* der = nullptr;
    // Given a null pointer, i2d_PUBKEY allocates the buffer itself; it is copied below and then
    // has to go back through OPENSSL_free.
    const int size = i2d_PUBKEY(m_key->key, &der);
    if (size <= 0)
        return {};
    const QByteArray bytes(reinterpret_cast<const char*>(der), size);
    OPENSSL_free(der);
    return bytes;
}

QByteArray KStatementSigner::payloadOf(const Claims& claims)
{
    using SoftBus::Protocol::JsonFields::writeCompact;
    // The JSON writer adds the quotes and escapes the text, so a quote in a name cannot break the
    // payload.
    const auto quoted = [](const QString& text) {
        return QByteArray::fromStdString(writeCompact(Json::Value(text.toStdString())));
    };
    // Joined by hand because a Json::Value would write its members sorted by name, account before
    // v.
    return QByteArrayLiteral("{\"v\":") + QByteArray::number(claims.version)
        + QByteArrayLiteral(",\"account\":") + quoted(claims.account)
        + QByteArrayLiteral(",\"name\":") + quoted(claims.name) + QByteArrayLiteral(",\"device\":")
        + quoted(claims.device) + QByteArrayLiteral(",\"issued\":")
        + QByteArray::number(claims.issued) + QByteArrayLiteral(",\"expires\":")
        + QByteArray::number(claims.expires) + '}';
}

QString KStatementSigner::sign(const QByteArray& payload) const
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    size_t size = 0;
    QByteArray signature;
    if (context && EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, m_key->key) == 1
        && EVP_DigestSign(context, nullptr, &size,
               reinterpret_cast<const unsigned char*>(payload.constData()), size_t(payload.size()))
            == 1) {
        // The first call gave the largest possible size, 72 bytes for P-256. A DER signature is
        // often shorter, so the second call reports the real length and the array is cut to it. A
        // failure at either call ends in an empty string.
        signature.resize(int(size));
        if (EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &size,
                reinterpret_cast<const unsigned char*>(payload.constData()), size_t(payload.size()))
            == 1)
            signature.resize(int(size));
        else
            signature.clear();
    }
    EVP_MD_CTX_free(context);
    return QString::fromLatin1(signature.toBase64());
}

Json::Value KStatementSigner::statement(const Claims& claims) const
{
    const QByteArray payload = payloadOf(claims);
    Json::Value statement(Json::objectValue);
    statement["payload"] = payload.toBase64().toStdString();
    statement["signature"] = sign(payload).toStdString();
    return statement;
}

QString KStatementSigner::deviceIdOf(const QByteArray& publicKeyDer)
{
    // 32 hash bytes become 64 hex characters.
    return QString::fromLatin1(
        QCryptographicHash::hash(publicKeyDer, QCryptographicHash::Sha256).toHex());
}
