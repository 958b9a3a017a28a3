// The host's session with its own server: the bundle's pages reach that origin with the
// host's token added by the kit, never holding it themselves, and nothing else gets it. The
// bundle's documents, and only they, learn the origin (not the token) from window.kxHostSession.
#include "loopbackserver.h"
#include "support/casename.h"
#include "support/waituntil.h"
#include "webviewharness.h"

#include "zavlite/webview/kxwebviewcontainer.h"

#include <QJsonDocument>
#include <QWebEnginePage>

#include <gtest/gtest.h>

namespace {

const QByteArray kToken = QByteArrayLiteral("s3cr3t-t0ken");
const QByteArray kAuthorization = QByteArrayLiteral("Bearer s3cr3t-t0ken");
const QString kData = QStringLiteral("/data.txt");
const QString kDone = QStringLiteral("/done.txt");
const QString kProbe = QStringLiteral("/probe.html");
const QString kAbsent = QStringLiteral("absent");

// A document that records whether it has a host session, for itself and for its parent frame.
const QByteArray kProbePage = "<!DOCTYPE html><html><body><script>"
                              "window.probe = 'kxHostSession' in window"
                              "  ? String(window.kxHostSession && window.kxHostSession.origin)"
                              "  : 'absent';"
                              "parent.postMessage(window.probe, '*');"
                              "</script></body></html>";

enum class Target {
    Origin,
    OtherPort, // the session's host on the other server's port
    OtherHostName, // "localhost" for the session's 127.0.0.1, on the origin's port
};

struct SessionCase
{
    const char* name;
    // The session's scheme; the servers speak http.
    const char* sessionScheme;
    const char* allowedHosts; // comma-separated, empty for none
    Target target;
    bool reaches;
    bool carriesToken;
};

std::ostream& operator<<(std::ostream& os, const SessionCase& c)
{
    return os << c.name;
}

// Two servers on the loopback: the session's origin and another port of the same host.
class HostSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(origin.isListening());
        ASSERT_TRUE(other.isListening());
        for (LoopbackServer* server : { &origin, &other }) {
            server->serve(kData, "text/plain", "data");
            server->serve(kDone, "text/plain", "done");
            server->serve(kProbe, "text/html", kProbePage);
        }
    }
    // The session is the process's: no other test may meet it.
    void TearDown() override { KxWebViewContainer::setHostSession(QUrl(), QByteArray()); }

    QUrl originUrl(const QString& scheme = QStringLiteral("http")) const
    {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(origin.port()));
    }
    // The origin window.kxHostSession shows while the session is on `server`.
    static QString originText(const LoopbackServer& server)
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    }

    // The shown document's kxHostSession.origin, or kAbsent.
    static QString sessionSeen(WebViewHarness& harness)
    {
        return harness
            .runJs(QStringLiteral("'kxHostSession' in window"
                                  " ? String(window.kxHostSession && window.kxHostSession.origin)"
                                  " : 'absent'"))
            .toString();
    }

    // A new document of the same page, once it has loaded.
    static bool reload(WebViewHarness& harness)
    {
        int finished = 0;
        const QMetaObject::Connection counting = QObject::connect(harness.container(),
            &KxWebViewContainer::loadFinished, [&finished](bool) { ++finished; });
        harness.container()->refresh();
        const bool loaded = waitUntil([&] { return finished > 0; }, 30000);
        QObject::disconnect(counting);
        return loaded;
    }

    static QVariantMap request(WebViewHarness& harness, const QString& key, const QString& url)
    {
        harness.runJs(QStringLiteral("requestInto('%1', '%2')").arg(key, url));
        const QVariant text = harness.awaitJs(
            QStringLiteral("window.results['%1'] && JSON.stringify(window.results['%1'])")
                .arg(key));
        return QJsonDocument::fromJson(text.toString().toUtf8()).object().toVariantMap();
    }

    // A request the page sends after everything else: once it has arrived, anything sent
    // before it has had its chance to.
    void awaitLastRequest(WebViewHarness& harness)
    {
        EXPECT_FALSE(request(harness, QStringLiteral("done"), other.url(kDone)).isEmpty());
    }

    LoopbackServer origin;
    LoopbackServer other;
};

