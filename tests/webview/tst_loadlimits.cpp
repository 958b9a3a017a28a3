// What a container's page may load: files of its own folder, the custom schemes and the hosts
// the caller allowed; every other file or address is refused before it is read.
#include "loopbackserver.h"
#include "support/casename.h"
#include "webviewharness.h"

#include "zavlite/webview/kxwebviewcontainer.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

QByteArray pngBytes()
{
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct LimitCase
{
    const char* name;
    const char* allowedHosts; // comma-separated
    bool image; // loaded as a picture rather than with XMLHttpRequest
    // %1: the server's port; %2: the file URL of the test folder, beside the page folder.
    const char* url;
    bool reachable;
};

std::ostream& operator<<(std::ostream& os, const LimitCase& c)
{
    return os << c.name;
}

class LoadLimits : public ::testing::TestWithParam<LimitCase>
{ };

QVariantMap resultOf(WebViewHarness& harness, const QString& key)
{
    const QVariant text = harness.awaitJs(
        QStringLiteral("window.results['%1'] && JSON.stringify(window.results['%1'])").arg(key));
    return QJsonDocument::fromJson(text.toString().toUtf8()).object().toVariantMap();
}

} // namespace

TEST_P(LoadLimits, AllowOnlyTheFolderTheSchemesAndTheAllowedHosts)
{
    const LimitCase& c = GetParam();
    LoopbackServer server;
    ASSERT_TRUE(server.isListening());
    server.serve(QStringLiteral("/data.txt"), "text/plain", "data");
    server.serve(QStringLiteral("/dot.png"), "image/png", pngBytes());
    WebViewHarness harness;
    const QStringList hosts = QString::fromUtf8(c.allowedHosts).split(QLatin1Char(','));
    harness.container()->addAllowedHosts(QSet<QString>(hosts.cbegin(), hosts.cend()));
    ASSERT_TRUE(harness.load(QStringLiteral("scheme.html")));

    const QString folder
        = QUrl::fromLocalFile(QDir::cleanPath(WebViewHarness::pagePath(QStringLiteral(".."))))
              .toString(QUrl::FullyEncoded);
    const QString url = QString::fromUtf8(c.url).arg(QString::number(server.port()), folder);
    harness.runJs(
        QStringLiteral("%1('r', '%2')")
            .arg(c.image ? QStringLiteral("imageInto") : QStringLiteral("requestInto"), url));
    const QVariantMap result = resultOf(harness, QStringLiteral("r"));
    ASSERT_FALSE(result.isEmpty());
    EXPECT_EQ(!result.contains(QStringLiteral("failed")), c.reachable);
    if (!c.reachable) {
        EXPECT_TRUE(server.requested.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(PageBundle, LoadLimits,
    ::testing::Values(LimitCase { "FileOfTheFolder", "", false, "other.html", true },
        LimitCase { "FileBesideTheFolder", "", false, "../CMakeLists.txt", false },
        LimitCase { "AbsoluteFileOutsideTheFolder", "", false, "%2/CMakeLists.txt", false },
        LimitCase { "FileOutsideTheFolderWithEncodedDots", "", false,
            "%2/pages/%2e%2e/CMakeLists.txt", false },
        LimitCase { "AllowedHost", "127.0.0.1", false, "http://127.0.0.1:%1/data.txt", true },
        LimitCase { "AllowedHostInOtherLetterCase", "LocalHost", false,
            "http://LOCALHOST:%1/data.txt", true },
        LimitCase { "HostNotAllowed", "127.0.0.1", false, "http://localhost:%1/data.txt", false },
        LimitCase { "NoHostAllowed", "", false, "http://127.0.0.1:%1/data.txt", false },
        LimitCase {
            "PictureOfAnAllowedHost", "127.0.0.1", true, "http://127.0.0.1:%1/dot.png", true },
        LimitCase {
            "PictureOfAHostNotAllowed", "localhost", true, "http://127.0.0.1:%1/dot.png", false }),
    CaseName());
