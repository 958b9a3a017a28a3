/*
 * Checks how file and sender names that come from outside are shown in the tables of KFilesPage,
 * in their tooltips and on stdout. Each row runs through three tests, which share the same given
 * name and compare it with two forms: `shown` for the cells and `line` for stdout. The cells lose
 * the bidirectional controls, while stdout has a question mark in the place of every control or
 * format character.
 */
#include "demohost/kdisplaytext.h"
#include "demohost/kfilespage.h"
#include "support/casename.h"

#include <QTableWidget>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

// The Unicode right-to-left override, first strong isolate and pop directional isolate.
const QChar rlo(0x202E);
const QChar fsi(0x2068);
const QChar pdi(0x2069);

struct NameCase
{
    const char* name;
    QString given;
    // The name as a cell shows it, and its stdout form.
    QString shown;
    QString line;
};

class OutsideNames : public ::testing::TestWithParam<NameCase>
{
protected:
    // Gives null when the page has no such table, so callers assert on it before use.
    static QTableWidget* table(KFilesPage& page, const char* objectName)
    {
        return page.findChild<QTableWidget*>(QString::fromLatin1(objectName));
    }
    // Without a sender the cell holds the name alone. With one, it also gets the "from" part and
    // the file appears in the received table.
    static KCloudFile file(const QString& name, const QString& sender = QString())
    {
        KCloudFile file;
        file.id = 7;
        file.fname = name;
        file.fsize = 10;
        file.receivedFrom = sender;
        return file;
    }
};

TEST_P(OutsideNames, TooltipRendersAsTheShownNameNotAsMarkup)
{
    KFilesPage page;
    page.setFiles({ file(GetParam().given) });
    QTableWidget* files = table(page, "filesTable");
    ASSERT_NE(files, nullptr);
    ASSERT_EQ(files->rowCount(), 1);
    // QTextDocument reads the tooltip as HTML, as a rich-text tooltip is read, and gives back what
    // a person would see. Unescaped, the "Markup" row would come back as just "PAID". Runs of
    // spaces have to survive as well, although HTML normally folds them.
    QTextDocument rendered;
    rendered.setHtml(files->item(0, 0)->toolTip());
    EXPECT_EQ(rendered.toPlainText(), GetParam().shown);
    EXPECT_EQ(files->item(0, 0)->text(), GetParam().shown);
}

TEST_P(OutsideNames, NameAndSenderInOneCellAreIsolatedWithoutTheirBidiControls)
{
    KFilesPage page;
    page.setFiles({ file(GetParam().given, GetParam().given) });
    QTableWidget* files = table(page, "filesTable");
    ASSERT_NE(files, nullptr);
    ASSERT_EQ(files->rowCount(), 1);
    // Each outside text sits in its own isolate, so right-to-left letters cannot reorder the
    // "from" or the other name. A pdi inside the given name has to be removed, or it would end the
    // isolate early.
    EXPECT_EQ(files->item(0, 0)->text(),
        fsi + GetParam().shown + pdi + QStringLiteral("   ·  from ") + fsi + GetParam().shown
            + pdi);
    QTableWidget* received = table(page, "receivedTable");
    ASSERT_NE(received, nullptr);
    ASSERT_EQ(received->rowCount(), 1);
    EXPECT_EQ(received->item(0, 1)->text(), GetParam().shown);
}

TEST_P(OutsideNames, StdoutLineHasEveryControlAndFormatCharacterReplaced)
{
    // Replaced, not dropped: the override row reads "invoice?fdp.exe" here and "invoicefdp.exe" in
    // a cell.
    EXPECT_EQ(KDisplayText::oneLine(QStringLiteral("panel opened ") + GetParam().given),
        QStringLiteral("panel opened ") + GetParam().line);
}

// U+200D, U+FEFF and U+200F stay in a cell but become question marks on stdout. U+E0041 takes two
// UTF-16 units and must still give a single question mark, so the replacement has to go by code
// points. The 5 passed for the emoji name counts code points too: the emoji and ".png".
INSTANTIATE_TEST_SUITE_P(Names, OutsideNames,
    ::testing::Values(NameCase { "Plain", QStringLiteral("report.docx"),
                          QStringLiteral("report.docx"), QStringLiteral("report.docx") },
        NameCase { "Markup", QStringLiteral("<h1><font color=red>PAID</font></h1>"),
            QStringLiteral("<h1><font color=red>PAID</font></h1>"),
            QStringLiteral("<h1><font color=red>PAID</font></h1>") },
        NameCase { "EntitiesAndSpaces", QStringLiteral("a &amp;  b &lt;"),
            QStringLiteral("a &amp;  b &lt;"), QStringLiteral("a &amp;  b &lt;") },
        NameCase { "RightToLeftOverride",
            QStringLiteral("invoice") + rlo + QStringLiteral("fdp.exe"),
            QStringLiteral("invoicefdp.exe"), QStringLiteral("invoice?fdp.exe") },
        NameCase { "EmbeddingsAndIsolates",
            QChar(0x202A) + QStringLiteral("a") + QChar(0x202C) + QChar(0x2066)
                + QStringLiteral("b") + pdi,
            QStringLiteral("ab"), QStringLiteral("?a??b?") },
        NameCase { "ArabicKeepsItsLetters", QStringLiteral("تقرير.txt"),
            QStringLiteral("تقرير.txt"), QStringLiteral("تقرير.txt") },
        NameCase { "OtherFormatCharacters",
            QStringLiteral("a") + QChar(0x200D) + QStringLiteral("b") + QChar(0xFEFF)
                + QStringLiteral("c") + QChar(0x200F),
            QStringLiteral("a") + QChar(0x200D) + QStringLiteral("b") + QChar(0xFEFF)
                + QStringLiteral("c") + QChar(0x200F),
            QStringLiteral("a?b?c?") },
        NameCase { "TagCharacterOutsideTheBmp",
            QStringLiteral("x") + QString::fromUcs4(U"\U000E0041", 1) + QStringLiteral("y"),
            QStringLiteral("x") + QString::fromUcs4(U"\U000E0041", 1) + QStringLiteral("y"),
            QStringLiteral("x?y") },
        NameCase { "EmojiStays", QString::fromUcs4(U"\U0001F600.png", 5),
            QString::fromUcs4(U"\U0001F600.png", 5), QString::fromUcs4(U"\U0001F600.png", 5) }),
    CaseName());

} // namespace
