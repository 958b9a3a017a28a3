// The kit's pages over https in a real engine: the host session's origin with a certificate of
// the session's CA is reached, with the host's token; the same server pinned to another CA,
// and another server of the host with a certificate of the session's CA, are not. The engine
// remembers a certificate it was told to accept (for its host, whatever the port), so each
// case has certificates of its own.
#include "ktestcertificates.h"
#include "ktlstestserver.h"
#include "support/casename.h"
#include "support/waituntil.h"
#include "zavlite/webview/kxwebviewcontainer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

namespace {

constexpr int kLoadTimeoutMs = 60000;
const QByteArray kToken = QByteArrayLiteral("pinned-t0ken");

enum class Target { SessionOrigin, OtherPort };

struct OriginCase
{
    const char* name;
    bool pinOtherCa;
    Target target;
    bool reaches;
};

std::ostream& operator<<(std::ostream& os, const OriginCase& c)
{
    return os << c.name;
}

class KitPinnedOrigin : public ::testing::TestWithParam<OriginCase>
{
protected:
    static void SetUpTestSuite()
    {
        folder = new QTemporaryDir;
        QFile page(QDir(folder->path()).filePath(QStringLiteral("bundle/index.html")));
        QDir().mkpath(QDir(folder->path()).filePath(QStringLiteral("bundle")));
        if (!page.open(QIODevice::WriteOnly)
            || page.write("<!DOCTYPE html><html><body><script>"
                          "window.fetchInto = function (url) {"
                          "  window.answer = null;"
                          "  var x = new XMLHttpRequest();"
                          "  x.open('GET', url);"
                          "  x.onloadend = function () { window.answer = String(x.status); };"
                          "  x.send();"
                          "};</script></body></html>")
                < 0)
            setUpError = QStringLiteral("cannot write the page");
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(setUpError.isEmpty()) << setUpError.toStdString();
        const QStringList loopback { QStringLiteral("IP:127.0.0.1") };
        QString error;
        run = KTestCertificates::make(
            m_certificates.path(), QStringLiteral("run"), loopback, &error);
        if (run)
            sibling = KTestCertificates::issue(
                *run, m_certificates.path(), QStringLiteral("sibling"), loopback, &error);
        if (sibling)
            other = KTestCertificates::make(
                m_certificates.path(), QStringLiteral("other"), loopback, &error);
        ASSERT_TRUE(other.has_value()) << error.toStdString();
    }
    // The session is the process's: no other test may meet it.
    void TearDown() override { KxWebViewContainer::setHostSession(QUrl(), QByteArray()); }

    static QList<QSslCertificate> ca(const KTestCertificates::Files& files)
    {
        return QSslCertificate::fromPath(
            files.caCert, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
    }

    // The XMLHttpRequest status the bundle's page gets for `url`, or empty without an answer.
    static QString statusOf(const QUrl& url)
    {
        QWidget host;
        host.resize(200, 200);
        auto* container = new KxWebViewContainer(&host, KxWebViewContainer::ChromiumType,
            QStringLiteral("pin"), 0, QStringLiteral("pin"));
        bool loaded = false;
        QObject::connect(
            container, &KxWebViewContainer::loadFinished, [&loaded](bool ok) { loaded = ok; });
        container->createBrowser(
            QDir(folder->path()).filePath(QStringLiteral("bundle/index.html")), 200, 200, false);
        host.show();
        if (!waitUntil([&loaded] { return loaded; }, kLoadTimeoutMs))
            return {};
        auto* page = static_cast<QWebEngineView*>(container->getWebView())->page();
        page->runJavaScript(
            QStringLiteral("fetchInto('%1')").arg(url.toString(QUrl::FullyEncoded)));
        std::optional<QString> status;
        const bool answered = waitUntil(
            [&] {
                page->runJavaScript(QStringLiteral("window.answer"), [&status](const QVariant& v) {
                    if (!v.isNull() && v.isValid())
                        status = v.toString();
                });
                return status.has_value();
            },
            kLoadTimeoutMs);
        return answered ? *status : QString();
    }

    static QTemporaryDir* folder;
    static QString setUpError;
    QTemporaryDir m_certificates;
    std::optional<KTestCertificates::Files> run;
    // Another server's certificate from the run's CA.
    std::optional<KTestCertificates::Files> sibling;
    std::optional<KTestCertificates::Files> other;
};

QTemporaryDir* KitPinnedOrigin::folder = nullptr;
QString KitPinnedOrigin::setUpError;

TEST_P(KitPinnedOrigin, ReachesOnlyTheSessionOriginWithTheSessionsCa)
{
    const OriginCase& c = GetParam();
    KTlsTestServer origin(run->serverCert, run->serverKey);
    KTlsTestServer otherPort(sibling->serverCert, sibling->serverKey);
    ASSERT_TRUE(origin.isListening() && otherPort.isListening());
    KxWebViewContainer::setHostSession(origin.url(), kToken, ca(c.pinOtherCa ? *other : *run));
    KTlsTestServer& target = c.target == Target::SessionOrigin ? origin : otherPort;
    QUrl url = target.url();
    url.setPath(QStringLiteral("/api/files"));

    const QString status = statusOf(url);

    ASSERT_FALSE(status.isEmpty()) << "the page got no answer";
    if (c.reaches) {
        EXPECT_EQ(status, QStringLiteral("200"));
        EXPECT_EQ(target.lastAuthorization(), QByteArrayLiteral("Bearer ") + kToken);
        return;
    }
    EXPECT_EQ(status, QStringLiteral("0"));
    EXPECT_EQ(target.requests(), 0);
    EXPECT_TRUE(target.lastAuthorization().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Servers, KitPinnedOrigin,
    ::testing::Values(OriginCase { "SessionOriginWithItsCa", false, Target::SessionOrigin, true },
        OriginCase { "SessionOriginPinnedToAnotherCa", true, Target::SessionOrigin, false },
        // Another server of the host with a certificate of the session's CA: the host is
        // allowed, the certificate is not.
        OriginCase { "OtherPortOfTheHost", false, Target::OtherPort, false }),
    CaseName());

} // namespace
