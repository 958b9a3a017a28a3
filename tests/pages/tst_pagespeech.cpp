// What a screen reader hears from both pages, in each language: the page's title, buttons named
// with the computer and the file, a polite region for changes and an assertive one for a new
// request. Names are read from the engine's accessibility tree, as a screen reader gets them.
#include "pagekeys.h"
#include "panels/kreceivemsgwidget.h"
#include "panels/ksearchdevicewidget.h"
#include "sharepagehelpers.h"
#include "support/casename.h"
#include "support/waituntil.h"
#include "zavlite/webview/kxwebviewcontainer.h"

#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <ostream>

namespace {

using namespace SharePageTesting;
using namespace PageKeys;

// The expected texts are UTF-8 bytes that go through text() before they are compared, so the
// Chinese row matches whatever the system's encoding is. The stream operator makes a failing case
// print as its name instead of a dump of the struct.
struct SpeechCase
{
    const char* name;
    const char* language; // as the engine reports it to navigator.language
    const char* shareTitle;
    const char* sendName;
    const char* waitingSaid;
    const char* bubbleTitle;
    const char* requestSaid;
    const char* acceptName;
    friend std::ostream& operator<<(std::ostream& os, const SpeechCase& c) { return os << c.name; }
};

class PageSpeech : public PagesFixture, public ::testing::WithParamInterface<SpeechCase>
{
protected:
    void TearDown() override
    {
        // The profile is the kit's one for all pages: later tests get English back.
        if (m_profile)
            m_profile->setHttpAcceptLanguage(QStringLiteral("en-US"));
        PagesFixture::TearDown();
    }
    // Sets the language, loads the page again and waits until the new document is there. `ready`
    // is a JavaScript expression that turns true once the page has been built far enough for the
    // test to go on.
    void useLanguage(KxWebViewContainer* page, const QString& ready)
    {
        auto* view = qobject_cast<QWebEngineView*>(page->getWebView());
        ASSERT_NE(view, nullptr);
        m_profile = view->page()->profile();
        m_profile->setHttpAcceptLanguage(QString::fromUtf8(GetParam().language));
        // A property on window goes away with its document, so its absence proves that the reload
        // has happened. Without the mark `ready` could already be true in the old document, and
        // the test would read texts in the former language.
        inPage(page, QStringLiteral("window.oldDocument = true; 0"));
        page->refresh();
        CAT_TRY_ASSERT(
            inPage(page, QStringLiteral("!window.oldDocument && (%1)").arg(ready)).toBool(),
            PageTimeoutMs);
    }
    static QString text(const char* utf8) { return QString::fromUtf8(utf8); }
    static QString title(KxWebViewContainer* page)
    {
        return inPage(page, QStringLiteral("document.title")).toString();
    }