class HostSessionReach : public HostSessionTest, public ::testing::WithParamInterface<SessionCase>
{ };

// What the host does to its session between a bundle document and its reload.
enum class Change {
    Nothing,
    SignIn, // a session with the origin, where there was none
    OtherServer, // the session moves to the other server
    TokenCleared, // setHostSession(origin, {})
    SessionCleared, // setHostSession(QUrl(), {})
};

enum class Seen { Absent, Origin, OtherServer };

struct OriginCase
{
    const char* name;
    bool sessionAtFirstLoad; // the origin's, with the token
    Change change;
    Seen afterReload;
};

std::ostream& operator<<(std::ostream& os, const OriginCase& c)
{
    return os << c.name;
}

class HostSessionOrigin : public HostSessionTest, public ::testing::WithParamInterface<OriginCase>
{
protected:
    void apply(Change change)
    {
        switch (change) {
        case Change::Nothing:
            break;
        case Change::SignIn:
            KxWebViewContainer::setHostSession(originUrl(), kToken);
            break;
        case Change::OtherServer:
            KxWebViewContainer::setHostSession(QUrl(originText(other)), kToken);
            break;
        case Change::TokenCleared:
            KxWebViewContainer::setHostSession(originUrl(), QByteArray());
            break;
        case Change::SessionCleared:
            KxWebViewContainer::setHostSession(QUrl(), QByteArray());
            break;
        }
    }
    QString expected(Seen seen) const
    {
        switch (seen) {
        case Seen::Absent:
            break;
        case Seen::Origin:
            return originText(origin);
        case Seen::OtherServer:
            return originText(other);
        }
        return kAbsent;
    }
};

// Script of a bundle document that tries to point the session elsewhere.
struct TamperCase
{
    const char* name;
    const char* script;
};

std::ostream& operator<<(std::ostream& os, const TamperCase& c)
{
    return os << c.name;
}

class HostSessionTamper : public HostSessionTest, public ::testing::WithParamInterface<TamperCase>
{ };

enum class Outside {
    SessionOriginInAFrame, // a page of the session's own server in a frame of a bundle page
    SessionOriginShownByTheHost, // the same page as the top document
    // A local file of another folder cannot be shown at all (the kit refuses to load it); a
    // document the host makes from text (a data: URL) is the other kind of document there is.
    PageTheHostMakesFromText,
};

struct OutsideCase
{
    const char* name;
    Outside where;
};

std::ostream& operator<<(std::ostream& os, const OutsideCase& c)
{
    return os << c.name;
}

class HostSessionOutside : public HostSessionTest, public ::testing::WithParamInterface<OutsideCase>
{ };

} // namespace

TEST_P(HostSessionReach, TokenGoesToExactlyTheSessionsOrigin)
{
    const SessionCase& c = GetParam();
    // Made before the session: it applies to the containers already there.
    WebViewHarness harness;
    const QStringList hosts
        = QString::fromUtf8(c.allowedHosts).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (!hosts.isEmpty())
        harness.container()->addAllowedHosts(QSet<QString>(hosts.cbegin(), hosts.cend()));
    ASSERT_TRUE(harness.load(QStringLiteral("scheme.html")));
    KxWebViewContainer::setHostSession(originUrl(QString::fromUtf8(c.sessionScheme)), kToken);

    QString url;
    LoopbackServer* reached = &origin;
    switch (c.target) {
    case Target::Origin:
        url = origin.url(kData);
        break;
    case Target::OtherPort:
        url = other.url(kData);
        reached = &other;
        break;
    case Target::OtherHostName:
        url = origin.url(kData, QStringLiteral("localhost"));
        break;
    }
    const QVariantMap result = request(harness, QStringLiteral("r"), url);
    ASSERT_FALSE(result.isEmpty());
    awaitLastRequest(harness);

    EXPECT_EQ(!result.contains(QStringLiteral("failed")), c.reaches);
    const QList<QByteArray> sent = reached->headerValues(kData, "Authorization");
    ASSERT_EQ(sent.size(), c.reaches ? 1 : 0);
    if (c.reaches) {
        EXPECT_EQ(sent.constFirst(), c.carriesToken ? kAuthorization : QByteArray());
    }
}

