// Names from other computers and the cloud as both pages show them: each in an element of its
// own direction, a long file name cut in its middle with its extension kept, the whole name in
// the tooltip and the element's text; and one size format in both languages.
#include "pagesfixture.h"
#include "sharepagehelpers.h"
#include "support/casename.h"
#include "support/waituntil.h"
#include "zavlite/webview/kxwebviewcontainer.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using namespace SharePageTesting;
using CrossAccountTransFile::TransferRecord;

// One name set that is run through both pages. The texts are UTF-8 bytes and are decoded with
// fromUtf8 wherever they are used.
struct NameCase
{
    const char* name;
    // The name as it goes in: handed to the share page when it opens and sent by the peer in its
    // request, direction controls included.
    const char* file;
    const char* shownFile; // the name without its direction controls
    const char* extension; // what the end of a cut name keeps
    bool cut; // too long for the panel and the bubble
    const char* device;
    const char* account;
    friend std::ostream& operator<<(std::ostream& os, const NameCase& c) { return os << c.name; }
};

// The helpers take a page and a selector, so the same checks serve the share page's file line and
// row and the bubble's card.
class PageNames : public PagesFixture, public ::testing::WithParamInterface<NameCase>
{
protected:
    // What the page shows of a name: read from the DOM, as one JSON object.
    static QJsonObject shownName(KxWebViewContainer* page, const QString& selector)
    {
        // A missing element gives an empty string instead of an error. The name counts as cut when
        // its first part is wider than the room it has, that is when scrollWidth exceeds
        // clientWidth. A name without a separate end part passes endShown; otherwise the end must
        // have a width and lie within the element's box, with half a pixel allowed for fractional
        // layout.
        const QString script = QStringLiteral(
            "(function () { var e = document.querySelector(%1); if (!e) return '';"
            " var start = e.querySelector('.name-start'), end = e.querySelector('.name-end');"
            " var box = e.getBoundingClientRect(), r = end ? end.getBoundingClientRect() : null;"
            " return JSON.stringify({ dir: e.getAttribute('dir'), title: e.title,"
            "   text: e.textContent, end: end ? end.textContent : '',"
            "   cut: !!start && start.scrollWidth > start.clientWidth,"
            "   endShown: !r || (r.width > 0 && r.left >= box.left - 0.5"
            "     && r.right <= box.right + 0.5) }); })()")
                                   .arg(quoted(selector));
        // All values come from one script call, so they describe the same layout. The empty string
        // of a missing element does not parse as JSON and becomes an empty object, which
        // expectFileName() checks for first.
        return QJsonDocument::fromJson(inPage(page, script).toString().toUtf8()).object();
    }

    // The id and account are the same in each case; only the two names shown to the user come from
    // the parameter.
    Peer peer() const
    {
        return { QStringLiteral("b7e2a40c19"), QStringLiteral("acct-7"),
            QString::fromUtf8(GetParam().device), QString::fromUtf8(GetParam().account) };
    }