    // Stays null until useLanguage() has run and turns null if the profile is deleted, which is
    // what the check in TearDown() relies on.
    QPointer<QWebEngineProfile> m_profile;
};

TEST_P(PageSpeech, SharePageNamesItsButtonsAndSaysWhatChanged)
{
    setHostDiscovery(true);
    KxWebViewContainer* page = openSharePage();
    // Counted before the reload, so that the new document's search can be told from those of the
    // first load: with one search so far, the wait below ends at the second.
    const int searches = m_bus.sends(7, 0).size();
    useLanguage(page, QStringLiteral("!!document.getElementById('discoverySwitch')"));
    // The page loaded again starts a search of its own.
    CAT_TRY_ASSERT(m_bus.sends(7, 0).size() > searches, StepTimeoutMs);
    answerSearch(kSearchId);
    discover(DefaultPeer, kSearchId);
    const QString row = rowOf(DefaultPeer.deviceId);
    CAT_TRY_ASSERT(countOf(page, row) == 1, StepTimeoutMs);
    EXPECT_EQ(title(page), text(GetParam().shareTitle));
    // The title is checked twice, in the document and in the accessibility tree, because a right
    // document.title does not prove that the engine passes it on. The button's name below is
    // checked in the same two places.
    EXPECT_TRUE(treeHas(page, QAccessible::WebDocument, text(GetParam().shareTitle)));

    const QString send = row + QStringLiteral(" .send");
    EXPECT_EQ(attributeOf(page, send, QStringLiteral("aria-label")), text(GetParam().sendName));
    EXPECT_TRUE(treeHas(page, QAccessible::Button, text(GetParam().sendName)))
        << "the engine does not name the button so";

    // Read before the click: a screen reader announces changes to a region that is already live,
    // so the attribute has to be there before the text arrives.
    EXPECT_EQ(attributeOf(page, QStringLiteral("#liveStatus"), QStringLiteral("aria-live")),
        QStringLiteral("polite"));
    ASSERT_TRUE(click(page, send));
    answerPing(DefaultPeer);
    CAT_TRY_EXPECT(
        textOf(page, QStringLiteral("#liveStatus")) == text(GetParam().waitingSaid), StepTimeoutMs);
    EXPECT_TRUE(treeHas(page, QAccessible::StaticText, text(GetParam().waitingSaid)));
}

// The first request, t0, serves to bring up the bubble so that there is a page to reload in the
// case's language. The second, t1, comes after the reload, so its announcement is made by the new
// document.
TEST_P(PageSpeech, BubbleInterruptsForARequestAndNamesItsAnswers)
{
    deliverFromPeer(DefaultPeer, kRequest, QStringLiteral("t0"),
        { { QStringLiteral("fname"), QStringLiteral("a.docx") } });
    KxWebViewContainer* page = bubblePage();
    ASSERT_NE(page, nullptr);
    useLanguage(page, QStringLiteral("!!document.getElementById('tasks')"));
    deliverFromPeer(DefaultPeer, kRequest, QStringLiteral("t1"),
        { { QStringLiteral("fname"), QStringLiteral("a.docx") } });
    // Exactly one accept button means that t0 has not come back with the reload, so the selectors
    // below can mean only t1's card.
    CAT_TRY_ASSERT(countOf(page, QStringLiteral(".task .accept")) == 1, StepTimeoutMs);
    EXPECT_EQ(title(page), text(GetParam().bubbleTitle));
    EXPECT_TRUE(treeHas(page, QAccessible::WebDocument, text(GetParam().bubbleTitle)));
    EXPECT_EQ(attributeOf(page, QStringLiteral("#bubbleAlert"), QStringLiteral("aria-live")),
        QStringLiteral("assertive"));
    EXPECT_EQ(attributeOf(page, QStringLiteral("#bubbleStatus"), QStringLiteral("aria-live")),
        QStringLiteral("polite"));
    CAT_TRY_EXPECT(textOf(page, QStringLiteral("#bubbleAlert")) == text(GetParam().requestSaid),
        StepTimeoutMs);
    EXPECT_EQ(attributeOf(page, QStringLiteral(".task .accept"), QStringLiteral("aria-label")),
        text(GetParam().acceptName));
    EXPECT_TRUE(treeHas(page, QAccessible::Button, text(GetParam().acceptName)))
        << "the engine does not name the button so";
    EXPECT_TRUE(treeHasRole(page, QAccessible::AlertMessage)) << "no assertive region in the tree";
    EXPECT_TRUE(treeHas(page, QAccessible::StaticText, text(GetParam().requestSaid)));
}

INSTANTIATE_TEST_SUITE_P(Languages, PageSpeech,
    ::testing::Values(
        SpeechCase { "English", "en-US", "Send to a nearby computer", "Send report.docx to PC of D",
            "PC of D: Waiting for the other computer to accept\u2026",
            "Files from nearby computers", "PC of D wants to send you a.docx",
            "Accept a.docx from PC of D" },
        SpeechCase { "Chinese", "zh-CN", "发送到附近的电脑", "将 report.docx 发送到 PC of D",
            "PC of D：等待对方接收…", "来自附近电脑的文件", "PC of D 想向你发送 a.docx",
            "接收来自 PC of D 的 a.docx" }),
    CaseName());

} // namespace
