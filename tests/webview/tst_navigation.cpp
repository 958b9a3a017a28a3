// Clicked links and new windows: reported instead of followed, or followed, by the policy.
#include "support/casename.h"
#include "webviewharness.h"

#include "zavlite/webview/iwebviewcontainerfactory.h"
#include "zavlite/webview/kxwebviewcontainer.h"

#include <QSignalSpy>
#include <QtTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

const int kBoth = KxWebViewContainer::LinkClickedToSignal | KxWebViewContainer::PopupToSignal;

struct ReportedCase
{
    const char* name;
    const char* script;
    bool popup; // reported by cefPopupWindow rather than linkClicked
    // Either a full http address or the name of a file in the page folder; the test tells them
    // apart by the prefix "http".
    const char* url;
};

std::ostream& operator<<(std::ostream& os, const ReportedCase& c)
{
    return os << c.name;
}

class ReportedNavigation : public ::testing::TestWithParam<ReportedCase>
{ };

QUrl pageFileUrl(const QString& fileName)
{
    return QUrl::fromLocalFile(WebViewHarness::pagePath(fileName));
}

} // namespace

TEST_P(ReportedNavigation, ReachesItsSignalWithTheUrlAndTheDocumentStays)
{
    const ReportedCase& c = GetParam();
    WebViewHarness harness(kBoth);
    ASSERT_TRUE(harness.load(QStringLiteral("links.html")));
    QSignalSpy links(harness.container(), &KxWebViewContainer::linkClicked);
    QSignalSpy popups(harness.container(), &KxWebViewContainer::cefPopupWindow);

    harness.runJs(QString::fromUtf8(c.script));
    QSignalSpy& reported = c.popup ? popups : links;
    // The signal may already have come while runJs was waiting for the script, and
    // QSignalSpy::wait accepts new emissions alone; without the count check such a report would be
    // missed and the wait would time out.
    ASSERT_TRUE(reported.count() > 0 || reported.wait(20000));

    const auto context = reported.constFirst().value(0).value<KxWebViewClickedContext>();
    const QUrl expected = QString::fromUtf8(c.url).startsWith(QLatin1String("http"))
        ? QUrl(QString::fromUtf8(c.url))
        : pageFileUrl(QString::fromUtf8(c.url));
    EXPECT_EQ(context.url, expected);
    EXPECT_EQ(context.sourceUrl, pageFileUrl(QStringLiteral("links.html")));
    EXPECT_EQ(context.kind,
        c.popup ? KxWebViewClickedContext::Popup : KxWebViewClickedContext::LinkClicked);
    EXPECT_EQ((c.popup ? links : popups).count(), 0);
    // Still the same document: its own variable is there and the URL has not moved.
    EXPECT_EQ(harness.runJs(QStringLiteral("window.marker")).toString(),
        QStringLiteral("links document"));
    EXPECT_EQ(harness.page()->url(), pageFileUrl(QStringLiteral("links.html")));
}

// The sibling row stays inside the page folder and is still reported, so with the link flag a
// click need not leave the folder to count. The blank row starts as a click on a link too, but
// goes to the popup signal because it asks for a new window.
INSTANTIATE_TEST_SUITE_P(Navigation, ReportedNavigation,
    ::testing::Values(
        ReportedCase { "LinkToAnotherHost", "document.getElementById('external').click()", false,
            "http://other.example/path?q=1" },
        ReportedCase { "LinkToAnotherLocalPage", "document.getElementById('sibling').click()",
            false, "other.html" },
        ReportedCase { "WindowOpen", "window.open('http://other.example/opened')", true,
            "http://other.example/opened" },
        ReportedCase { "TargetBlankLink", "document.getElementById('blank').click()", true,
            "http://other.example/blank" }),
    CaseName());

