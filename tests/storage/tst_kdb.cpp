/*
 * Checks the escaping that text goes through on its way into SQL, and how the database wrapper
 * treats statements, table names and field reads. The escaping cases need no database: they
 * imitate what SQL does to a literal and expect the text back unchanged. The KdbFile tests work on
 * a fresh file with one empty table, whose rows are counted after a refusal to show that nothing
 * changed.
 */
#include "storage/kdatabase.h"
#include "support/casename.h"
#include "zavlite/kdb.h"
#include "zavlite/kdbquery.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using zavlite::KDB;

struct TextCase
{
    const char* name;
    const char* text;
    // The form that stands between the quotes of a literal: quotes are doubled, and a backslash
    // goes before each %, _ and backslash.
    const char* safe;
    friend std::ostream& operator<<(std::ostream& os, const TextCase& c) { return os << c.name; }
};

class StoredTextForm : public ::testing::TestWithParam<TextCase>
{ };

// What enters the statement and what the stored text reads back as.
TEST_P(StoredTextForm, EscapesAndReadsBack)
{
    const QString text = QString::fromUtf8(GetParam().text);
    const QString safe = KDB::toSafeLikeKeyword(text);
    EXPECT_EQ(safe, QString::fromUtf8(GetParam().safe));
    // SQL turns the doubled quotes of the literal back into single ones before storing.
    QString stored = safe;
    // Four quotes become two, not one, since replace() does not rescan its result; O''Brien keeps
    // its pair.
    stored.replace(QLatin1String("''"), QLatin1String("'"));
    EXPECT_EQ(KDataBase::fromStoredText(stored), text);
}

// The two characters \% become \\\%, one escape for each. Escaping % in a pass before the
// backslash would double the new backslash too and give \\\\%.
INSTANTIATE_TEST_SUITE_P(Texts, StoredTextForm,
    ::testing::Values(TextCase { "plain", "Desk PC", "Desk PC" },
        TextCase { "quote", "Bob's", "Bob''s" },
        TextCase { "doubledQuote", "O''Brien", "O''''Brien" },
        TextCase { "quotesAroundEscapes", "''\\%''_'", "''''\\\\\\%''''\\_''" },
        TextCase { "percentAndUnderscore", "50%_off", "50\\%\\_off" },
        TextCase { "backslash", "C:\\dir", "C:\\\\dir" },
        TextCase { "backslashBeforePercent", "\\%", "\\\\\\%" },
        TextCase { "allTogether", "a'b%c_d\\e", "a''b\\%c\\_d\\\\e" },
        TextCase { "unicode", "张三的电脑", "张三的电脑" }),
    CaseName());

class KdbFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_db.open(m_dir.filePath(QStringLiteral("t.db")), false));
        ASSERT_TRUE(
            m_db.createTable(QStringLiteral("t"), QStringLiteral("a varchar(8), b integer")));
    }

    int rows()
    {
        zavlite::KDBQuery query;
        EXPECT_TRUE(m_db.getItems(QStringLiteral("t"), query, QString(), QString()));
        int count = 0;
        // A query starts on its first row, so eof() is asked before nextRow() and an empty table
        // gives 0.
        for (; !query.eof(); query.nextRow())
            ++count;
        return count;
    }

    // Declared before m_db, so the database object is destroyed before its directory is removed.
    QTemporaryDir m_dir;
    KDB m_db;
};

TEST_F(KdbFile, RefusesTextWithASecondStatement)
{
    ASSERT_TRUE(
        m_db.replaceItem(QStringLiteral("t"), QStringLiteral("a,b"), QStringLiteral("'x',1")));
    zavlite::KDBQuery query;
    EXPECT_FALSE(
        m_db.getItems(QStringLiteral("t"), query, QStringLiteral("b=1; DROP TABLE t"), QString()));
    EXPECT_TRUE(query.eof());
    // With the closing parenthesis of the insert after it, this text makes three complete
    // statements, so a syntax error would not stop it.
    EXPECT_FALSE(m_db.replaceItem(QStringLiteral("t"), QStringLiteral("a,b"),
        QStringLiteral("'y',2); DELETE FROM t; SELECT (1")));
    bool exists = false;
    EXPECT_TRUE(m_db.isTableExist(QStringLiteral("t"), exists));
    EXPECT_TRUE(exists);
    EXPECT_EQ(rows(), 1);
}

TEST_F(KdbFile, RefusesTableNamesThatAreNoIdentifier)
{
    // Starts as true so that the refusal has to clear it.
    bool exists = true;
    EXPECT_FALSE(m_db.isTableExist(QStringLiteral("t; DROP TABLE t"), exists));
    EXPECT_FALSE(exists);
    EXPECT_FALSE(m_db.createTable(QStringLiteral("u (a); DROP TABLE t; --"), QStringLiteral("a")));
    EXPECT_EQ(rows(), 0);
}

TEST_F(KdbFile, QueryReadsFieldsByNameWithDefaults)
{
    // 5000000000 does not fit in 32 bits. The second row leaves a out, so its null comes back as
    // the caller's default, as do an unknown column and a read past the last row.
    ASSERT_TRUE(m_db.replaceItem(
        QStringLiteral("t"), QStringLiteral("a,b"), QStringLiteral("'x',5000000000")));
    ASSERT_TRUE(m_db.replaceItem(QStringLiteral("t"), QStringLiteral("b"), QStringLiteral("7")));
    zavlite::KDBQuery query;
    ASSERT_TRUE(m_db.getItems(
        QStringLiteral("t"), query, QStringLiteral("1=1 ORDER BY b DESC"), QString()));
    ASSERT_FALSE(query.eof());
    EXPECT_EQ(query.getStringField(QStringLiteral("a")), QStringLiteral("x"));
    EXPECT_EQ(query.getInt64Field(QStringLiteral("b")), 5000000000LL);
    EXPECT_EQ(query.getIntField(QStringLiteral("missing"), -4), -4);
    query.nextRow();
    ASSERT_FALSE(query.eof());
    EXPECT_EQ(
        query.getStringField(QStringLiteral("a"), QStringLiteral("null")), QStringLiteral("null"));
    query.nextRow();
    EXPECT_TRUE(query.eof());
    EXPECT_EQ(query.getIntField(QStringLiteral("b"), -1), -1);
}

} // namespace
