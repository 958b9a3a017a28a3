// The cloud's certificate must chain to the CA the service is given, for every call it makes.
#include "cloudforwarding/cloudforwardingfixture.h"
#include "cloudforwarding/kscriptedcloud.h"
#include "support/casename.h"
#include "support/waituntil.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

// Runs the openssl command; false when it fails.
bool openssl(const QString& dir, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral("openssl"), arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

bool makeCa(const QString& dir, const QString& name)
{
    return openssl(dir,
        { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
            QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"),
            QStringLiteral("-keyout"), name + QStringLiteral(".key"), QStringLiteral("-out"),
            name + QStringLiteral(".pem"), QStringLiteral("-days"), QStringLiteral("2"),
            QStringLiteral("-subj"), QStringLiteral("/CN=") + name, QStringLiteral("-addext"),
            QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
            QStringLiteral("keyUsage=critical,keyCertSign,cRLSign") });
}

// ca.pem signs server.pem (127.0.0.1); other.pem is a CA that signed nothing of ours.
bool makeCertificates(const QString& dir)
{
    QFile extensions(QDir(dir).filePath(QStringLiteral("server.ext")));
    if (!extensions.open(QIODevice::WriteOnly)
        || extensions.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n") < 0)
        return false;
    extensions.close();
    return makeCa(dir, QStringLiteral("ca")) && makeCa(dir, QStringLiteral("other"))
        && openssl(dir,
            { QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"),
                QStringLiteral("-nodes"), QStringLiteral("-keyout"), QStringLiteral("server.key"),
                QStringLiteral("-out"), QStringLiteral("server.csr"), QStringLiteral("-subj"),
                QStringLiteral("/CN=127.0.0.1") })
        && openssl(dir,
            { QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                QStringLiteral("server.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                QStringLiteral("-extfile"), QStringLiteral("server.ext") })
        && openssl(dir,
            { QStringLiteral("pkey"), QStringLiteral("-in"), QStringLiteral("ca.key"),
                QStringLiteral("-pubout"), QStringLiteral("-outform"), QStringLiteral("DER"),
                QStringLiteral("-out"), QStringLiteral("cloudkey.der") });
}

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct PinCase
{
    const char* name;
    const char* caFile;
    bool trusted;
    friend void PrintTo(const PinCase& c, std::ostream* out) { *out << c.name; }
};

// A cloud over HTTPS whose certificate chains to ca.pem; it answers the host's calls with
// 200 {} and the service's key request with a key.
class CloudPinning : public CloudForwardingFixture, public ::testing::WithParamInterface<PinCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_certificates.isValid());
        ASSERT_TRUE(makeCertificates(m_certificates.path())) << "the openssl command failed";
        const QByteArray key = contentsOf(m_certificates.filePath(QStringLiteral("cloudkey.der")));
        m_cloud.setDeviceHandler([key](const KScriptedCloud::Request& request) {
            if (request.path != "/api/cloudkey")
                return QByteArray();
            return KScriptedCloud::httpAnswer(200, "{\"key\":\"" + key.toBase64() + "\"}");
        });
        ASSERT_TRUE(m_cloud.listenTls(m_certificates.filePath(QStringLiteral("server.pem")),
            m_certificates.filePath(QStringLiteral("server.key"))));
    }

    QTemporaryDir m_certificates;
    KScriptedCloud m_cloud { KScriptedCloud::httpAnswer(200, "{}") };
};

TEST_P(CloudPinning, TheCloudIsSpokenToOnlyWhenItsCertificateChainsToTheGivenCa)
{
    ASSERT_TRUE(startService({ QStringLiteral("--cloud-url"), m_cloud.url(),
        QStringLiteral("--cloud-ca"), m_certificates.filePath(QLatin1String(GetParam().caFile)) }))
        << qPrintable(serviceLog());
    const QString outcome = GetParam().trusted
        ? QStringLiteral("the cloud's key is known")
        : QStringLiteral("fetching the cloud's key failed: network error");
    CAT_TRY_ASSERT(serviceLog().contains(outcome), answerTimeoutMs);

    signIn(QStringLiteral("alice"), QStringLiteral("a-token"));
    const KCallRecorder::Reply reply = call(CloudCall::ShareInfo, std::string(32, 'a'));
    EXPECT_EQ(apiResult(reply), GetParam().trusted ? "ok" : "networkError");
    if (!GetParam().trusted) {
        EXPECT_EQ(m_cloud.connectionCount(), 0) << "a call reached an untrusted cloud";
        EXPECT_TRUE(m_cloud.deviceRequests().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cas, CloudPinning,
    ::testing::Values(
        PinCase { "ItsOwnCa", "ca.pem", true }, PinCase { "AnotherCa", "other.pem", false }),
    CaseName());

struct RefusedCase
{
    const char* name;
    bool https;
    const char* caFile;
    const char* logged;
    friend void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }
};

class CloudPinningRefused : public CloudForwardingFixture,
                            public ::testing::WithParamInterface<RefusedCase>
{ };

TEST_P(CloudPinningRefused, KeepsTheServiceFromStarting)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile notPem(dir.filePath(QStringLiteral("notpem.pem")));
    ASSERT_TRUE(notPem.open(QIODevice::WriteOnly));
    notPem.write("not a certificate\n");
    notPem.close();
    const QString url
        = QLatin1String(GetParam().https ? "https" : "http") + QStringLiteral("://127.0.0.1:9");
    EXPECT_FALSE(startService({ QStringLiteral("--cloud-url"), url, QStringLiteral("--cloud-ca"),
        dir.filePath(QLatin1String(GetParam().caFile)) }));
    EXPECT_TRUE(serviceLog().contains(QLatin1String(GetParam().logged)))
        << qPrintable(serviceLog());
}

INSTANTIATE_TEST_SUITE_P(Cases, CloudPinningRefused,
    ::testing::Values(RefusedCase { "PlainHttpCloud", false, "notpem.pem",
                          "--cloud-ca needs an https:// --cloud-url" },
        RefusedCase { "MissingFile", true, "none.pem", "cannot read the cloud's CA file" },
        RefusedCase {
            "NoCertificateInIt", true, "notpem.pem", "no certificate in the cloud's CA file" }),
    CaseName());

} // namespace
