// The demo host's cloud client over https with a pinned CA: a server whose certificate does not
// chain to that CA, or names another host, gets nothing (not even the password), and one that
// does serves as before.
#include "demohost/kcloudclient.h"
#include "ktestcertificates.h"
#include "ktlstestserver.h"
#include "support/casename.h"
#include "support/waituntil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Upper limit for one answer; a test goes on as soon as the callback has run.
constexpr int answerTimeoutMs = 30000;

// Which CA the client is given: the one that signed the server's certificate, an unrelated one, or
// none.
enum class Pin { RunCa, OtherCa, None };

struct TlsCase
{
    const char* name;
    // The server's certificate is for these names, signed by the run's CA.
    bool certificateForLoopback;
    // The name the client puts in its URL. It need not match the names in the certificate.
    const char* host;
    Pin pin;
    bool trusted;
};

// Lets GoogleTest print a case by its name instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const TlsCase& c)
{
    return os << c.name;
}

// Holds three sets of certificates in static members, made before the first test of a suite and
// shared by its tests. GoogleTest counts the TEST_P and the TEST_F on this class as separate
// suites, so set-up and tear-down run once for each.
class CloudClientTls : public ::testing::TestWithParam<TlsCase>
{
protected:
    static void SetUpTestSuite()
    {
        folder = new QTemporaryDir;
        const QStringList loopback { QStringLiteral("IP:127.0.0.1"),
            QStringLiteral("DNS:localhost") };
        run = KTestCertificates::make(folder->path(), QStringLiteral("run"), loopback, &setUpError);
        // Each set is made only if the one before it succeeded. A value in `other` therefore
        // proves that all three exist, and it is all SetUp has to check.
        if (run)
            elsewhere = KTestCertificates::make(folder->path(), QStringLiteral("elsewhere"),
                { QStringLiteral("DNS:elsewhere.example") }, &setUpError);
        if (elsewhere)
            other = KTestCertificates::make(
                folder->path(), QStringLiteral("other"), loopback, &setUpError);
    }
    static void TearDownTestSuite()
    {
        // Everything is reset because the next suite on this fixture fills the same members again.
        run.reset();
        elsewhere.reset();
        other.reset();
        delete folder;
        folder = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(other.has_value()) << setUpError.toStdString(); }

    static QList<QSslCertificate> cas(const KTestCertificates::Files& files)
    {
        QString error;
        const QList<QSslCertificate> read = KCloudClient::readCaFile(files.caCert, &error);
        // An unreadable CA file would give an empty list, which means no pin and would quietly
        // turn the case into another one.
        EXPECT_FALSE(read.isEmpty()) << error.toStdString();
        return read;
    }

    // The server of the case: the run CA's certificate, for loopback or for another name
    // (that one signed by a CA of its own, pinned as the run's in its case).
    static const KTestCertificates::Files& serverFiles(const TlsCase& c)
    {
        return c.certificateForLoopback ? *run : *elsewhere;
    }
    static QList<QSslCertificate> pinned(const TlsCase& c)
    {
        switch (c.pin) {
        case Pin::RunCa:
            // The pin follows the server's own CA. With the elsewhere certificate the chain is
            // therefore good and only the host name is wrong, so that case tests the name check
            // alone.
            return cas(serverFiles(c));
        case Pin::OtherCa:
            return cas(*other);
        case Pin::None:
            break;
        }
        return {};
    }

    static QTemporaryDir* folder;
    static std::optional<KTestCertificates::Files> run;
    static std::optional<KTestCertificates::Files> elsewhere;
    static std::optional<KTestCertificates::Files> other;
    static QString setUpError;
};

QTemporaryDir* CloudClientTls::folder = nullptr;
std::optional<KTestCertificates::Files> CloudClientTls::run;
std::optional<KTestCertificates::Files> CloudClientTls::elsewhere;
std::optional<KTestCertificates::Files> CloudClientTls::other;
QString CloudClientTls::setUpError;

