/*
 * Checks a request URL and keeps either a cleaned copy or a reason for refusing it. The
 * constructor joins path and query, decodes them fully and runs the checks on the decoded text,
 * while the URL it stores is built from the encoded one. The first failing check records its
 * reason and ends the work.
 */
#include "zavlite/webview/kxwebviewschemerequest.h"

#include <QStringList>

namespace {

// Enough for any honest URL; deeper encodings are taken as an attempt to hide something.
const int kDecodingRounds = 4;

// The text with its percent-encoding undone until nothing changes; null when it keeps changing.
QString fullyDecoded(const QString& text)
{
    // "%252e" becomes "%2e", then ".", and the third round sees no change and returns. The last
    // round can only confirm, so three layers of encoding pass and a fourth gives null.
    QString current = text;
    for (int round = 0; round < kDecodingRounds; ++round) {
        const QString next = QUrl::fromPercentEncoding(current.toUtf8());
        if (next == current)
            return current;
        current = next;
    }
    return QString();
}

bool isDotsOnly(const QString& segment)
{
    // A single "." is harmless here, as withoutSingleDots() removes it later.
    if (segment.size() < 2)
        return false;
    for (const QChar c : segment) {
        if (c != QLatin1Char('.'))
            return false;
    }
    return true;
}

bool isDriveName(const QString& segment)
{
    // ASCII letters only: "C:" matches, "CD:" does not.
    return segment.size() == 2 && segment.at(1) == QLatin1Char(':')
        && segment.at(0).unicode() < 0x80 && segment.at(0).isLetter();
}

bool hasControlCharacter(const QString& text)
{
    // Sees decoded text, so "%0a" is caught as well.
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

// The encoded path without its "." segments.
QString withoutSingleDots(const QString& encodedPath)
{
    QStringList kept;
    const QStringList segments = encodedPath.split(QLatin1Char('/'));
    for (int i = 0; i < segments.size(); ++i) {
        // Decoded only for the comparison; kept segments stay encoded. "/a/%2e/b" splits into "",
        // "a", "%2e", "b" and comes back as "/a/b".
        const QString decoded = QUrl::fromPercentEncoding(segments.at(i).toUtf8());
        // The first (empty) segment before a leading "/" stays, so does a last empty one.
        if (decoded == QLatin1String(".") && segments.size() > 1)
            continue;
        kept.append(segments.at(i));
    }
    return kept.join(QLatin1Char('/'));
}

} // namespace

KxWebViewSchemeRequest::KxWebViewSchemeRequest(const QUrl& requestUrl)
{
    if (!requestUrl.isValid() || requestUrl.scheme().isEmpty()) {
        refuse(QStringLiteral("not a valid URL"));
        return;
    }
    QString remainder = requestUrl.path(QUrl::FullyEncoded);
    if (requestUrl.hasQuery())
        remainder += QLatin1Char('?') + requestUrl.query(QUrl::FullyEncoded);
    const QString decoded = fullyDecoded(remainder);
    if (decoded.isNull()) {
        refuse(QStringLiteral("encoded too many times"));
        return;
    }
    if (!checkHost(requestUrl.host()) || !checkRemainder(decoded))
        return;
    // Set only after every check has passed, so a refused request never exposes a URL.
    m_url = requestUrl;
    // The path is already encoded; QUrl's default decoded mode would turn its "%" into "%25".
    m_url.setPath(withoutSingleDots(requestUrl.path(QUrl::FullyEncoded)), QUrl::TolerantMode);
}

void KxWebViewSchemeRequest::refuse(const QString& reason)
{
    // The reason must not be empty, since isRefused() tests nothing else.
    m_refusal = reason;
    m_url = QUrl();
}

bool KxWebViewSchemeRequest::checkHost(const QString& host)
{
    if (host.size() == 1) {
        refuse(QStringLiteral("host names a drive"));
        return false;
    }
    return true;
}

bool KxWebViewSchemeRequest::checkRemainder(const QString& decoded)
{
    if (decoded.contains(QLatin1Char('\\'))) {
        refuse(QStringLiteral("backslash in the path"));
        return false;
    }
    if (hasControlCharacter(decoded)) {
        refuse(QStringLiteral("control character in the path"));
        return false;
    }
    // The query is part of this text: "/a?b/../c" gives "", "a?b", "..", "c" and is refused.
    const QStringList segments = decoded.split(QLatin1Char('/'));
    for (const QString& segment : segments) {
        if (isDotsOnly(segment)) {
            refuse(QStringLiteral("parent segment in the path"));
            return false;
        }
    }
    // "/C:/x": segments are "", "C:", "x"; "C:/x" (no leading slash): "C:", "x".
    const int first = segments.size() > 1 && segments.at(0).isEmpty() ? 1 : 0;
    if (first < segments.size() && isDriveName(segments.at(first))) {
        refuse(QStringLiteral("path names a drive"));
        return false;
    }
    return true;
}
