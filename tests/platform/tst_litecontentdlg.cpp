/*
 * Checks how KLiteContentDlg is answered, labelled and deleted. The table answers a visible dialog
 * by button, window close or key, while a signal spy records the result that QDialog::finished
 * carries. The other tests cover when a button appears, how title and content are stored and
 * shown, and deletion on close.
 */
#include "support/casename.h"
#include "zavlite/ui/klitecontentdlg.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

struct FinishCase
{
    const char* name;
    // Has to finish the dialog before it returns, since the test looks at the spy right after the
    // call without waiting.
    std::function<void(KLiteContentDlg&)> answer;
    // The values of QDialog::DialogCode: 1 for accepted, 0 for rejected.
    int result;
};

class ContentDialogAnswers : public ::testing::TestWithParam<FinishCase>
{ };

TEST_P(ContentDialogAnswers, FinishesOnceWithItsResult)
{
    KLiteContentDlg dialog(nullptr, KLiteContentDlg::InformationIcon);
    dialog.setButtonText(KLiteContentDlg::AcceptButton, QStringLiteral("ok"));
    dialog.setButtonText(KLiteContentDlg::CancelButton, QStringLiteral("cancel"));
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.setModal(true);
    dialog.show();
    GetParam().answer(dialog);
    // Fails on a second emission as well as on none, and guards the call to first() below.
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.first().value(0).toInt(), GetParam().result);
    EXPECT_FALSE(dialog.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Answers, ContentDialogAnswers,
    ::testing::Values(
        FinishCase { "AcceptButton",
            [](KLiteContentDlg& d) { d.button(KLiteContentDlg::AcceptButton)->click(); }, 1 },
        FinishCase { "CancelButton",
            [](KLiteContentDlg& d) { d.button(KLiteContentDlg::CancelButton)->click(); }, 0 },
        FinishCase { "WindowFrame", [](KLiteContentDlg& d) { d.close(); }, 0 },
        FinishCase {
            "EscapeKey", [](KLiteContentDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, 0 },
        FinishCase {
            "ReturnKey", [](KLiteContentDlg& d) { QTest::keyClick(&d, Qt::Key_Return); }, 1 }),
    CaseName());

TEST(ContentDialog, ButtonShowsOnceItHasAText)
{
    KLiteContentDlg dialog(nullptr, KLiteContentDlg::InformationIcon);
    dialog.setButtonText(KLiteContentDlg::AcceptButton, QStringLiteral("ok"));
    // 1 is not the id of a button, so the text is dropped and button(1) gives null below.
    dialog.setButtonText(1, QStringLiteral("ignored"));
    dialog.show();
    // A child widget counts as visible only while its window is shown, so these checks must come
    // after show().
    EXPECT_TRUE(dialog.button(KLiteContentDlg::AcceptButton)->isVisible());
    EXPECT_FALSE(dialog.button(KLiteContentDlg::CancelButton)->isVisible());
    EXPECT_EQ(dialog.button(1), nullptr);
}

TEST(ContentDialog, TitleIsAlsoTheWindowsTitleAndContentIsKeptAsGiven)
{
    KLiteContentDlg dialog(nullptr, 99);
    dialog.setTitle(QStringLiteral("device transfer"));
    dialog.setContent(QStringLiteral("first\r\n<b>second</b>"));
    EXPECT_EQ(dialog.title(), QStringLiteral("device transfer"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("device transfer"));
    EXPECT_EQ(dialog.content(), QStringLiteral("first\r\n<b>second</b>"));
    auto* text = dialog.findChild<QLabel*>(QStringLiteral("contentDlgText"));
    ASSERT_NE(text, nullptr);
    // content() gives the string back unchanged, while the label gets "\r\n" reduced to "\n".
    EXPECT_EQ(text->text(), QStringLiteral("first\n<b>second</b>"));
    EXPECT_EQ(text->textFormat(), Qt::PlainText) << "a translation never turns into markup";
}

TEST(ContentDialog, DeletesItselfWhenAskedTo)
{
    // Made on the heap because WA_DeleteOnClose lets Qt delete the dialog. The QPointer turns null
    // once that has happened.
    QPointer<KLiteContentDlg> dialog = new KLiteContentDlg(nullptr, KLiteContentDlg::WarningIcon);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    dialog->reject();
    // The deletion is deferred to the event loop, so the test keeps it running for up to 5 seconds
    // until the pointer clears.
    EXPECT_TRUE(QTest::qWaitFor([&dialog] { return dialog.isNull(); }, 5000));
}

} // namespace