TEST_P(CloudClientTls, TrustsOnlyAChainToThePinnedCaForTheCloudsHost)
{
    const TlsCase& c = GetParam();
    const KTestCertificates::Files& files = serverFiles(c);
    KTlsTestServer server(files.serverCert, files.serverKey);
    ASSERT_TRUE(server.isListening());
    KCloudClient client(server.url(QString::fromLatin1(c.host)));
    client.setPinnedCaCertificates(pinned(c));
    // The spy has to be connected before signIn, or it could miss the refusal.
    QSignalSpy refused(&client, &KCloudClient::certificateRefused);

    // No value means the callback has not run yet, an empty string means success, and other text
    // is the error.
    std::optional<QString> error;
    client.signIn(QStringLiteral("a"), QStringLiteral("pw"),
        [&error](const QString& why, const KCloudClient::SignIn&) { error = why; });
    CAT_TRY_ASSERT(error.has_value(), answerTimeoutMs);

    if (c.trusted) {
        EXPECT_TRUE(error->isEmpty()) << error->toStdString();
        // "tok" is the token the test server's sign-in answer carries.
        EXPECT_EQ(client.token(), QStringLiteral("tok"));
        EXPECT_EQ(refused.count(), 0);
        return;
    }
    EXPECT_EQ(*error, QStringLiteral("certificate"));
    EXPECT_TRUE(client.token().isEmpty());
    // The password never left: no request got past the handshake.
    EXPECT_EQ(server.requests(), 0);
    // ASSERT guards the call to first() below, which needs at least one recorded signal. More than
    // one is accepted.
    ASSERT_GE(refused.count(), 1);
    EXPECT_FALSE(refused.first().first().toString().isEmpty());
}

// Two cases succeed, by address and by name, since the certificate lists both. Each of the others
// spoils one thing: the CA, the host name or the pin itself.
INSTANTIATE_TEST_SUITE_P(Servers, CloudClientTls,
    ::testing::Values(TlsCase { "PinnedCaByAddress", true, "127.0.0.1", Pin::RunCa, true },
        TlsCase { "PinnedCaByName", true, "localhost", Pin::RunCa, true },
        TlsCase { "ChainToAnotherCa", true, "127.0.0.1", Pin::OtherCa, false },
        TlsCase { "PinnedCaButAnotherHostsCertificate", false, "127.0.0.1", Pin::RunCa, false },
        // The run's CA is no system CA: unpinned, the client trusts it no more than any other.
        TlsCase { "NoPinAndAPrivateCa", true, "127.0.0.1", Pin::None, false }),
    CaseName());

// TEST_F works on this parameterised fixture as long as neither the test nor SetUp calls GetParam.
TEST_F(CloudClientTls, DownloadsFromThePinnedServer)
{
    KTlsTestServer server(run->serverCert, run->serverKey);
    ASSERT_TRUE(server.isListening());
    KCloudClient client(server.url());
    client.setPinnedCaCertificates(cas(*run));
    QTemporaryDir downloads;
    std::optional<QString> error;
    QString path;
    QString sha256;
    // The error is checked before the path and the hash, which mean something only on success.
    client.download(1, downloads.path(), QStringLiteral("x"),
        [&](const QString& why, const QString& saved, const QString& hash) {
            error = why;
            path = saved;
            sha256 = hash;
        });
    CAT_TRY_ASSERT(error.has_value(), answerTimeoutMs);
    ASSERT_TRUE(error->isEmpty()) << error->toStdString();
    // The expected name is the one in the server's Content-Disposition header, not the last part
    // of the address.
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("pinned.txt"));
    // The hash is worked out here from the server's own content, so a damaged or shortened
    // download would not match.
    EXPECT_EQ(sha256,
        QString::fromLatin1(
            QCryptographicHash::hash(KTlsTestServer::fileContent, QCryptographicHash::Sha256)
                .toHex()));
}

struct CaFileCase
{
    const char* name;
    QByteArray content;
};

class CloudCaFile : public ::testing::TestWithParam<CaFileCase>
{ };

TEST_P(CloudCaFile, RefusesAFileWithoutUsableCertificates)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("ca.pem"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GetParam().content);
    // Closing flushes the content, so readCaFile sees all of it.
    file.close();
    QString error;
    // An empty list alone is also what an unpinned client gets, so the error text has to be there
    // to tell a refused file from no pin.
    EXPECT_TRUE(KCloudClient::readCaFile(path, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

// The cases go from no bytes, to text without a PEM block, to proper PEM markers around a body
// that is no certificate. The last one shows that finding the markers is not enough.
INSTANTIATE_TEST_SUITE_P(Files, CloudCaFile,
    ::testing::Values(CaFileCase { "Empty", QByteArray() },
        CaFileCase { "NotPem", QByteArrayLiteral("hello\n") },
        CaFileCase { "BrokenBlock",
            QByteArrayLiteral("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n") }),
    CaseName());

} // namespace
