// The web-view kit's decision on a certificate the engine refused: the pages go on only with
// the host session's own https origin, presenting a chain that ends at the session's CA for
// that host. Another host, port, scheme or chain stays refused.
#include "ktestcertificates.h"
#include "support/casename.h"
#include "zavlite/webview/kxwebviewcertificatepin.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

// What the server presents, with its own certificate first where it has one.
enum class Chain { RunServer, RunServerAndCa, OtherServer, ElsewhereServer, RunCaAlone, Empty };
// What the session pins; None is an empty list.
enum class Cas { Run, Other, Elsewhere, None };

struct PinCase
{
    const char* name;
    const char* url;
    Chain chain;
    Cas cas;
    bool accepted;
};

std::ostream& operator<<(std::ostream& os, const PinCase& c)
{
    return os << c.name;
}

// Carries scheme, host and port but no path, while the cases ask for pages under it.
const QUrl kOrigin(QStringLiteral("https://127.0.0.1:8443"));

// The certificates are made once and shared by all cases, which only read them. Each set has its
// own CA: run and other name the same loopback host, elsewhere names a different one.
class KitCertificatePin : public ::testing::TestWithParam<PinCase>
{
protected:
    static void SetUpTestSuite()
    {
        folder = new QTemporaryDir;
        const QStringList loopback { QStringLiteral("IP:127.0.0.1"),
            QStringLiteral("DNS:localhost") };
        // The tuples carry pointers to the static members, so writing through slot fills the
        // member although the tuple is a copy.
        for (auto [slot, prefix, names] :
            { std::make_tuple(&run, "run", loopback), std::make_tuple(&other, "other", loopback),
                std::make_tuple(&elsewhere, "elsewhere",
                    QStringList { QStringLiteral("DNS:elsewhere.example") }) }) {
            *slot = KTestCertificates::make(
                folder->path(), QString::fromLatin1(prefix), names, &setUpError);
            // The first failure ends the loop and leaves the later sets empty.
            if (!*slot)
                return;
        }
    }
    static void TearDownTestSuite()
    {
        // Deleting the object also removes the folder with its keys and certificates.
        delete folder;
        folder = nullptr;
    }
    // elsewhere is made last, so its presence proves the other two. A failure here keeps the test
    // body from running, and with it the unchecked dereferences in chain() and cas().
    void SetUp() override { ASSERT_TRUE(elsewhere.has_value()) << setUpError.toStdString(); }

    static QList<QSslCertificate> read(const QString& path)
    {
        // FixedString takes the path literally; characters in the temporary folder's name are not
        // read as a pattern.
        return QSslCertificate::fromPath(
            path, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
    }
    static QList<QSslCertificate> chain(Chain which)
    {
        switch (which) {
        case Chain::RunServer:
            return read(run->serverCert);
        case Chain::RunServerAndCa:
            return read(run->serverCert) + read(run->caCert);
        case Chain::OtherServer:
            return read(other->serverCert);
        case Chain::ElsewhereServer:
            return read(elsewhere->serverCert);
        case Chain::RunCaAlone:
            return read(run->caCert);
        case Chain::Empty:
            break;
        }
        return {};
    }
    static QList<QSslCertificate> cas(Cas which)
    {
        switch (which) {
        case Cas::Run:
            return read(run->caCert);
        case Cas::Other:
            return read(other->caCert);
        case Cas::Elsewhere:
            return read(elsewhere->caCert);
        case Cas::None:
            break;
        }
        return {};
    }

    static QTemporaryDir* folder;
    static std::optional<KTestCertificates::Files> run;
    static std::optional<KTestCertificates::Files> other;
    static std::optional<KTestCertificates::Files> elsewhere;
    static QString setUpError;
};

QTemporaryDir* KitCertificatePin::folder = nullptr;
std::optional<KTestCertificates::Files> KitCertificatePin::run;
std::optional<KTestCertificates::Files> KitCertificatePin::other;
std::optional<KTestCertificates::Files> KitCertificatePin::elsewhere;
QString KitCertificatePin::setUpError;

TEST_P(KitCertificatePin, AcceptsOnlyTheSessionOriginWithAChainToItsCa)
{
    const PinCase& c = GetParam();
    // A certificate that could not be read gives an empty list, and a case expecting a refusal
    // would then pass for the wrong reason. Only Chain::Empty may be empty.
    ASSERT_FALSE(c.chain != Chain::Empty && chain(c.chain).isEmpty());
    // The pinned side comes first, origin and CAs, then the requested side, URL and chain.
    EXPECT_EQ(KxWebViewCertificatePin::accepts(
                  kOrigin, cas(c.cas), QUrl(QString::fromLatin1(c.url)), chain(c.chain)),
        c.accepted);
}

// Most refusals change one thing from the accepted row: the port, the scheme, the chain or the
// pinned CA. With Chain::ElsewhereServer and Cas::Elsewhere the chain does end at the pinned CA,
// and what fails is the name: the certificate is for elsewhere.example, not 127.0.0.1.
INSTANTIATE_TEST_SUITE_P(Requests, KitCertificatePin,
    ::testing::Values(PinCase { "SessionOrigin", "https://127.0.0.1:8443/api/shares/x",
                          Chain::RunServer, Cas::Run, true },
        PinCase { "SessionOriginWithTheCaSentAlong", "https://127.0.0.1:8443/",
            Chain::RunServerAndCa, Cas::Run, true },
        PinCase { "OtherPort", "https://127.0.0.1:9443/", Chain::RunServer, Cas::Run, false },
        // The certificate is good for localhost too, but localhost is not the session's host.
        PinCase { "OtherHostName", "https://localhost:8443/", Chain::RunServer, Cas::Run, false },
        PinCase { "OtherHost", "https://127.0.0.2:8443/", Chain::RunServer, Cas::Run, false },
        PinCase { "PlainHttp", "http://127.0.0.1:8443/", Chain::RunServer, Cas::Run, false },
        PinCase {
            "ChainToAnotherCa", "https://127.0.0.1:8443/", Chain::OtherServer, Cas::Run, false },
        PinCase {
            "AnotherCaPinned", "https://127.0.0.1:8443/", Chain::RunServer, Cas::Other, false },
        PinCase { "PinnedCaButAnotherHostsCertificate", "https://127.0.0.1:8443/",
            Chain::ElsewhereServer, Cas::Elsewhere, false },
        PinCase {
            "TheCaItselfAsServer", "https://127.0.0.1:8443/", Chain::RunCaAlone, Cas::Run, false },
        PinCase { "NoCaPinned", "https://127.0.0.1:8443/", Chain::RunServer, Cas::None, false },
        PinCase { "NoChain", "https://127.0.0.1:8443/", Chain::Empty, Cas::Run, false }),
    CaseName());

// Path, query and fragment stay out of the log text, and the port is written out even when the URL
// leaves it to the https default, 443.
TEST(KitCertificatePinLog, NamesOnlyTheOrigin)
{
    EXPECT_EQ(KxWebViewCertificatePin::logOrigin(
                  QUrl(QStringLiteral("https://127.0.0.1/api/shares/0123abcd?x=1#f"))),
        QStringLiteral("https://127.0.0.1:443"));
}

} // namespace
