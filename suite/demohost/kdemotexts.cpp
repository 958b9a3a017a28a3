/*
 * Supplies the host's own wording and formats: translated labels, file sizes, source names and
 * location paths. The English text itself is the lookup key, so a missing translation shows as
 * English rather than as a blank. The chosen language is one value shared by the whole process and
 * is read anew at each lookup; text already handed out does not change, so the language has to be
 * set before the widgets that fetch their labels are built.
 */
#include "demohost/kdemotexts.h"

#include <QHash>
#include <QLocale>
#include <QStringList>

namespace {

// A plain variable without a lock, so setting and reading it belong on one thread.
QString currentLanguage = QStringLiteral("en_US");

// Keys must equal the strings passed to get() character for character, including the single "…"
// character and the final full stop; a key that differs falls back to English without any warning.
// Where a key holds %1 its translation must hold it too, since callers fill it in with arg() after
// the lookup.
const QHash<QString, QString>& chinese()
{
    // Built on the first Chinese lookup and kept until the program ends, so an English session
    // never builds it.
    static const QHash<QString, QString> table {
        { QStringLiteral("Cross-account transfer"), QStringLiteral("跨账号传输") },
        { QStringLiteral("Sign in"), QStringLiteral("登录") },
        { QStringLiteral("Sign out"), QStringLiteral("退出登录") },
        { QStringLiteral("Signing in…"), QStringLiteral("正在登录…") },
        { QStringLiteral("Sign in to your cloud account"), QStringLiteral("登录你的云账号") },
        { QStringLiteral("Your files stay in the cloud; nearby computers get a share."),
            QStringLiteral("文件保存在云端，附近的电脑收到的是分享。") },
        { QStringLiteral("Account"), QStringLiteral("账号") },
        { QStringLiteral("Password"), QStringLiteral("密码") },
        { QStringLiteral("Wrong account or password."), QStringLiteral("账号或密码错误。") },
        { QStringLiteral("The cloud cannot be reached."), QStringLiteral("无法连接到云端。") },
        { QStringLiteral("Enter the account and the password."),
            QStringLiteral("请输入账号和密码。") },
        { QStringLiteral("Sign-in failed (%1)."), QStringLiteral("登录失败（%1）。") },
        { QStringLiteral("My files"), QStringLiteral("我的文件") },
        { QStringLiteral("A nearby computer is sending you a file. Ctrl+Shift+R answers it."),
            QStringLiteral("附近的电脑正在向你发送文件。按 Ctrl+Shift+R 处理。") },
        { QStringLiteral("Nothing is waiting from nearby computers."),
            QStringLiteral("没有来自附近电脑的待处理传输。") },
        { QStringLiteral("Ctrl+Shift+R answers a transfer from a nearby computer."),
            QStringLiteral("按 Ctrl+Shift+R 处理来自附近电脑的传输。") },
        { QStringLiteral("Received files"), QStringLiteral("收到的文件") },
        { QStringLiteral("Nearby computer"), QStringLiteral("附近的电脑") },
        { QStringLiteral("Transfer helper"), QStringLiteral("传输助手") },
        { QStringLiteral("Upload…"), QStringLiteral("上传…") },
        { QStringLiteral("Refresh"), QStringLiteral("刷新") },
        { QStringLiteral("Send to a nearby computer"), QStringLiteral("发送到附近的电脑") },
        { QStringLiteral("Name"), QStringLiteral("名称") },
        { QStringLiteral("Size"), QStringLiteral("大小") },
        { QStringLiteral("Modified"), QStringLiteral("修改时间") },
        { QStringLiteral("From"), QStringLiteral("来自") },
        { QStringLiteral("Source"), QStringLiteral("来源") },
        { QStringLiteral("Sent"), QStringLiteral("发送时间") },
        { QStringLiteral("from %1"), QStringLiteral("来自 %1") },
        { QStringLiteral("No files yet"), QStringLiteral("还没有文件") },
        { QStringLiteral("Upload a document to send it to a nearby computer."),
            QStringLiteral("上传一个文档，即可发送到附近的电脑。") },
        { QStringLiteral("Nothing received yet"), QStringLiteral("还没有收到文件") },
        { QStringLiteral("Files other accounts send you appear here."),
            QStringLiteral("其他账号发给你的文件会显示在这里。") },
        { QStringLiteral("The transfer helper is empty"), QStringLiteral("传输助手是空的") },
        { QStringLiteral("Files sent through the transfer helper appear here."),
            QStringLiteral("通过传输助手发送的文件会显示在这里。") },
        { QStringLiteral("Open with the system"), QStringLiteral("用系统程序打开") },
        { QStringLiteral("Show in folder"), QStringLiteral("在文件夹中显示") },
        { QStringLiteral("SHA-256"), QStringLiteral("SHA-256") },
        { QStringLiteral("Saved at"), QStringLiteral("保存位置") },
        { QStringLiteral("No preview for this kind of file."),
            QStringLiteral("此类文件无法预览。") },
        { QStringLiteral("%1 files"), QStringLiteral("%1 个文件") },
        { QStringLiteral("1 file"), QStringLiteral("1 个文件") },
        { QStringLiteral("The list could not be loaded (%1)."),
            QStringLiteral("无法加载列表（%1）。") },
        { QStringLiteral("Upload failed (%1)."), QStringLiteral("上传失败（%1）。") },
        { QStringLiteral("Download failed (%1)."), QStringLiteral("下载失败（%1）。") },
        { QStringLiteral("Choose a file to upload"), QStringLiteral("选择要上传的文件") },
        { QStringLiteral("Select a file first."), QStringLiteral("请先选择一个文件。") },
        { QStringLiteral("%1 bytes"), QStringLiteral("%1 字节") },
        { QStringLiteral("The cloud's certificate is not the trusted one: nothing was sent."),
            QStringLiteral("云端的证书不是受信任的证书：没有发送任何内容。") },
        { QStringLiteral("Signed out: %1 signed in on this computer."),
            QStringLiteral("已退出登录：%1 在这台电脑上登录了。") },
    };
    return table;
}

} // namespace