    // A file name of either page, cut or whole as the case says, never without its extension.
    void expectFileName(KxWebViewContainer* page, const QString& selector)
    {
        // Both pages run through this function, and the trace tells which selector a failure
        // belongs to.
        SCOPED_TRACE(selector.toStdString());
        const QJsonObject shown = shownName(page, selector);
        const QString whole = QString::fromUtf8(GetParam().shownFile);
        ASSERT_FALSE(shown.isEmpty()) << "the page shows the file name";
        // With dir="auto" the browser takes the direction from the name itself, so a right-to-left
        // name does not reorder the text around it.
        EXPECT_EQ(shown.value(QStringLiteral("dir")).toString(), QStringLiteral("auto"));
        // Text and tooltip must both hold the whole name, even when the box shows only a part of
        // it. For "DirectionControls" the override character must be gone from both.
        EXPECT_EQ(shown.value(QStringLiteral("text")).toString(), whole);
        EXPECT_EQ(shown.value(QStringLiteral("title")).toString(), whole);
        // The cut is measured in the laid out page, so a change of font, width or padding can turn
        // a case's expectation around.
        EXPECT_EQ(shown.value(QStringLiteral("cut")).toBool(), GetParam().cut);
        EXPECT_TRUE(shown.value(QStringLiteral("endShown")).toBool())
            << "the end of the name is inside its box";
        const QString end = shown.value(QStringLiteral("end")).toString();
        if (GetParam().cut) {
            // The end part must be a true tail of the name, such as one finishing in "(v7).xlsx",
            // and not just any text with the right extension. Names that fit are not asked for an
            // end part.
            EXPECT_TRUE(end.endsWith(QString::fromUtf8(GetParam().extension))) << end.toStdString();
            EXPECT_TRUE(whole.endsWith(end)) << end.toStdString();
            // Never inside an emoji: no surrogate, joiner or variation selector starts it.
            ASSERT_FALSE(end.isEmpty());
            // A QChar is one UTF-16 unit and most emoji take two: the wave U+1F30A is D83C
            // followed by DF0A, so a cut between them would start the end part with a low
            // surrogate. U+200D joins the people of the family emoji and U+FE0F follows the beach
            // one; a cut before either would also break a picture in two.
            const QChar first = end.at(0);
            EXPECT_FALSE(first.isLowSurrogate() || first == QChar(0x200D) || first == QChar(0xFE0F))
                << end.toStdString();
        }
    }

    // The device and account names of a row or a card, each isolated.
    void expectPeerNames(KxWebViewContainer* page, const QString& scope)
    {
        SCOPED_TRACE(scope.toStdString());
        const QString device = scope + QStringLiteral(" .device-name");
        EXPECT_EQ(attributeOf(page, device, QStringLiteral("dir")), QStringLiteral("auto"));
        EXPECT_EQ(textOf(page, device), peer().deviceName);
        EXPECT_EQ(attributeOf(page, device, QStringLiteral("title")), peer().deviceName);
        // The bdi element holds the account name alone, which keeps its direction from affecting
        // the word "Account" before it. The check below reads the whole line, label included.
        EXPECT_EQ(textOf(page, scope + QStringLiteral(" .device-account bdi")), peer().accountName);
        EXPECT_EQ(textOf(page, scope + QStringLiteral(" .device-account")),
            QStringLiteral("Account ") + peer().accountName);
    }
};

TEST_P(PageNames, SharePageAndBubbleIsolateNamesAndKeepTheExtension)
{
    // The share page comes first and stays open while the same peer, under the same names, sends a
    // request to the bubble.
    setHostDiscovery(true);
    KxWebViewContainer* share = openSharePage(QString::fromUtf8(GetParam().file));
    answerSearch(kSearchId);
    discover(peer(), kSearchId);
    CAT_TRY_ASSERT(countOf(share, rowOf(peer().deviceId)) == 1, StepTimeoutMs);
    expectFileName(share, QStringLiteral("#fileName"));
    expectPeerNames(share, rowOf(peer().deviceId));

    // The raw name is sent, so the bubble has to drop the direction controls by itself,
    // independently of the share page.
    deliverFromPeer(peer(), QStringLiteral("request_transFile"), QStringLiteral("5150"),
        { { QStringLiteral("fname"), QString::fromUtf8(GetParam().file) } });
    KxWebViewContainer* bubble = bubblePage();
    const QString card = QStringLiteral(".task[data-task-id='5150']");
    // The bubble's page only starts to load with this request, hence the longer timeout than for
    // the row above.
    CAT_TRY_ASSERT(countOf(bubble, card) == 1, PageTimeoutMs);
    expectFileName(bubble, card + QStringLiteral(" .file-name"));
    expectPeerNames(bubble, card);
}

