// What the demo host's file list says of where a file came from and where the module's link to
// the received files leads, in both languages.
#include "demohost/kcloudrecords.h"
#include "demohost/kdemotexts.h"
#include "demohost/kfilespage.h"
#include "support/casename.h"

#include <QLabel>
#include <QTableWidget>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace {

// One row holds both inputs, the source code and the label, with the texts the page should show
// for them.
struct PlaceCase
{
    const char* name;
    const char* language;
    QString source; // the transfer helper item's src
    QString shownSource;
    QString label; // the start page's label, as the module hands it over
    QString heading;
    QString receivedTab;
    // Lets googletest print a failing case by its name instead of its raw bytes.
    friend std::ostream& operator<<(std::ostream& os, const PlaceCase& c) { return os << c.name; }
};

class FilePlaces : public ::testing::TestWithParam<PlaceCase>
{
protected:
    // The language is shared by the whole process. It is set before the test body builds its page
    // and put back to English afterwards, so that later tests do not read Chinese texts.
    void SetUp() override { KDemoTexts::setLanguage(QString::fromLatin1(GetParam().language)); }
    void TearDown() override { KDemoTexts::setLanguage(QStringLiteral("en_US")); }
};

TEST_P(FilePlaces, SourceAndBreadcrumbReadAsWordsNotAsTheirCodes)
{
    KFilesPage page;
    KTransferHelperItem item;
    item.fileId = 77;
    item.fname = QStringLiteral("a.docx");
    item.fsize = 59978547;
    item.src = GetParam().source;
    page.setTransferHelper({ item });
    // Widgets are found by object name, so renaming one in the page makes the lookup return null
    // and the assertion below fail.
    auto* helper = page.findChild<QTableWidget*>(QStringLiteral("helperTable"));
    ASSERT_NE(helper, nullptr);
    ASSERT_EQ(helper->rowCount(), 1);
    // 59978547 / 1048576 is 57.2 to one decimal, the same in both languages.
    EXPECT_EQ(helper->item(0, 1)->text(), QStringLiteral("57.2 MB"));
    EXPECT_EQ(helper->item(0, 2)->text(), GetParam().shownSource);

    // The page was given no received files; only the heading and the tab this call selects are
    // looked at.
    page.showReceived(GetParam().label, QStringLiteral("a.docx"));
    auto* heading = page.findChild<QLabel*>(QStringLiteral("sectionTitle"));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), GetParam().heading);
    auto* tabs = page.findChild<QTabWidget*>(QStringLiteral("filesTabs"));
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->tabText(tabs->currentIndex()), GetParam().receivedTab)
        << "the link and the tab it opens have one name";
}

INSTANTIATE_TEST_SUITE_P(Languages, FilePlaces,
    ::testing::Values(
        PlaceCase { "English", "en_US", QStringLiteral("crossAccount"),
            QStringLiteral("Nearby computer"), QStringLiteral("Shares\\Received files"),
            QStringLiteral("Shares \u203a Received files"), QStringLiteral("Received files") },
        PlaceCase { "Chinese", "zh_CN", QStringLiteral("crossAccount"),
            QStringLiteral("附近的电脑"), QStringLiteral("共享\\收到的文件"),
            QStringLiteral("共享 \u203a 收到的文件"), QStringLiteral("收到的文件") },
        PlaceCase { "OtherSourceAsItIs", "en_US", QStringLiteral("phone"), QStringLiteral("phone"),
            QStringLiteral("Received files"), QStringLiteral("Received files"),
            QStringLiteral("Received files") },
        PlaceCase { "EmptyLevelsLeftOut", "en_US", QStringLiteral("crossAccount"),
            QStringLiteral("Nearby computer"), QStringLiteral("\\Shares\\\\Received files\\"),
            QStringLiteral("Shares \u203a Received files"), QStringLiteral("Received files") }),
    CaseName());

} // namespace