// Any name is stored as it is; get() treats everything other than "zh_CN" as English.
void KDemoTexts::setLanguage(const QString& language)
{
    currentLanguage = language;
}

QString KDemoTexts::language()
{
    return currentLanguage;
}

QString KDemoTexts::get(const char* english)
{
    // Decoded as UTF-8 because some keys hold characters outside ASCII, such as the "…" in
    // "Upload…"; read as Latin-1 they would not match the table.
    const QString key = QString::fromUtf8(english);
    if (currentLanguage != QLatin1String("zh_CN"))
        return key;
    // The second argument is the fallback: an unknown key comes back unchanged.
    return chinese().value(key, key);
}

// Below 1024 the count is shown exactly, so 1023 gives "1023 B", and a negative size shows as "0
// B". From there on the value is scaled: 12700 / 1024 is 12.40, shown as "12.4 KB".
QString KDemoTexts::humanSize(qint64 bytes)
{
    // The pages' format (mui/default/html/view.js, formatSize), so that one file reads the same
    // in the list and in the panels.
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(qMax<qint64>(bytes, 0));
    static const char* const units[] = { "KB", "MB", "GB" };
    constexpr int lastUnit = 2;
    // Already in KB, because smaller sizes have returned above; unit 0 therefore means KB.
    double value = double(bytes) / 1024;
    int unit = 0;
    // Stops at GB however large the value is: 2 to the power of 41 bytes passes KB and MB and ends
    // as "2048 GB".
    while (value >= 1024 && unit < lastUnit) {
        value /= 1024;
        ++unit;
    }
    // 1023.96 KB would read "1024 KB": it is the next unit's 1.0.
    if (qRound64(value) >= 1024 && unit < lastUnit) {
        value /= 1024;
        ++unit;
    }
    // Decides on the rounded tenths, not the raw value, so that the text never reads "100.0".
    // 99.94 rounds to 999 tenths and shows "99.9"; 99.95 rounds to 1000 and shows "100".
    const int decimals = qRound64(value * 10) < 1000 ? 1 : 0;
    return QStringLiteral("%1 %2").arg(
        QLocale::c().toString(value, 'f', decimals), QLatin1String(units[unit]));
}

// The result for an unknown source is the caller's text untouched, so it still has to go through
// KDisplayText before it is shown.
QString KDemoTexts::sourceName(const QString& source)
{
    // What the module hands the transfer helper as its source; other sources show as they are.
    if (source == QLatin1String("crossAccount"))
        return get("Nearby computer");
    return source;
}

QString KDemoTexts::breadcrumb(const QString& path)
{
    // The module names where received files are as a path of names, one per level of the
    // location it opens, with backslashes between them as the location has.
    const QStringList levels = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    return levels.join(QStringLiteral(" \u203a "));
}
