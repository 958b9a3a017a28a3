/*
 * Makes and checks salted password hashes, and turns random bytes, digests and binary data into
 * text. Hashing and verifying share derive(), so a stored text carries all that is needed to
 * repeat the computation: scheme, iterations and salt. Failures of OpenSSL's generator, digest or
 * key derivation are thrown, while malformed input comes back as false or nothing.
 */
#include "cloudserver/kcloudcrypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
constexpr const char* kScheme = "pbkdf2-sha256";

std::string toHex(const unsigned char* data, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // High half first: the byte 0xaf becomes "af".
        hex.push_back(digits[data[i] >> 4]);
        hex.push_back(digits[data[i] & 0x0f]);
    }
    return hex;
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find(separator, start);
        // Without a further separator end is npos, and substr() cuts the oversized count to what
        // is left. Empty parts are kept, so "a$$b" gives three.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

} // namespace

std::string KCloudCrypto::hashPassword(const std::string& password, int iterations)
{
    const std::string salt = randomHex(kSaltBytes);
    return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + salt + "$"
        + derive(password, salt, iterations);
}

bool KCloudCrypto::verifyPassword(const std::string& password, const std::string& stored)
{
    const auto parts = split(stored, '$');
    // The length check also keeps the comparison below in bounds, since derive() returns 64
    // characters as well.
    if (parts.size() != 4 || parts[0] != kScheme || parts[3].size() != kHashBytes * 2)
        return false;
    // Text that does not start with a number reads as 0 and is refused below.
    const int iterations = std::atoi(parts[1].c_str());
    if (iterations < 1)
        return false;
    const std::string derived = derive(password, parts[2], iterations);
    return CRYPTO_memcmp(derived.data(), parts[3].data(), derived.size()) == 0;
}

std::string KCloudCrypto::randomHex(int byteCount)
{
    std::vector<unsigned char> bytes(static_cast<std::size_t>(byteCount));
    if (RAND_bytes(bytes.data(), byteCount) != 1)
        throw std::runtime_error("the random generator failed");
    return toHex(bytes.data(), bytes.size());
}

std::string KCloudCrypto::sha256Hex(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return toHex(digest, size);
}

std::string KCloudCrypto::base64(const std::string& data)
{
    // Four characters for every started group of three bytes, and one for the NUL that
    // EVP_EncodeBlock appends: 4 bytes need 4 * 2 + 1 = 9, and the resize leaves 8.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
        reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::optional<std::string> KCloudCrypto::fromBase64(const std::string& text)
{
    // Empty text is refused first, as the padding test below reads the last two characters. The
    // limit of 1 MiB also keeps the size within an int.
    if (text.empty() || text.size() % 4 != 0 || text.size() > (1u << 20))
        return std::nullopt;
    std::string out(text.size() / 4 * 3, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (length < 0)
        return std::nullopt;
    // EVP_DecodeBlock keeps the zero bytes the padding stands for.
    const std::size_t padding
        = text[text.size() - 1] == '=' ? (text[text.size() - 2] == '=' ? 2 : 1) : 0;
    // "TQ==" decodes to 3 bytes, and its two padding signs leave 1.
    out.resize(static_cast<std::size_t>(length) - padding);
    // Whitespace, stray padding or unused bits set would decode too; one text per value only.
    if (base64(out) != text)
        return std::nullopt;
    return out;
}

// The salt is used in its hex form, which is what is stored.
std::string KCloudCrypto::derive(
    const std::string& password, const std::string& salt, int iterations)
{
    unsigned char hash[kHashBytes];
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
            reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
            iterations, EVP_sha256(), kHashBytes, hash)
        != 1)
        throw std::runtime_error("PBKDF2 failed");
    // 32 bytes become the 64 characters that verifyPassword() expects.
    return toHex(hash, sizeof hash);
}
