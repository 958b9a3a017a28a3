#pragma once

#include <optional>
#include <string>

// The server's secrets: salted password hashes, random tokens and ids, and token digests.
class KCloudCrypto
{
public:
    // "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>" with a fresh 16-byte salt.
    static std::string hashPassword(const std::string& password, int iterations);
    // Compares in constant time; false for a stored text of another form.
    static bool verifyPassword(const std::string& password, const std::string& stored);
    // byteCount random bytes from the system's generator, as lower-case hex.
    static std::string randomHex(int byteCount);
    static std::string sha256Hex(const std::string& data);
    // Standard base64 with padding.
    static std::string base64(const std::string& data);
    // Only canonical standard base64 with padding; nothing for any other text.
    static std::optional<std::string> fromBase64(const std::string& text);

private:
    static std::string derive(const std::string& password, const std::string& salt, int iterations);
};
