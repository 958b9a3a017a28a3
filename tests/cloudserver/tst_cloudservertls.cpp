/*
 * Runs the server over HTTPS with certificates generated for each test, and checks who gets
 * through. The fixture makes two unrelated sets: the server uses the first, while the second
 * supplies a CA and a key that do not fit it. One test goes through sign-in, upload and sharing,
 * one suite connects with clients that must get no answer, and one starts a second server with
 * certificate and key files that do not belong together or do not exist.
 */
#include "cloudserverfixture.h"

#include "testcertificates.h"

#include "support/casename.h"

#include <QDir>

namespace {

// The server over HTTPS with a certificate of a CA made for the test.
class CloudServerTls : public CloudServerFixture
{
protected:
    // The certificate paths have to be set before the base set-up, which starts the server with
    // them.
    void SetUp() override
    {
        ASSERT_TRUE(m_certificates.make(dataDir()));
        // The second set gets a directory of its own, so that it cannot overwrite the files of the
        // first.
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dataDir() + "/other")));
        ASSERT_TRUE(m_otherCa.make(dataDir() + "/other"));
        m_caPath = m_certificates.caPath;
        m_certPath = m_certificates.certPath;
        m_keyPath = m_certificates.keyPath;
        CloudServerFixture::SetUp();
    }

    TestCertificates m_certificates;
    TestCertificates m_otherCa;
};

TEST_F(CloudServerTls, SignsInAndServesFilesOverHttps)
{
    // The ready line has to name https and the port actually in use.
    EXPECT_EQ(
        m_server->readyLine(), "ready url=https://127.0.0.1:" + std::to_string(m_server->port()));
    const std::string alice = signIn("alice", "alice-pw");
    const std::int64_t id = upload(alice, "over tls.txt", "sealed");
    EXPECT_EQ(download(alice, id), "sealed");
    EXPECT_EQ(fetchShare(signIn("bob", "bob-pw"), share(alice, id))["result"].asString(), "ok");
}

// OtherCa speaks TLS but trusts the wrong CA; PlainHttp speaks no TLS at all.
enum class Client { OtherCa, PlainHttp };

struct RefusedClientCase
{
    const char* name;
    Client client;
    friend void PrintTo(const RefusedClientCase& c, std::ostream* out) { *out << c.name; }
};

class CloudServerTlsRefusals : public CloudServerTls,
                               public ::testing::WithParamInterface<RefusedClientCase>
{ };

TEST_P(CloudServerTlsRefusals, GetNoAnswer)
{
    const std::string origin = "127.0.0.1:" + std::to_string(m_server->port());
    const bool plain = GetParam().client == Client::PlainHttp;
    // The scheme in the address decides whether httplib's client uses TLS.
    httplib::Client http((plain ? "http://" : "https://") + origin);
    if (!plain) {
        // Trusting only the other CA makes the client end the handshake itself, before the request
        // with the password is sent.
        http.set_ca_cert_path(m_otherCa.caPath.c_str());
        http.enable_server_certificate_verification(true);
    }
    // Bounds the wait for a server that accepts the connection but stays silent.
    http.set_connection_timeout(20, 0);
    http.set_read_timeout(20, 0);
    const auto result = http.Post(
        "/api/signin", R"({"account":"alice","password":"alice-pw"})", "application/json");
    // A result is false only when no HTTP response arrived; even an error status would count as an
    // answer and fail here.
    EXPECT_FALSE(result) << "the password went out to a server it cannot trust, or in the clear";
}

INSTANTIATE_TEST_SUITE_P(Cases, CloudServerTlsRefusals,
    ::testing::Values(RefusedClientCase { "CertificateOfAnotherCa", Client::OtherCa },
        RefusedClientCase { "PlainHttp", Client::PlainHttp }),
    CaseName());

struct BadPairCase
{
    const char* name;
    // "cert", "key", "otherKey" or "missing"
    const char* cert;
    const char* key;
    friend void PrintTo(const BadPairCase& c, std::ostream* out) { *out << c.name; }
};

class CloudServerTlsBadPairs : public CloudServerTls,
                               public ::testing::WithParamInterface<BadPairCase>
{
protected:
    std::string pathOf(const std::string& which) const
    {
        // Any word but the first three gives a path where no file is made.
        return which == "cert"    ? m_certificates.certPath
            : which == "key"      ? m_certificates.keyPath
            : which == "otherKey" ? m_otherCa.keyPath
                                  : dataDir() + "/missing.pem";
    }
};

TEST_P(CloudServerTlsBadPairs, KeepTheServerFromStarting)
{
    const BadPairCase& c = GetParam();
    // The fixture's server uses the same data directory, so it is stopped before another one is
    // set up on it.
    stopServer();
    KCloudServerOptions options;
    options.dataDir = dataDir();
    options.tlsCert = pathOf(c.cert);
    options.tlsKey = pathOf(c.key);
    KCloudServer server(options);
    std::string error;
    EXPECT_FALSE(server.start(&error));
    // The message has to name the certificate path in every row, also when the key is the file
    // that is missing.
    EXPECT_NE(error.find(options.tlsCert), std::string::npos) << error;
}

// The first row pairs two files that are each valid but do not match; the last gives a readable
// file of the wrong kind.
INSTANTIATE_TEST_SUITE_P(Cases, CloudServerTlsBadPairs,
    ::testing::Values(BadPairCase { "KeyOfAnotherCertificate", "cert", "otherKey" },
        BadPairCase { "MissingKey", "cert", "missing" },
        BadPairCase { "MissingCertificate", "missing", "key" },
        BadPairCase { "KeyGivenAsCertificate", "key", "key" }),
    CaseName());

} // namespace