INSTANTIATE_TEST_SUITE_P(PageBundle, HostSessionReach,
    ::testing::Values(
        SessionCase { "OriginWithoutAllowedHosts", "http", "", Target::Origin, true, true },
        SessionCase {
            "OriginAlsoAllowedByTheContainer", "http", "127.0.0.1", Target::Origin, true, true },
        SessionCase { "OtherPortOfTheSessionsHost", "http", "", Target::OtherPort, true, false },
        SessionCase {
            "OtherLoopbackNameNotAllowed", "http", "", Target::OtherHostName, false, false },
        SessionCase {
            "OtherLoopbackNameAllowed", "http", "localhost", Target::OtherHostName, true, false },
        SessionCase { "SameHostAndPortOfAnotherScheme", "https", "", Target::Origin, true, false }),
    CaseName());

TEST_F(HostSessionTest, ClearingTheTokenRemovesTheHeaderAndKeepsTheHost)
{
    WebViewHarness harness;
    ASSERT_TRUE(harness.load(QStringLiteral("scheme.html")));
    KxWebViewContainer::setHostSession(originUrl(), kToken);
    EXPECT_FALSE(request(harness, QStringLiteral("before"), origin.url(kData))
                     .contains(QStringLiteral("failed")));

    KxWebViewContainer::setHostSession(originUrl(), QByteArray());
    EXPECT_FALSE(request(harness, QStringLiteral("after"), origin.url(kData))
                     .contains(QStringLiteral("failed")));

    EXPECT_EQ(origin.headerValues(kData, "Authorization"),
        (QList<QByteArray> { kAuthorization, QByteArray() }));
}

TEST_F(HostSessionTest, PageScriptCannotReadTheToken)
{
    // Set before the document, so that it has the session's object too.
    KxWebViewContainer::setHostSession(originUrl(), kToken);
    WebViewHarness harness;
    ASSERT_TRUE(harness.load(QStringLiteral("scheme.html")));
    harness.runJs(QStringLiteral(R"(window.seen = null;
var x = new XMLHttpRequest();
x.open('GET', '%1');
x.onloadend = function () {
    window.seen = JSON.stringify({
        session: JSON.stringify(window.kxHostSession),
        sessionKeys: Object.getOwnPropertyNames(window.kxHostSession),
        globals: Object.getOwnPropertyNames(window).map(function (name) {
            try {
                var value = window[name];
                return typeof value === 'string' ? name + '=' + value : name;
            } catch (e) {
                return name;
            }
        }),
        document: document.documentElement.outerHTML,
        cookie: document.cookie,
        headers: x.getAllResponseHeaders(),
        request: Object.keys(x).concat(Object.getOwnPropertyNames(x)),
        entries: performance.getEntries()
    });
};
x.send();)")
                      .arg(origin.url(kData)));
    const QString seen = harness.awaitJs(QStringLiteral("window.seen")).toString();

    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(harness.runJs(QStringLiteral("JSON.stringify(window.kxHostSession)")).toString(),
        QStringLiteral(R"({"origin":"%1"})").arg(originText(origin)));
    ASSERT_EQ(origin.headerValues(kData, "Authorization"), QList<QByteArray> { kAuthorization });
    EXPECT_FALSE(seen.contains(QString::fromLatin1(kToken))) << seen.toStdString();
}

