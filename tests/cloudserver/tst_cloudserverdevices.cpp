#include "cloudserverfixture.h"

#include "support/casename.h"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <QFile>
#include <QFileInfo>

#include <fstream>

namespace {

struct PkeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

std::string base64(const std::string& data)
{
    return QByteArray::fromStdString(data).toBase64().toStdString();
}

std::string unbase64(const std::string& text)
{
    return QByteArray::fromBase64(QByteArray::fromStdString(text)).toStdString();
}

std::string spki(EVP_PKEY* key)
{
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(key, &der);
    std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(std::max(length, 0)));
    OPENSSL_free(der);
    return out;
}

std::string sha256Hex(const std::string& data)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    return QByteArray(reinterpret_cast<char*>(digest), sizeof digest).toHex().toStdString();
}

bool verifies(const std::string& cloudKeyDer, const std::string& payload, const std::string& sig)
{
    const auto* cursor = reinterpret_cast<const unsigned char*>(cloudKeyDer.data());
    Pkey key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(cloudKeyDer.size())));
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    const bool ok = key
        && EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, key.get()) == 1
        && EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
               reinterpret_cast<const unsigned char*>(payload.data()), payload.size())
            == 1;
    EVP_MD_CTX_free(context);
    return ok;
}

class CloudServerDevices : public CloudServerFixture
{
protected:
    httplib::Result registerKey(const std::string& token, const std::string& body)
    {
        return client()->Post("/api/devices", bearer(token), body, "application/json");
    }
    std::string cloudKey()
    {
        const auto result = client()->Get("/api/cloudkey");
        EXPECT_TRUE(result && result->status == 200);
        return result ? unbase64(parsed(result->body)["key"].asString()) : std::string();
    }
};

struct StatementCase
{
    const char* name;
    const char* account;
    const char* password;
    const char* payloadName;
    friend void PrintTo(const StatementCase& c, std::ostream* out) { *out << c.name; }
};

class CloudServerStatements : public CloudServerDevices,
                              public ::testing::WithParamInterface<StatementCase>
{ };

TEST_P(CloudServerStatements, VerifyWithTheCloudKeyAndSayWhoseDeviceItIs)
{
    const StatementCase& c = GetParam();
    Pkey device(EVP_EC_gen("P-256"));
    const std::string der = spki(device.get());
    const auto result
        = registerKey(signIn(c.account, c.password), R"({"publicKey":")" + base64(der) + "\"}");
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << result->body;
    const Json::Value answer = parsed(result->body);
    const std::string key = cloudKey();
    EXPECT_EQ(unbase64(answer["cloudKey"].asString()), key);
    const std::string payload = unbase64(answer["statement"]["payload"].asString());
    const std::string signature = unbase64(answer["statement"]["signature"].asString());
    EXPECT_TRUE(verifies(key, payload, signature));
    EXPECT_FALSE(verifies(key, payload + " ", signature)) << "the signature covers the payload";

    const std::int64_t now = m_now;
    const std::string expected = std::string(R"({"v":1,"account":")") + c.account + R"(","name":)"
        + c.payloadName + R"(,"device":")" + sha256Hex(der) + R"(","issued":)" + std::to_string(now)
        + R"(,"expires":)" + std::to_string(now + 3600) + "}";
    EXPECT_EQ(payload, expected) << "the exact bytes, keys in their order";
    EXPECT_EQ(answer["expires"].asInt64(), now + 3600);
}

INSTANTIATE_TEST_SUITE_P(Cases, CloudServerStatements,
    ::testing::Values(StatementCase { "Plain", "alice", "alice-pw", R"("Alice")" },
        StatementCase { "NameWithQuoteBackslashAndAccent", "carol", "carol-pw",
            "\"Carol \\\"C\\\" \\\\ \xc3\xa9\"" }),
    CaseName());

std::string spkiOf(EVP_PKEY* generated)
{
    const Pkey key(generated);
    return key ? spki(key.get()) : std::string();
}

std::string ecKey(const char* curve)
{
    return spkiOf(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve));
}

