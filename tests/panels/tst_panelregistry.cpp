#include "searchpanelfixture.h"
#include "support/casename.h"
#include "zavlite/ktranslator.h"

#include <QMetaObject>
#include <QTest>

namespace {

// The host opens panels by invoking the manager's method by name.
void showPanel(KCrossAccountTransferMgr& manager, const QString& fileId)
{
    ASSERT_TRUE(QMetaObject::invokeMethod(&manager, "showSearchDevicePanel",
        Q_ARG(QString, QStringLiteral("test")), Q_ARG(QString, fileId),
        Q_ARG(QString, QStringLiteral("a.docx")), Q_ARG(QString, QStringLiteral("10"))));
}

class PanelRegistry : public SearchPanelFixture
{
protected:
    bool withPage() const override { return false; }
    void TearDown() override
    {
        for (KSearchDeviceWidget* panel : m_manager->searchPanels())
            delete panel;
        SearchPanelFixture::TearDown();
    }
};

TEST_F(PanelRegistry, SameFileRaisesTheOpenPanelAndOtherFilesOpenTheirOwn)
{
    showPanel(*m_manager, QStringLiteral("F"));
    showPanel(*m_manager, QStringLiteral("F"));
    ASSERT_EQ(m_manager->searchPanels().size(), 1);
    KSearchDeviceWidget* first = m_manager->searchPanels().first();
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->fileId(), QStringLiteral("F"));

    showPanel(*m_manager, QStringLiteral("f"));
    showPanel(*m_manager, QStringLiteral("G"));
    ASSERT_EQ(m_manager->searchPanels().size(), 3);
    EXPECT_EQ(m_manager->searchPanels().at(1)->fileId(), QStringLiteral("f"));
    EXPECT_EQ(m_manager->searchPanels().at(2)->fileId(), QStringLiteral("G"));
}

TEST_F(PanelRegistry, ClosedPanelLeavesTheListAndTheFileOpensANewOne)
{
    showPanel(*m_manager, QStringLiteral("F"));
    QPointer<KSearchDeviceWidget> first = m_manager->searchPanels().first();
    first->close();
    EXPECT_TRUE(m_manager->searchPanels().isEmpty());
    QTRY_VERIFY(first.isNull());

    showPanel(*m_manager, QStringLiteral("F"));
    ASSERT_EQ(m_manager->searchPanels().size(), 1);
    EXPECT_TRUE(m_manager->searchPanels().first()->isVisible());
}

TEST_F(PanelRegistry, ClosingAPanelThatIsNotListedChangesNothing)
{
    showPanel(*m_manager, QStringLiteral("F"));
    const QList<KSearchDeviceWidget*> before = m_manager->searchPanels();
    ASSERT_TRUE(QMetaObject::invokeMethod(
        m_manager.get(), "onCloseSearchDevice", Q_ARG(const KSearchDeviceWidget*, m_panel.data())));
    EXPECT_EQ(m_manager->searchPanels(), before);
}

} // namespace

namespace {

struct LanguageCase
{
    const char* name;
    const char* language;
    const char* title;
    const char* refresh;
    friend std::ostream& operator<<(std::ostream& os, const LanguageCase& c)
    {
        return os << c.name;
    }
};

class PanelTranslation : public ::testing::TestWithParam<LanguageCase>
{ };

// The module's own translations, as built beside the module.
TEST_P(PanelTranslation, PanelTextsComeInTheHostsLanguage)
{
    KTranslator translator(QString::fromUtf8(GetParam().language));
    ASSERT_TRUE(translator.installTranslation(
        QStringLiteral(CAT_MODULE_MUI_DIR), { QStringLiteral("vandrelxfer") }));
    SearchPanelFixture::installPage(false);
    KSearchDeviceWidget panel;
    panel.initPanel(SearchPanelFixture::fileParams(QStringLiteral("file-t")));
    EXPECT_EQ(panel.windowTitle(), QString::fromUtf8(GetParam().title));
    EXPECT_EQ(QCoreApplication::translate("KSearchDeviceLoadErrorWidget", "web refresh"),
        QString::fromUtf8(GetParam().refresh));
    translator.uninstallTranslation(QStringLiteral(CAT_MODULE_MUI_DIR));
    SearchPanelFixture::installPage(true);
}

INSTANTIATE_TEST_SUITE_P(Languages, PanelTranslation,
    ::testing::Values(LanguageCase { "english", "en_US", "Device transfer", "Refresh" },
        LanguageCase { "simplifiedChinese", "zh_CN", "设备互传", "刷新" }),
    CaseName());

} // namespace
