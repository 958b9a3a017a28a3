#include "pagecalls.h"

#include "jsbridge/kcrossaccountjshandle.h"
#include "jsbridge/kcrossaccountutils.h"
#include "support/casename.h"
#include "zavlite/compactlaunchexepath.h"
#include "zavlite/ktranslator.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

using namespace PageCalls;

namespace {

// The launcher beside this binary records its arguments in a file of this test's own.
class Launcher : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A missing launcher ends the test here instead of after the ten-second wait in
        // startedWith.
        ASSERT_TRUE(QFileInfo::exists(zavlite::compactLaunchExePath()));
        m_record = m_dir.filePath(QStringLiteral("arguments"));
        // A child process takes over the environment as it is when it starts, so this must come
        // before a test's call.
        qputenv("CAT_LAUNCHER_RECORD", QFile::encodeName(m_record));
    }
    void TearDown() override { qunsetenv("CAT_LAUNCHER_RECORD"); }

    // The arguments the launcher was started with; empty when it did not run.
    QStringList startedWith() const
    {
        if (!QTest::qWaitFor([this] { return QFileInfo::exists(m_record); }, 10000))
            return {};
        QFile file(m_record);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // Each argument ends in a zero byte, so spaces and quotes inside one do not split it:
        // "a\0b\0" gives "a", "b" and an empty piece.
        QList<QByteArray> parts = file.readAll().split('\0');
        parts.removeLast(); // after the last argument's end
        QStringList arguments;
        for (const QByteArray& part : parts)
            arguments.append(QString::fromUtf8(part));
        return arguments;
    }

    QTemporaryDir m_dir;
    QString m_record;
    KCrossAccountJsHandle m_handle { nullptr, nullptr, nullptr };
};

TEST_F(Launcher, TextIsHandedOverAsOneArgumentWithoutAShell)
{
    const QString text = QStringLiteral("a&b; touch x $(id) `id` \"q\" 'r' | s > t");
    ASSERT_TRUE(KCrossAccountUtils::startLauncherProcess(text));
    EXPECT_EQ(startedWith(), QStringList { text });
}

struct ReceivedFileCase
{
    const char* name;
    QString fileName;
};

class ReceivedFiles : public Launcher, public ::testing::WithParamInterface<ReceivedFileCase>
{ };

TEST_P(ReceivedFiles, StartPageTextKeepsTheFileNameInItsOwnField)
{
    call(m_handle, &KCrossAccountJsHandle::lookReceiveFile,
        { { QStringLiteral("fileName"), GetParam().fileName } });
    const QStringList arguments = startedWith();
    ASSERT_EQ(arguments.size(), 1);
    const QString prefix = QStringLiteral("/meridian plugin://pageStartPage?");
    ASSERT_TRUE(arguments.first().startsWith(prefix)) << arguments.first().toStdString();
    // How the host reads it: split on '&', then percent-decode each field.
    const QStringList fields = arguments.first().mid(prefix.size()).split(QLatin1Char('&'));
    // The fourth field is empty, so two '&' stand in a row before the name. A name whose own '&'
    // were left unencoded would raise the count above five.
    ASSERT_EQ(fields.size(), 5);
    EXPECT_EQ(fields[0], QStringLiteral("showDevicesFile"));
    EXPECT_EQ(QUrl::fromPercentEncoding(fields[1].toUtf8()), QStringLiteral("shares\\shared file"));
    EXPECT_EQ(fields[2], QStringLiteral("share@virutal_item\\linkfiles@virutal_item"));
    EXPECT_EQ(fields[3], QString());
    EXPECT_EQ(QUrl::fromPercentEncoding(fields[4].toUtf8()), GetParam().fileName);
}

// Names come from other computers through the transfer messages.
INSTANTIATE_TEST_SUITE_P(Names, ReceivedFiles,
    ::testing::Values(ReceivedFileCase { "Plain", QStringLiteral("a.docx") },
        ReceivedFileCase { "Missing", QString() },
        ReceivedFileCase { "AddsFields", QStringLiteral("x&&showDevicesFile&evil=1") },
        ReceivedFileCase { "Percent", QStringLiteral("100%25 %26.docx") },
        ReceivedFileCase { "Chinese", QStringLiteral("季度报告 (终稿).docx") },
        ReceivedFileCase { "ShellCharacters", QStringLiteral("$(id);`id`|x>y\".docx") }),
    CaseName());

TEST_F(Launcher, StartPageLabelIsTranslated)
{
    KTranslator translator(QStringLiteral("zh_CN"));
    ASSERT_TRUE(translator.installTranslation(
        QStringLiteral(CAT_MODULE_MUI_DIR), { QStringLiteral("vandrelxfer") }));
    call(m_handle, &KCrossAccountJsHandle::lookReceiveFile,
        { { QStringLiteral("fileName"), QStringLiteral("a.docx") } });
    translator.uninstallTranslation(QStringLiteral(CAT_MODULE_MUI_DIR));
    const QStringList arguments = startedWith();
    ASSERT_EQ(arguments.size(), 1);
    EXPECT_EQ(
        arguments.first().split(QLatin1Char('&')).value(1), QStringLiteral("共享\\收到的文件"));
}

} // namespace
