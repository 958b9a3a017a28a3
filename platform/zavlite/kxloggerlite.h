#pragma once

#include "zavlite/zavlite_export.h"

#include <QString>

#include <functional>
#include <string>

// The host's logger. Every line carries a level, a category and a text; lines go to the
// file the host names with setLogFile, or to stderr while none is set.
//
// Texts often carry what other computers sent (device names, user ids, message contents), so
// one call always writes one line of bounded length: line breaks and other control characters
// are written as visible escapes, and a text longer than maxTextBytes (a category longer than
// maxCategoryBytes) is cut at a character boundary and ends with the marker
// "\[truncated, N more characters]". Escapes: "\n", "\r", "\t"; "\xNN" for the other C0
// controls and DEL; "\u{NNNN}" for C1 controls, the line and paragraph separators, the bidi
// controls (which can make a line read as something else), lone surrogates and values beyond
// Unicode. A backslash is doubled only where it would otherwise read as the start of an escape
// or of the marker (before a backslash, "n", "r", "t", "x", "u", "[" or an escape): the JSON and
// paths in texts stay as readable as they were, and every line still decodes one way.
class ZAVLITE_EXPORT KxLoggerLite
{
public:
    enum class Level { Info, Error, Warning };
    // Receives what the line holds: the category and the text escaped and capped as above.
    using Sink = std::function<void(Level, const std::wstring& category, const std::wstring& text)>;

    // UTF-8 bytes of one line's text and category, the marker included.
    static constexpr int maxTextBytes = 4096;
    static constexpr int maxCategoryBytes = 256;

    static void writeInfo(const std::wstring& category, const std::wstring& text);
    static void writeError(const std::wstring& category, const std::wstring& text);
    static void writeWarning(const std::wstring& category, const std::wstring& text);

    // Host set-up. An empty path sends lines to stderr; returns false when the file
    // cannot be opened, in which case stderr stays in use.
    static bool setLogFile(const QString& path);
    // The file lines go to; empty while they go to stderr.
    static QString logFile();
    // Every line is handed to the sink as well (tests capture lines this way).
    // Returns the sink that was set before.
    static Sink setSink(Sink sink);

    static QString levelName(Level level);
};
