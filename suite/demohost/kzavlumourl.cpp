/*
 * Reduces a link to the file id it asks to open, or to an empty string when anything in it is
 * unexpected. The scheme and slashes come off first, then the whole body must pass a small
 * character set, and only then is it split into pairs; nothing is decoded on the way.
 */
#include "demohost/kzavlumourl.h"

#include <QStringList>

namespace {

// Eighteen digits stay below 10^18 and so fit a signed 64-bit integer. "007" passes with its zeros
// kept, while "000" is refused.
bool isDecimalId(const QString& text)
{
    if (text.isEmpty() || text.size() > KZavlumoUrl::maxIdDigits)
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return text != QString(text.size(), QLatin1Char('0'));
}

bool isPlainBody(const QString& body)
{
    for (const QChar c : body) {
        const ushort u = c.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')
            || (u >= '0' && u <= '9') || u == '=' || u == '&';
        if (!plain)
            return false;
    }
    return true;
}

// "////type=open&fileid=1/" -> "type=open&fileid=1"
QString bodyOf(const QString& url)
{
    const QString scheme = QStringLiteral("zavlumo:");
    if (!url.startsWith(scheme, Qt::CaseInsensitive))
        return {};
    QString body = url.mid(scheme.size());
    int start = 0;
    // Leading slashes are dropped in any number but only one trailing slash: "1//" keeps a slash,
    // which the character check then refuses.
    while (start < body.size() && body.at(start) == QLatin1Char('/'))
        ++start;
    int end = body.size();
    if (end > start && body.at(end - 1) == QLatin1Char('/'))
        --end;
    return body.mid(start, end - start);
}

} // namespace

QString KZavlumoUrl::openFileId(const QString& url)
{
    const QString body = bodyOf(url);
    if (body.isEmpty() || !isPlainBody(body))
        return {};
    QString type;
    QString fileId;
    bool seenType = false;
    bool seenId = false;
    for (const QString& pair : body.split(QLatin1Char('&'))) {
        const int equals = pair.indexOf(QLatin1Char('='));
        if (equals <= 0 || pair.indexOf(QLatin1Char('='), equals + 1) >= 0)
            return {};
        const QString key = pair.left(equals);
        const QString value = pair.mid(equals + 1);
        // A repeated key falls through to the refusal, so "type=open&type=open" fails; the two
        // keys may come in either order.
        if (key == QLatin1String("type") && !seenType) {
            seenType = true;
            type = value;
        } else if (key == QLatin1String("fileid") && !seenId) {
            seenId = true;
            fileId = value;
        } else {
            return {};
        }
    }
    if (type != QLatin1String("open") || !isDecimalId(fileId))
        return {};
    return fileId;
}
