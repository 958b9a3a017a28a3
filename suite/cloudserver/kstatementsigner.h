#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

typedef struct evp_pkey_st EVP_PKEY;

// The cloud's EC P-256 signing key, and the device statements signed with it: which account a
// device key belongs to, until when. The key lives in one PKCS#8 PEM file, made on first use
// (through a temporary file renamed into place, readable by its owner only).
class KStatementSigner
{
public:
    struct Statement
    {
        std::string payload;
        // DER ECDSA over the payload bytes, SHA-256.
        std::string signature;
        std::int64_t expires = 0;
    };

    KStatementSigner();
    ~KStatementSigner();
    KStatementSigner(const KStatementSigner&) = delete;
    KStatementSigner& operator=(const KStatementSigner&) = delete;

    // Reads the key at path, or makes one there when there is no file. False with error when
    // the file is there but holds no EC P-256 private key, or cannot be written.
    bool loadOrCreate(const std::string& path, std::string* error);
    // DER SubjectPublicKeyInfo of the signing key.
    const std::string& publicKeyDer() const { return m_publicKeyDer; }

    // The device id of a DER SubjectPublicKeyInfo (lower-case hex SHA-256), when it is exactly
    // the DER of an EC P-256 public key.
    static std::optional<std::string> deviceId(const std::string& spkiDer);
    // {"v":1,"account":…,"name":…,"device":…,"issued":…,"expires":…} in that order, signed.
    std::optional<Statement> sign(const std::string& account, const std::string& name,
        const std::string& device, std::int64_t issued, std::int64_t lifetimeSeconds) const;

    // The longest name a verifier takes, in characters; longer names are cut to it.
    static constexpr std::size_t MaxNameCharacters = 128;

private:
    bool load(const std::string& path, std::string* error);
    bool create(const std::string& path, std::string* error);
    bool keepKey(EVP_PKEY* key, std::string* error);
    static std::string payloadText(const std::string& account, const std::string& name,
        const std::string& device, std::int64_t issued, std::int64_t expires);

    EVP_PKEY* m_key = nullptr;
    std::string m_publicKeyDer;
};