TEST_F(HostSessionTest, WindowThePageOpensSendsNoToken)
{
    WebViewHarness harness;
    ASSERT_TRUE(harness.load(QStringLiteral("scheme.html")));
    KxWebViewContainer::setHostSession(originUrl(), kToken);
    harness.runJs(QStringLiteral(R"(window.opened = window.open('');
try {
    var x = new window.opened.XMLHttpRequest();
    x.open('GET', '%1');
    x.onload = function () { window.results.w = { text: x.responseText }; };
    x.onerror = function () { window.results.w = { failed: true }; };
    x.send();
} catch (e) {
    window.results.w = { failed: String(e) };
})")
                      .arg(origin.url(kData)));
    const QVariant outcome = harness.awaitJs(
        QStringLiteral("window.results.w ? JSON.stringify(window.results.w)"
                       " : (!window.opened || window.opened.closed ? '{\"closed\":true}' : null)"));
    ASSERT_TRUE(outcome.isValid());
    awaitLastRequest(harness);

    for (const QByteArray& value : origin.headerValues(kData, "Authorization"))
        EXPECT_TRUE(value.isEmpty()) << value.toStdString();
}

TEST_F(HostSessionTest, FrameOfAnotherHostInABundlePageSendsNoToken)
{
    // Otherwise the engine's preflight for the header would keep the request from the origin.
    origin.allowCrossOrigin();
    other.serve(QStringLiteral("/frame.html"), "text/html",
        QStringLiteral("<script>var x = new XMLHttpRequest(); x.open('GET', '%1');"
                       "x.onloadend = function () { parent.postMessage('done', '*'); };"
                       "x.send();</script>")
            .arg(origin.url(kData))
            .toUtf8());
    WebViewHarness harness;
    harness.container()->addAllowedHosts({ QStringLiteral("localhost") });
    ASSERT_TRUE(harness.load(QStringLiteral("scheme.html")));
    KxWebViewContainer::setHostSession(originUrl(), kToken);

    harness.runJs(QStringLiteral("window.addEventListener('message', function () {"
                                 "  window.frameDone = true; });"
                                 "var f = document.createElement('iframe'); f.src = '%1';"
                                 "document.body.appendChild(f);")
                      .arg(other.url(QStringLiteral("/frame.html"), QStringLiteral("localhost"))));
    ASSERT_TRUE(harness.awaitJs(QStringLiteral("window.frameDone")).toBool());

    // One plain request: with the token it would have been a preflight and the request.
    EXPECT_EQ(origin.headerValues(kData, "Authorization"), QList<QByteArray> { QByteArray() });
}

TEST_P(HostSessionOrigin, BundleDocumentSeesTheSessionItWasCreatedWith)
{
    const OriginCase& c = GetParam();
    if (c.sessionAtFirstLoad)
        KxWebViewContainer::setHostSession(originUrl(), kToken);
    WebViewHarness harness;
    ASSERT_TRUE(harness.load(QStringLiteral("scheme.html")));
    const QString first = c.sessionAtFirstLoad ? originText(origin) : kAbsent;
    EXPECT_EQ(sessionSeen(harness), first);

    apply(c.change);
    EXPECT_EQ(sessionSeen(harness), first) << "a document keeps what it was created with";
    ASSERT_TRUE(reload(harness));
    EXPECT_EQ(sessionSeen(harness), expected(c.afterReload));
}

INSTANTIATE_TEST_SUITE_P(PageBundle, HostSessionOrigin,
    ::testing::Values(
        OriginCase { "SessionBeforeTheFirstDocument", true, Change::Nothing, Seen::Origin },
        OriginCase { "NoSession", false, Change::Nothing, Seen::Absent },
        OriginCase { "SignedInAfterTheFirstDocument", false, Change::SignIn, Seen::Origin },
        OriginCase { "SessionMovedToAnotherServer", true, Change::OtherServer, Seen::OtherServer },
        OriginCase { "TokenClearedKeepsTheOrigin", true, Change::TokenCleared, Seen::Origin },
        OriginCase { "SessionClearedRemovesIt", true, Change::SessionCleared, Seen::Absent }),
    CaseName());

