/*
 * Prepares outside text for labels, tooltips and the terminal. For the window, name() drops the
 * explicit bidi controls, and isolated() and toolTip() build on its result; oneLine() works
 * separately and replaces characters instead of dropping them.
 */
#include "demohost/kdisplaytext.h"

#include <QVector>

namespace {

constexpr QChar firstStrongIsolate(0x2068);
constexpr QChar popDirectionalIsolate(0x2069);

bool isExplicitBidi(uint codePoint)
{
    return (codePoint >= 0x202A && codePoint <= 0x202E)
        || (codePoint >= 0x2066 && codePoint <= 0x2069);
}

bool breaksTheLine(uint codePoint)
{
    const QChar::Category category = QChar::category(codePoint);
    return category == QChar::Other_Control || category == QChar::Other_Format
        || category == QChar::Separator_Line || category == QChar::Separator_Paragraph;
}

} // namespace

QString KDisplayText::name(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        // Every such character is in the BMP: surrogates are never one of them.
        if (!isExplicitBidi(c.unicode()))
            kept.append(c);
    }
    return kept;
}

QString KDisplayText::isolated(const QString& text)
{
    // name() runs first, so the text cannot hold a closing control of its own that would end the
    // isolate early.
    return firstStrongIsolate + name(text) + popDirectionalIsolate;
}

QString KDisplayText::toolTip(const QString& text)
{
    // The paragraph tag makes Qt treat the tooltip as rich text, and the escaping then shows "<b>"
    // as written.
    return QStringLiteral("<p style='white-space:pre-wrap'>") + name(text).toHtmlEscaped()
        + QStringLiteral("</p>");
}

QString KDisplayText::oneLine(const QString& text)
{
    // By code point: format characters outside the BMP (the tag characters) count as well.
    const QVector<uint> codePoints = text.toUcs4();
    QString line;
    line.reserve(text.size());
    for (const uint codePoint : codePoints) {
        if (breaksTheLine(codePoint)) {
            // One mark per code point: "a\nb" becomes "a?b".
            line.append(QLatin1Char('?'));
        } else {
            const char32_t one = codePoint;
            line.append(QString::fromUcs4(&one, 1));
        }
    }
    return line;
}
