#include "zavlite/kxloggerlite.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <type_traits>

namespace {

struct LoggerState
{
    std::mutex mutex;
    std::unique_ptr<QFile> file;
    KxLoggerLite::Sink sink;
};

LoggerState& state()
{
    static LoggerState s;
    return s;
}

const QLatin1String markerStart("\\[truncated, ");
const QLatin1String markerEnd(" more characters]");
// Room kept for the marker (a count of up to 20 digits) and for doubling a backslash that the
// cut leaves right before it.
const int markerReserve = markerStart.size() + 20 + markerEnd.size() + 1;

// The code point at pos and how many wchar_t it takes. Where wchar_t is UTF-16 a surrogate
// pair is one code point; a lone surrogate comes alone and is escaped like a control.
char32_t codePointAt(const std::wstring& text, size_t pos, size_t& width)
{
    const auto unit = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(text[pos]));
    width = 1;
    if constexpr (sizeof(wchar_t) == 2) {
        if (QChar::isHighSurrogate(unit) && pos + 1 < text.size()) {
            const auto low = static_cast<char32_t>(static_cast<char16_t>(text[pos + 1]));
            if (QChar::isLowSurrogate(low)) {
                width = 2;
                return QChar::surrogateToUcs4(
                    static_cast<char16_t>(unit), static_cast<char16_t>(low));
            }
        }
    }
    return unit;
}

bool isEscapedWithBraces(char32_t c)
{
    return (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x061C || c == 0x200E
        || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)
        || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF;
}

QString hex(char32_t c, int width)
{
    return QStringLiteral("%1").arg(static_cast<uint>(c), width, 16, QLatin1Char('0')).toUpper();
}

// The escape of one code point; empty when it is written as it is.
QString escapeOf(char32_t c)
{
    switch (c) {
    case U'\n':
        return QStringLiteral("\\n");
    case U'\r':
        return QStringLiteral("\\r");
    case U'\t':
        return QStringLiteral("\\t");
    default:
        break;
    }
    if (c < 0x20 || c == 0x7F)
        return QLatin1String("\\x") + hex(c, 2);
    if (isEscapedWithBraces(c))
        return QLatin1String("\\u{") + hex(c, 4) + QLatin1Char('}');
    return {};
}

// Whether a single backslash right before c would read as the start of an escape.
bool opensEscape(char32_t c)
{
    switch (c) {
    case U'\\':
    case U'n':
    case U'r':
    case U't':
    case U'x':
    case U'u':
    case U'[':
        return true;
    default:
        return !escapeOf(c).isEmpty();
    }
}

int utf8Bytes(char32_t c)
{
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    return c < 0x10000 ? 3 : 4;
}

size_t codePointsFrom(const std::wstring& text, size_t pos)
{
    size_t count = 0;
    for (size_t width = 1; pos < text.size(); pos += width, ++count)
        codePointAt(text, pos, width);
    return count;
}

// What one code point of the original becomes: an escape, or the code point itself.
struct Piece
{
    QString escape;
    char32_t literal = 0;
    int bytes = 0;
    size_t width = 1;
    bool singleBackslash = false;

    void appendTo(QString& out) const
    {
        if (!escape.isEmpty()) {
            out += escape;
        } else if (QChar::requiresSurrogates(literal)) {
            out += QChar(QChar::highSurrogate(literal));
            out += QChar(QChar::lowSurrogate(literal));
        } else {
            out += QChar(static_cast<char16_t>(literal));
        }
    }
};

Piece pieceAt(const std::wstring& text, size_t pos)
{
    Piece piece;
    const char32_t c = codePointAt(text, pos, piece.width);
    if (c == U'\\') {
        size_t nextWidth = 0;
        const size_t next = pos + piece.width;
        const bool doubled = next < text.size() && opensEscape(codePointAt(text, next, nextWidth));
        if (doubled)
            piece.escape = QStringLiteral("\\\\");
        piece.literal = c;
        piece.bytes = doubled ? 2 : 1;
        piece.singleBackslash = !doubled;
        return piece;
    }
    piece.escape = escapeOf(c);
    piece.literal = c;
    piece.bytes = piece.escape.isEmpty() ? utf8Bytes(c) : piece.escape.size();
    return piece;
}

// The text as one line of at most maxBytes UTF-8 bytes. Escaping stops once the limit is
// passed, so a huge text costs no more than counting its characters.
QString escaped(const std::wstring& text, int maxBytes)
{
    QString out;
    out.reserve(static_cast<int>(std::min<size_t>(text.size(), static_cast<size_t>(maxBytes))));
    int bytes = 0;
    size_t pos = 0;
    // The last place where a cut would still leave room for the marker.
    int keptLength = 0;
    size_t keptPos = 0;
    bool keptSingleBackslash = false;
    while (pos < text.size()) {
        const Piece piece = pieceAt(text, pos);
        if (bytes + piece.bytes > maxBytes)
            break;
        piece.appendTo(out);
        bytes += piece.bytes;
        pos += piece.width;
        if (bytes <= maxBytes - markerReserve) {
            keptLength = out.size();
            keptPos = pos;
            keptSingleBackslash = piece.singleBackslash;
        }
    }
    if (pos >= text.size())
        return out;
    out.truncate(keptLength);
    // The marker starts with a backslash, before which a single one would read as an escape.
    if (keptSingleBackslash)
        out += QLatin1Char('\\');
    return out + markerStart + QString::number(codePointsFrom(text, keptPos)) + markerEnd;
}

void write(KxLoggerLite::Level level, const std::wstring& category, const std::wstring& text)
{
    const QString safeCategory = escaped(category, KxLoggerLite::maxCategoryBytes);
    const QString safeText = escaped(text, KxLoggerLite::maxTextBytes);
    const QString line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + QLatin1Char(' ')
        + KxLoggerLite::levelName(level) + QLatin1String(" [") + safeCategory + QLatin1String("] ")
        + safeText + QLatin1Char('\n');
    const QByteArray bytes = line.toUtf8();

    KxLoggerLite::Sink sink;
    {
        LoggerState& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.file) {
            s.file->write(bytes);
            s.file->flush();
        } else {
            std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
        }
        sink = s.sink;
    }
    // Outside the lock, so that a sink may itself write lines.
    if (sink)
        sink(level, safeCategory.toStdWString(), safeText.toStdWString());
}

} // namespace

void KxLoggerLite::writeInfo(const std::wstring& category, const std::wstring& text)
{
    write(Level::Info, category, text);
}

void KxLoggerLite::writeError(const std::wstring& category, const std::wstring& text)
{
    write(Level::Error, category, text);
}

void KxLoggerLite::writeWarning(const std::wstring& category, const std::wstring& text)
{
    write(Level::Warning, category, text);
}

bool KxLoggerLite::setLogFile(const QString& path)
{
    LoggerState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.file.reset();
    if (path.isEmpty())
        return true;
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return false;
    s.file = std::move(file);
    return true;
}

QString KxLoggerLite::logFile()
{
    LoggerState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.file ? s.file->fileName() : QString();
}

KxLoggerLite::Sink KxLoggerLite::setSink(Sink sink)
{
    LoggerState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::swap(s.sink, sink);
    return sink;
}

QString KxLoggerLite::levelName(Level level)
{
    switch (level) {
    case Level::Info:
        return QStringLiteral("info");
    case Level::Error:
        return QStringLiteral("error");
    case Level::Warning:
        return QStringLiteral("warning");
    }
    return {};
}
