/*
 * Checks how the manager keeps its list of open search panels, and in which language a panel's
 * texts appear. Tests open panels through showPanel, which calls the manager by name, then read
 * searchPanels() to see what is listed and in which order. The dismissal tests run one scenario
 * over several ways of closing a panel and then open the same file again. The translation tests do
 * not use that fixture: they install a translator and switch the page setup themselves, and undo
 * both at the end.
 */
#include "searchpanelfixture.h"
#include "support/casename.h"
#include "support/waituntil.h"
#include "zavlite/ktranslator.h"

#include <QMetaObject>
#include <QTest>

#include <functional>

namespace {

class PanelRegistry : public SearchPanelFixture
{
protected:
    bool withPage() const override { return false; }
    void TearDown() override
    {
        // Through guards of its own: a panel may be gone while the registry still lists it.
        for (const QPointer<KSearchDeviceWidget>& panel : m_opened)
            delete panel.data();
        SearchPanelFixture::TearDown();
    }

    // The host opens panels by invoking the manager's method by name.
    void showPanel(const QString& fileId)
    {
        // A wrong name or argument type makes invokeMethod return false at run time. The assertion
        // then leaves showPanel but not the calling test.
        ASSERT_TRUE(QMetaObject::invokeMethod(m_manager.get(), "showSearchDevicePanel",
            Q_ARG(QString, QStringLiteral("test")), Q_ARG(QString, fileId),
            Q_ARG(QString, QStringLiteral("a.docx")), Q_ARG(QString, QStringLiteral("10"))));
        // Appends the whole list each time, so a panel from an earlier call is entered again.
        // TearDown copes, since deleting a panel turns its other guards null and deleting null
        // does nothing.
        for (KSearchDeviceWidget* panel : m_manager->searchPanels())
            m_opened.append(panel);
    }

    QList<QPointer<KSearchDeviceWidget>> m_opened;
};

TEST_F(PanelRegistry, SameFileRaisesTheOpenPanelAndOtherFilesOpenTheirOwn)
{
    showPanel(QStringLiteral("F"));
    showPanel(QStringLiteral("F"));
    ASSERT_EQ(m_manager->searchPanels().size(), 1);
    KSearchDeviceWidget* first = m_manager->searchPanels().first();
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->fileId(), QStringLiteral("F"));

    // Ids differ by case, so "f" is a file of its own. New panels go to the end, giving F, f, G.
    showPanel(QStringLiteral("f"));
    showPanel(QStringLiteral("G"));
    ASSERT_EQ(m_manager->searchPanels().size(), 3);
    EXPECT_EQ(m_manager->searchPanels().at(1)->fileId(), QStringLiteral("f"));
    EXPECT_EQ(m_manager->searchPanels().at(2)->fileId(), QStringLiteral("G"));
}

// Every way a panel can go away, from the user or from code.
struct DismissCase
{
    const char* name;
    std::function<void(KSearchDeviceWidget*)> dismiss;
    // Whether the panel is off the list as soon as the call returns, before it is deleted.
    bool leavesAtOnce;
    friend std::ostream& operator<<(std::ostream& os, const DismissCase& c) { return os << c.name; }
};

class PanelDismissal : public PanelRegistry, public ::testing::WithParamInterface<DismissCase>
{ };

TEST_P(PanelDismissal, PanelLeavesTheListAndTheFileOpensANewOne)
{
    showPanel(QStringLiteral("F"));
    showPanel(QStringLiteral("G"));
    ASSERT_EQ(m_manager->searchPanels().size(), 2);
    // Turns null when the panel is destroyed, which a raw pointer would not show.
    QPointer<KSearchDeviceWidget> first = m_manager->searchPanels().first();

    GetParam().dismiss(first);
    // deleteLater just posts an event, so that panel may stay listed until the event loop deletes
    // it.
    if (GetParam().leavesAtOnce) {
        ASSERT_EQ(m_manager->searchPanels().size(), 1);
        EXPECT_EQ(m_manager->searchPanels().first()->fileId(), QStringLiteral("G"));
    }
    CAT_TRY_ASSERT(first.isNull(), 5000);
    ASSERT_EQ(m_manager->searchPanels().size(), 1);
    EXPECT_EQ(m_manager->searchPanels().first()->fileId(), QStringLiteral("G"));

    // G moved up to index 0 when F's panel left, so the new panel for F is at index 1.
    showPanel(QStringLiteral("F"));
    ASSERT_EQ(m_manager->searchPanels().size(), 2);
    EXPECT_EQ(m_manager->searchPanels().at(1)->fileId(), QStringLiteral("F"));
    EXPECT_TRUE(m_manager->searchPanels().at(1)->isVisible());
}

// The 5 in done(5) is neither QDialog::Accepted (1) nor Rejected (0), so leaving the list must not
// depend on the result code.
INSTANTIATE_TEST_SUITE_P(Ways, PanelDismissal,
    ::testing::Values(DismissCase { "close", [](KSearchDeviceWidget* p) { p->close(); }, true },
        // Keys the page does not take reach the dialog, which rejects on Escape.
        DismissCase {
            "escapeKey", [](KSearchDeviceWidget* p) { QTest::keyClick(p, Qt::Key_Escape); }, true },
        DismissCase { "reject", [](KSearchDeviceWidget* p) { p->reject(); }, true },
        DismissCase { "accept", [](KSearchDeviceWidget* p) { p->accept(); }, true },
        DismissCase { "doneWithCode", [](KSearchDeviceWidget* p) { p->done(5); }, true },
        DismissCase { "plainDelete", [](KSearchDeviceWidget* p) { delete p; }, true },
        DismissCase { "deleteLater", [](KSearchDeviceWidget* p) { p->deleteLater(); }, false }),
    CaseName());

TEST_F(PanelRegistry, ClosingAPanelThatIsNotListedChangesNothing)
{
    showPanel(QStringLiteral("F"));
    // A copy of the pointers, so the comparison also notices a panel that was swapped for another.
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
    // Qt returns the source text when it finds no translation. As "web refresh" differs from the
    // expected "Refresh", a missing translation fails in English too.
    EXPECT_EQ(QCoreApplication::translate("KSearchDeviceLoadErrorWidget", "web refresh"),
        QString::fromUtf8(GetParam().refresh));
    translator.uninstallTranslation(QStringLiteral(CAT_MODULE_MUI_DIR));
    SearchPanelFixture::installPage(true);
}

INSTANTIATE_TEST_SUITE_P(Languages, PanelTranslation,
    ::testing::Values(LanguageCase { "english", "en_US", "Send to a nearby computer", "Refresh" },
        LanguageCase { "simplifiedChinese", "zh_CN", "发送到附近的电脑", "刷新" }),
    CaseName());

} // namespace
