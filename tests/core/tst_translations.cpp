// The module's texts in Simplified Chinese: every text the sources hand to Qt's translation
// (as lupdate finds them) has a finished translation in the language file built beside the
// module, where the module loads it from.

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

// One entry of a .ts file. Context, source and comment together are the key a translation is
// looked up by.
struct Message
{
    QString context;
    QString source;
    QString comment;
    QString translation;
    bool unfinished = false;
};

QString moduleMuiDir()
{
    // CAT_MODULE_FILE comes from the build. For a module at /b/lib/x.so the result is /b/lib/mui.
    return QFileInfo(QStringLiteral(CAT_MODULE_FILE)).absoluteDir().filePath(QStringLiteral("mui"));
}

// The messages of a .ts file; an empty list with a failure when it does not read.
QList<Message> readTs(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    QList<Message> messages;
    // A context's name element stands before its messages, so the last name read applies to each
    // message until the next one.
    QString context;
    Message message;
    QXmlStreamReader xml(&file);
    // atEnd also turns true on a parse error, so broken XML ends the loop and is reported after
    // it.
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const QStringRef name = xml.name();
        if (name == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (name == QLatin1String("message")) {
            // Starting afresh keeps the comment of an earlier message from leaking into one that
            // has none.
            message = Message { context, {}, {}, {}, false };
        } else if (name == QLatin1String("source")) {
            message.source = xml.readElementText();
        } else if (name == QLatin1String("comment")) {
            message.comment = xml.readElementText();
        } else if (name == QLatin1String("translation")) {
            const QStringRef type = xml.attributes().value(QLatin1String("type"));
            message.unfinished = type == QLatin1String("unfinished");
            if (type == QLatin1String("vanished") || type == QLatin1String("obsolete")) {
                // Vanished and obsolete entries belong to texts no longer in the sources. They are
                // skipped before the append and so never reach the list.
                xml.skipCurrentElement();
                continue;
            }
            // Plural translations hold child elements, which readElementText would treat as an
            // error by default. The translation comes last in a message, so the entry is complete
            // here and can be appended.
            message.translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            messages.append(message);
        }
    }
    EXPECT_FALSE(xml.hasError()) << path.toStdString() << ": " << xml.errorString().toStdString();
    return messages;
}

// Every translatable text of the module's sources, as lupdate lists them.
QList<Message> sourceTexts()
{
    // The folder is deleted when the function returns, which is after readTs has read the file.
    QTemporaryDir dir;
    const QString ts = dir.filePath(QStringLiteral("found.ts"));
    QProcess lupdate;
    lupdate.start(QStringLiteral(CAT_LUPDATE),
        { QStringLiteral("-silent"), QStringLiteral("-locations"), QStringLiteral("none"),
            QStringLiteral("-extensions"), QStringLiteral("cpp,h"),
            QStringLiteral(CAT_MODULE_SOURCE_DIR), QStringLiteral("-ts"), ts });
    // waitForFinished also returns false when lupdate could not be started. The exit code is
    // looked at only once the process has ended.
    if (!lupdate.waitForFinished(60000) || lupdate.exitCode() != 0) {
        ADD_FAILURE() << "lupdate failed: " << lupdate.readAllStandardError().toStdString();
        return {};
    }
    return readTs(ts);
}

std::string describe(const Message& message)
{
    return (message.context + QStringLiteral(": \"") + message.source + QLatin1Char('"'))
        .toStdString();
}

TEST(ModuleTranslations, EveryLanguageFileIsBuiltBesideTheModule)
{
    for (const char* language : { "en_US", "zh_CN" }) {
        const QString path
            = QDir(moduleMuiDir())
                  .filePath(QLatin1String(language) + QStringLiteral("/vandrelxfer.qm"));
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    }
}

TEST(ModuleTranslations, EveryTextOfTheSourcesHasAChineseTranslationWhereTheModuleLoadsIt)
{
    QTranslator chinese;
    ASSERT_TRUE(chinese.load(QDir(moduleMuiDir()).filePath(QStringLiteral("zh_CN/vandrelxfer.qm"))))
        << "building the module builds its language files";
    const QList<Message> texts = sourceTexts();
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(texts.isEmpty()) << "lupdate finds the module's texts";
    for (const Message& text : texts) {
        // translate gives an empty string when the .qm has no entry for the key. A text without a
        // comment is looked up with a null disambiguation.
        const QString shown
            = chinese.translate(text.context.toUtf8().constData(), text.source.toUtf8().constData(),
                text.comment.isEmpty() ? nullptr : text.comment.toUtf8().constData());
        EXPECT_FALSE(shown.isEmpty()) << "untranslated: " << describe(text);
    }
}

TEST(ModuleTranslations, NoChineseTranslationIsUnfinished)
{
    // This reads the .ts and not the .qm, because the unfinished mark exists only in the .ts.
    const QList<Message> messages = readTs(QStringLiteral(CAT_ZH_CN_TS));
    ASSERT_FALSE(messages.isEmpty());
    for (const Message& message : messages) {
        EXPECT_FALSE(message.unfinished) << "unfinished: " << describe(message);
        // A translation of nothing but white space counts as empty.
        EXPECT_FALSE(message.translation.trimmed().isEmpty()) << "empty: " << describe(message);
    }
}

} // namespace
