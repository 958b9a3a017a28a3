/*
 * Keeps one EC P-256 private key and signs short JSON statements that tie an account and a name to
 * a device for a limited time. loadOrCreate() has to succeed before sign() can: it reads the key
 * from a PEM file or makes and writes one, and both ways end in keepKey(), which stores the key
 * with its encoded public half. deviceId() turns a device's public key into an id and does not use
 * the signer's own key.
 */
#include "cloudserver/kstatementsigner.h"

#include "cloudserver/kcloudcrypto.h"

#include <json/json.h>
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

constexpr std::size_t kMaxKeyFileBytes = 64 * 1024;

struct PkeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioFree
{
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct MdContextFree
{
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

bool isP256(EVP_PKEY* key)
{
    char group[64] = {};
    size_t length = 0;
    // prime256v1 is OpenSSL's name for the P-256 curve.
    return EVP_PKEY_is_a(key, "EC")
        && EVP_PKEY_get_utf8_string_param(
               key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &length)
        == 1
        && std::string(group, length) == "prime256v1";
}

std::optional<std::string> spkiDer(EVP_PKEY* key)
{
    unsigned char* der = nullptr;
    // With der null, i2d_PUBKEY allocates the buffer itself, so the bytes are copied out and the
    // buffer goes back through OPENSSL_free.
    const int length = i2d_PUBKEY(key, &der);
    if (length <= 0)
        return std::nullopt;
    std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return out;
}

std::string quoted(const std::string& text)
{
    Json::StreamWriterBuilder writer;
    // An empty indentation keeps the output on one line, and emitUTF8 leaves non-ASCII text as it
    // is instead of escaping it.
    writer["indentation"] = "";
    writer["emitUTF8"] = true;
    return Json::writeString(writer, Json::Value(text));
}

// At most count code points of valid UTF-8 text.
std::string firstCharacters(const std::string& text, std::size_t count)
{
    std::size_t end = 0;
    for (std::size_t seen = 0; end < text.size() && seen < count; ++seen) {
        // Steps over one lead byte and then its continuation bytes, which have the form 10xxxxxx,
        // so no character is split. For "aéb" and a count of 2, end goes to 1 and then past both
        // bytes of é to 3.
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
            ++end;
    }
    return text.substr(0, end);
}

} // namespace

KStatementSigner::KStatementSigner() = default;

KStatementSigner::~KStatementSigner()
{
    EVP_PKEY_free(m_key);
}

bool KStatementSigner::loadOrCreate(const std::string& path, std::string* error)
{
    std::error_code code;
    // symlink_status() does not follow a link, so a link whose target is gone counts as existing:
    // it goes to load(), which fails, and no new key replaces it.
    if (std::filesystem::exists(std::filesystem::symlink_status(path, code)))
        return load(path, error);
    return create(path, error);
}

bool KStatementSigner::load(const std::string& path, std::string* error)
{
    *error = "cannot read the signing key " + path
        + " (an EC P-256 private key in PEM; move the file away to have a new one made)";
    std::error_code code;
    if (!std::filesystem::is_regular_file(path, code)
        || std::filesystem::file_size(path, code) > kMaxKeyFileBytes || code)
        return false;
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string pem = text.str();
    // The BIO reads from pem without copying it, so pem must outlive it. The size bound above
    // keeps the cast to int in range.
    const std::unique_ptr<BIO, BioFree> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    Pkey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!in || !key || !isP256(key.get()))
        return false;
    return keepKey(key.release(), error);
}

bool KStatementSigner::create(const std::string& path, std::string* error)
{
    *error = "cannot write a new signing key to " + path;
    Pkey key(EVP_EC_gen("P-256"));
    const std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!key || !bio
        || PEM_write_bio_PKCS8PrivateKey(
               bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)
            != 1)
        return false;
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    // The temporary file lies beside path, so rename() stays in one directory and swaps the whole
    // file in at once. A failed write leaves path untouched.
    std::string temporary = path + ".XXXXXX";
    // mkstemp makes the file 0600 from the start, so the key is never readable by others.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;
    bool written = ::fchmod(fd, 0600) == 0 && length > 0
        && ::write(fd, data, static_cast<std::size_t>(length)) == length && ::fsync(fd) == 0;
    // close() stands first so that it runs even after a failed write, and its own error counts as
    // a failure too.
    written = ::close(fd) == 0 && written;
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return keepKey(key.release(), error);
}

// Takes over key in every case and frees it on failure, which is why callers pass release(). The
// public half is encoded before the old key is freed, so a failure leaves the previous pair in
// place.
bool KStatementSigner::keepKey(EVP_PKEY* key, std::string* error)
{
    const auto der = spkiDer(key);
    if (!der) {
        EVP_PKEY_free(key);
        *error = "cannot encode the signing key's public half";
        return false;
    }
    EVP_PKEY_free(m_key);
    m_key = key;
    m_publicKeyDer = *der;
    error->clear();
    return true;
}

std::optional<std::string> KStatementSigner::deviceId(const std::string& der)
{
    const auto* begin = reinterpret_cast<const unsigned char*>(der.data());
    const unsigned char* cursor = begin;
    Pkey key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size())));
    // Exactly one encoding per key: the id is a hash of these bytes, so trailing bytes or
    // another encoding of the same key must not make a second id.
    if (!key || cursor != begin + der.size() || !isP256(key.get()) || spkiDer(key.get()) != der)
        return std::nullopt;
    return KCloudCrypto::sha256Hex(der);
}

std::string KStatementSigner::payloadText(const std::string& account, const std::string& name,
    const std::string& device, std::int64_t issued, std::int64_t expires)
{
    // The signature covers exactly these bytes, so field order and the lack of spaces are part of
    // the format. Each text value goes through quoted(), so a quotation mark in a name cannot end
    // its field early.
    return "{\"v\":1,\"account\":" + quoted(account) + ",\"name\":"
        + quoted(firstCharacters(name, MaxNameCharacters)) + ",\"device\":" + quoted(device)
        + ",\"issued\":" + std::to_string(issued) + ",\"expires\":" + std::to_string(expires) + "}";
}

std::optional<KStatementSigner::Statement> KStatementSigner::sign(const std::string& account,
    const std::string& name, const std::string& device, std::int64_t issued,
    std::int64_t lifetimeSeconds) const
{
    Statement statement;
    statement.expires = issued + lifetimeSeconds;
    statement.payload = payloadText(account, name, device, issued, statement.expires);
    const std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
    const auto* bytes = reinterpret_cast<const unsigned char*>(statement.payload.data());
    size_t length = 0;
    if (!m_key || !context
        || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, m_key) != 1
        || EVP_DigestSign(context.get(), nullptr, &length, bytes, statement.payload.size()) != 1)
        return std::nullopt;
    // The call without a buffer gives only an upper limit, and a DER-encoded ECDSA signature
    // varies in length. For P-256 the limit is 72 bytes; if the second call writes 70, the last
    // resize cuts the signature to 70.
    statement.signature.resize(length);
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(statement.signature.data()),
            &length, bytes, statement.payload.size())
        != 1)
        return std::nullopt;
    statement.signature.resize(length);
    return statement;
}