INSTANTIATE_TEST_SUITE_P(Names, PageNames,
    ::testing::Values(
        NameCase { "LongLatin",
            "Quarterly report for the board of directors and the audit committee, final "
            "version (v7).xlsx",
            "Quarterly report for the board of directors and the audit committee, final "
            "version (v7).xlsx",
            "(v7).xlsx", true, "Alice's laptop in the meeting room", "Alice" },
        NameCase { "RightToLeft",
            "تقرير الربع الأول للمجلس ولجنة التدقيق النسخة النهائية المعتمدة من الإدارة.xlsx",
            "تقرير الربع الأول للمجلس ولجنة التدقيق النسخة النهائية المعتمدة من الإدارة.xlsx",
            ".xlsx", true, "حاسوب علياء", "علياء" },
        NameCase { "Emoji",
            "👩‍👩‍👧 Family trip to the seaside, every photo we took on the beach "
            "🏖️🌊🌊.jpeg",
            "👩‍👩‍👧 Family trip to the seaside, every photo we took on the beach "
            "🏖️🌊🌊.jpeg",
            "🌊.jpeg", true, "Bob 😀 desktop", "Bob 🐱" },
        NameCase {
            "ShortChinese", "报告.docx", "报告.docx", ".docx", false, "会议室的电脑", "张三" },
        NameCase { "DirectionControls", "invoice\u202excod.exe", "invoicexcod.exe", ".exe", false,
            "PC of D", "D" }),
    CaseName());

// The module's history rows name the file when the record carries it.
struct HistoryCase
{
    const char* name;
    // Decides how the sentence is built: SentAndFinished gives "You sent ... to ...", ReceivedFile
    // gives "... sent you ...".
    int msgType;
    // Stored with the record as raw text. An empty string or broken JSON must still give a row,
    // with "a file" in place of the name.
    const char* extInfo;
    const char* shown;
    friend std::ostream& operator<<(std::ostream& os, const HistoryCase& c) { return os << c.name; }
};

class HistoryNames : public PagesFixture, public ::testing::WithParamInterface<HistoryCase>
{ };

TEST_P(HistoryNames, HistoryRowNamesTheFileAndIsolatesTheNames)
{
    TransferRecord record;
    // The account and device ids are those of the peer discovered later, which is how the record
    // finds its way to that peer's row.
    record.userId = DefaultPeer.userId;
    record.deviceId = DefaultPeer.deviceId;
    record.deviceName = DefaultPeer.deviceName;
    record.msgTime = QDateTime::currentMSecsSinceEpoch() - kHourMs;
    record.msgType = GetParam().msgType;
    record.extInfo = QString::fromUtf8(GetParam().extInfo);
    // The record is in the store before the page opens, so it is there when the row is built.
    ASSERT_TRUE(m_manager->insertMsg(record));
    setHostDiscovery(true);
    KxWebViewContainer* page = openSharePage();
    answerSearch(kSearchId);
    discover(DefaultPeer, kSearchId);
    const QString row = rowOf(DefaultPeer.deviceId) + QStringLiteral(" .history-what");
    CAT_TRY_ASSERT(countOf(page, row) == 1, StepTimeoutMs);
    EXPECT_EQ(textOf(page, row), QString::fromUtf8(GetParam().shown));
    EXPECT_EQ(textOf(page, row + QStringLiteral(" bdi.name-who")), DefaultPeer.deviceName);
    // The text check above would pass even if the name were pushed out of view, so its box is
    // measured too: it needs a width, and its right edge may pass the row's by half a pixel at
    // most. The LongFileName case is the one that puts this under strain.
    const QString whoShown
        = QStringLiteral("(function () { var row = document.querySelector(%1);"
                         " var box = row.getBoundingClientRect();"
                         " var who = row.querySelector('bdi.name-who').getBoundingClientRect();"
                         " return who.width > 0 && who.right <= box.right + 0.5; })()")
              .arg(quoted(row));
    EXPECT_TRUE(inPage(page, whoShown).toBool()) << "a long file name leaves the computer's name";
}