TEST_P(HostSessionTamper, BundleDocumentCannotChangeTheOrigin)
{
    KxWebViewContainer::setHostSession(originUrl(), kToken);
    WebViewHarness harness;
    ASSERT_TRUE(harness.load(QStringLiteral("scheme.html")));
    const QString before
        = harness.runJs(QStringLiteral("JSON.stringify(window.kxHostSession)")).toString();
    ASSERT_EQ(before, QStringLiteral(R"({"origin":"%1"})").arg(originText(origin)));

    // Both as sloppy script, where the attempt fails silently, and as strict, where it throws.
    const QString attempt = QString::fromUtf8(GetParam().script);
    harness.runJs(QStringLiteral("try { %1 } catch (e) { }").arg(attempt));
    harness.runJs(
        QStringLiteral("(function () { 'use strict'; try { %1 } catch (e) { } })()").arg(attempt));

    EXPECT_EQ(
        harness.runJs(QStringLiteral("JSON.stringify(window.kxHostSession)")).toString(), before);
    EXPECT_TRUE(harness.runJs(QStringLiteral("Object.isFrozen(window.kxHostSession)")).toBool());
}

INSTANTIATE_TEST_SUITE_P(PageBundle, HostSessionTamper,
    ::testing::Values(
        TamperCase { "AssignsTheOrigin", "window.kxHostSession.origin = 'http://elsewhere:1';" },
        TamperCase {
            "AssignsTheObject", "window.kxHostSession = { origin: 'http://elsewhere:1' };" },
        TamperCase { "DeletesTheObject", "delete window.kxHostSession;" },
        TamperCase { "RedefinesTheObject",
            "Object.defineProperty(window, 'kxHostSession',"
            " { value: { origin: 'http://elsewhere:1' } });" },
        TamperCase { "RedefinesTheOrigin",
            "Object.defineProperty(window.kxHostSession, 'origin',"
            " { value: 'http://elsewhere:1' });" },
        TamperCase { "DeclaresAGlobalOfTheName",
            "(0, eval)(\"var kxHostSession = { origin: 'http://elsewhere:1' };\");" }),
    CaseName());

TEST_P(HostSessionOutside, DocumentOutsideTheBundleHasNoSession)
{
    KxWebViewContainer::setHostSession(originUrl(), kToken);
    WebViewHarness harness;
    ASSERT_TRUE(harness.load(QStringLiteral("scheme.html")));
    ASSERT_EQ(sessionSeen(harness), originText(origin)) << "the bundle's page has it";

    switch (GetParam().where) {
    case Outside::SessionOriginInAFrame:
        harness.runJs(QStringLiteral("window.addEventListener('message', function (e) {"
                                     "  window.probe = e.data; });"
                                     "var f = document.createElement('iframe'); f.src = '%1';"
                                     "document.body.appendChild(f);")
                          .arg(origin.url(kProbe)));
        break;
    case Outside::SessionOriginShownByTheHost:
        harness.page()->load(QUrl(origin.url(kProbe)));
        break;
    case Outside::PageTheHostMakesFromText:
        harness.page()->setHtml(QString::fromUtf8(kProbePage));
        break;
    }
    EXPECT_EQ(harness.awaitJs(QStringLiteral("window.probe")).toString(), kAbsent);
}

INSTANTIATE_TEST_SUITE_P(PageBundle, HostSessionOutside,
    ::testing::Values(OutsideCase { "SessionOriginInAFrame", Outside::SessionOriginInAFrame },
        OutsideCase { "SessionOriginShownByTheHost", Outside::SessionOriginShownByTheHost },
        OutsideCase { "PageTheHostMakesFromText", Outside::PageTheHostMakesFromText }),
    CaseName());