// Both flags are set, yet a link that changes nothing but the fragment stays in the same document
// and is let through. The marker variable shows that no reload took place.
TEST(Navigation, LinkWithinTheDocumentIsFollowedAndNotReported)
{
    WebViewHarness harness(kBoth);
    ASSERT_TRUE(harness.load(QStringLiteral("links.html")));
    QSignalSpy links(harness.container(), &KxWebViewContainer::linkClicked);
    harness.runJs(QStringLiteral("document.getElementById('fragment').click()"));
    // QUrl::fragment leaves out the "#", so an address ending in "#/elsewhere" is compared as
    // "/elsewhere".
    ASSERT_TRUE(eventually(
        [&] { return harness.page()->url().fragment() == QStringLiteral("/elsewhere"); }));
    EXPECT_EQ(links.count(), 0);
    EXPECT_EQ(harness.runJs(QStringLiteral("window.marker")).toString(),
        QStringLiteral("links document"));
}

TEST(Navigation, WithoutTheLinkFlagAClickedLinkNavigates)
{
    // The click is the one of the LinkToAnotherLocalPage row, but with the link flag left out it
    // is followed and no signal comes.
    WebViewHarness harness(KxWebViewContainer::PopupToSignal);
    ASSERT_TRUE(harness.load(QStringLiteral("links.html")));
    QSignalSpy links(harness.container(), &KxWebViewContainer::linkClicked);
    harness.runJs(QStringLiteral("document.getElementById('sibling').click()"));
    ASSERT_TRUE(eventually(
        [&] { return harness.page()->url() == pageFileUrl(QStringLiteral("other.html")); }));
    EXPECT_EQ(links.count(), 0);
}

namespace {

// Makes containers for popups and keeps them for the test to look at.
class RecordingFactory : public IWebViewContainerFactory
{
public:
    // The caller gets a bare pointer while created keeps the ownership, so a container lives until
    // the factory goes and must not be deleted by its receiver.
    KxWebViewContainer* createWebViewContainer() override
    {
        created.push_back(std::make_unique<KxWebViewContainer>(nullptr,
            KxWebViewContainer::ChromiumType, QStringLiteral("popup"), 0, QStringLiteral("popup")));
        return created.back().get();
    }

    // Held by unique_ptr, so a growing vector moves the pointers and not the containers, and
    // addresses handed out stay valid.
    std::vector<std::unique_ptr<KxWebViewContainer>> created;
};

} // namespace

TEST(Navigation, WithoutThePopupFlagAPopupOpensInAContainerFromTheFactory)
{
    // Declared before the harness, which is given its address: locals are destroyed in reverse
    // order, so the harness goes first.
    RecordingFactory factory;
    WebViewHarness harness(KxWebViewContainer::LinkClickedToSignal, &factory);
    ASSERT_TRUE(harness.load(QStringLiteral("links.html")));
    QSignalSpy popups(harness.container(), &KxWebViewContainer::cefPopupWindow);
    harness.runJs(QStringLiteral("window.open('other.html') ? 1 : 0"));
    ASSERT_TRUE(eventually([&] { return factory.created.size() == size_t(1); }));
    // The cast is unchecked and relies on a ChromiumType container having a QWebEngineView as its
    // view.
    auto* view = static_cast<QWebEngineView*>(factory.created.front()->getWebView());
    ASSERT_TRUE(eventually(
        [&] { return view->page()->url() == pageFileUrl(QStringLiteral("other.html")); }));
    EXPECT_TRUE(view->isWindow());
    EXPECT_EQ(popups.count(), 0);
}

TEST(Navigation, WithoutThePopupFlagAndNoFactoryNothingOpens)
{
    WebViewHarness harness(KxWebViewContainer::LinkClickedToSignal);
    ASSERT_TRUE(harness.load(QStringLiteral("links.html")));
    QSignalSpy popups(harness.container(), &KxWebViewContainer::cefPopupWindow);
    // Kept in a page variable because the window may close later, and the poll below has to look
    // at the same object again.
    harness.runJs(QStringLiteral("window.popup = window.open('other.html')"));
    // The engine hands the page a window object at once and closes it when no page takes it.
    EXPECT_TRUE(
        harness.awaitJs(QStringLiteral("(!window.popup || window.popup.closed) || null")).toBool());
    // With neither the popup flag nor a factory the new window is dropped silently, without a
    // signal.
    EXPECT_EQ(popups.count(), 0);
}