INSTANTIATE_TEST_SUITE_P(History, HistoryNames,
    ::testing::Values(
        HistoryCase { "SentWithFile", TransferRecord::SentAndFinished,
            R"({"fileName":"plan (v2).xlsx"})", "You sent plan (v2).xlsx to PC of D" },
        HistoryCase { "ReceivedWithFile", TransferRecord::ReceivedFile, R"({"fileName":"a.docx"})",
            "PC of D sent you a.docx" },
        HistoryCase { "LongFileName", TransferRecord::SentAndFinished,
            R"({"fileName":"Quarterly report for the board of directors, final version (v7).xlsx"})",
            "You sent Quarterly report for the board of directors, final version (v7).xlsx to "
            "PC of D" },
        HistoryCase {
            "SentWithoutFile", TransferRecord::SentAndFinished, "", "You sent a file to PC of D" },
        HistoryCase { "ExtInfoNotJson", TransferRecord::ReceivedFile, "{fileName",
            "PC of D sent you a file" }),
    CaseName());

// One size format: the same digits and units in both languages.
struct SizeCase
{
    // It is pasted into the script unquoted, so 59978547 arrives as a number and '59978547' as a
    // string; both must read the same.
    const char* value; // as the page gets it: a JavaScript expression
    const char* english;
    const char* chinese;
};

using PageSizes = PagesFixture;

TEST_F(PageSizes, SizesReadTheSameInBothLanguages)
{
    // One decimal is kept below 100 and none from there on, judged after rounding: 102348 / 1024
    // is 99.949 and reads 99.9, while 102349 / 1024 is 99.9502 and reads 100, not 100.0. In the
    // same way 1048575 bytes would round to 1024 KB and so move up to 1.0 MB. GB is the largest
    // unit, hence 2048 GB. Empty, negative and non-numeric values give the translated text.
    const SizeCase cases[] = {
        { "0", "0 B", "0 B" },
        { "1023", "1023 B", "1023 B" },
        { "1024", "1.0 KB", "1.0 KB" },
        { "5120", "5.0 KB", "5.0 KB" },
        { "102348", "99.9 KB", "99.9 KB" },
        { "102349", "100 KB", "100 KB" },
        { "1048575", "1.0 MB", "1.0 MB" },
        { "59978547", "57.2 MB", "57.2 MB" },
        { "'59978547'", "57.2 MB", "57.2 MB" },
        { "327155712", "312 MB", "312 MB" },
        { "5 * 1073741824", "5.0 GB", "5.0 GB" },
        { "2199023255552", "2048 GB", "2048 GB" },
        { "''", "Size unknown", "大小未知" },
        { "-1", "Size unknown", "大小未知" },
        { "'many'", "Size unknown", "大小未知" },
    };
    KxWebViewContainer* page = openSharePage();
    // The page's own file line has to use the same format as the function called directly below.
    EXPECT_EQ(textOf(page, QStringLiteral(".file .file-size")), QStringLiteral("2.0 KB"));
    for (const SizeCase& size : cases) {
        SCOPED_TRACE(size.value);
        for (const auto& language :
            { std::make_pair("en", size.english), std::make_pair("zh-CN", size.chinese) }) {
            // The language is switched back to English before the script returns, so each round
            // starts from the same state and the page is never left in Chinese. Both placeholders
            // are filled by one arg() call, so the inserted value is not searched for placeholders
            // again.
            const QString script
                = QStringLiteral("(function () { window.Texts.choose('%1');"
                                 " var shown = window.View.formatSize(%2);"
                                 " window.Texts.choose('en'); return shown; })()")
                      .arg(QLatin1String(language.first), QLatin1String(size.value));
            EXPECT_EQ(inPage(page, script).toString(), QString::fromUtf8(language.second))
                << language.first;
        }
    }
}

} // namespace