struct BadKeyCase
{
    const char* name;
    std::function<std::string()> body;
    int status;
    const char* error;
    friend void PrintTo(const BadKeyCase& c, std::ostream* out) { *out << c.name; }
};

class CloudServerBadKeys : public CloudServerDevices,
                           public ::testing::WithParamInterface<BadKeyCase>
{ };

TEST_P(CloudServerBadKeys, GetNoStatement)
{
    const BadKeyCase& c = GetParam();
    const auto result = registerKey(signIn("alice", "alice-pw"), c.body());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status) << result->body;
    EXPECT_EQ(parsed(result->body)["error"].asString(), c.error);
    EXPECT_FALSE(parsed(result->body).isMember("statement"));
}

std::string publicKeyBody(const std::string& der)
{
    return R"({"publicKey":")" + base64(der) + "\"}";
}

INSTANTIATE_TEST_SUITE_P(Cases, CloudServerBadKeys,
    ::testing::Values(BadKeyCase { "NoKey", [] { return std::string("{}"); }, 400, "badRequest" },
        BadKeyCase {
            "KeyNotText", [] { return std::string(R"({"publicKey":5})"); }, 400, "badRequest" },
        BadKeyCase {
            "NotBase64", [] { return std::string(R"({"publicKey":"%%%"})"); }, 400, "badKey" },
        BadKeyCase { "NotAKey", [] { return publicKeyBody("not a key at all"); }, 400, "badKey" },
        BadKeyCase { "P384", [] { return publicKeyBody(ecKey("P-384")); }, 400, "badKey" },
        BadKeyCase { "Rsa",
            [] {
                return publicKeyBody(
                    spkiOf(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t(2048))));
            },
            400, "badKey" },
        BadKeyCase { "Ed25519",
            [] { return publicKeyBody(spkiOf(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"))); },
            400, "badKey" },
        BadKeyCase { "P256WithTrailingBytes",
            [] { return publicKeyBody(ecKey("P-256") + std::string(2, '\0')); }, 400, "badKey" }),
    CaseName());

TEST_F(CloudServerDevices, RegisteringNeedsASignIn)
{
    const auto result = registerKey(std::string(64, 'a'), publicKeyBody(ecKey("P-256")));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 401);
}

TEST_F(CloudServerDevices, KeyIsKeptAcrossRestartsReadableByItsOwnerOnly)
{
    const std::string before = cloudKey();
    ASSERT_FALSE(before.empty());
    const QFileInfo file(QString::fromStdString(dataDir() + "/signing-key.pem"));
    ASSERT_TRUE(file.exists());
    EXPECT_EQ(file.permissions()
            & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
        0);
    stopServer();
    startServer();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(cloudKey(), before);
}

struct KeyFileCase
{
    const char* name;
    std::string content;
    friend void PrintTo(const KeyFileCase& c, std::ostream* out) { *out << c.name; }
};

class CloudServerBadKeyFiles : public CloudServerFixture,
                               public ::testing::WithParamInterface<KeyFileCase>
{ };

TEST_P(CloudServerBadKeyFiles, KeepTheServerFromStarting)
{
    stopServer();
    const std::string path = dataDir() + "/other-key.pem";
    std::ofstream(path, std::ios::binary) << GetParam().content;
    KCloudServerOptions options;
    options.dataDir = dataDir();
    options.signingKey = path;
    KCloudServer server(options);
    std::string error;
    EXPECT_FALSE(server.start(&error));
    EXPECT_NE(error.find("signing key " + path), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, CloudServerBadKeyFiles,
    ::testing::Values(KeyFileCase { "Empty", "" }, KeyFileCase { "NotPem", "garbage" },
        KeyFileCase { "PublicKeyOnly",
            "-----BEGIN PUBLIC KEY-----\n"
            "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE638xOlM+WLs3bpghZMcwgMIE2tgT\n"
            "+pwdSNNiRf+gBfZz1nHfZ1ydFk6XdzW+dob3JBYlBnQev2cO6F6XEHTAMA==\n"
            "-----END PUBLIC KEY-----\n" }),
    CaseName());

} // namespace
