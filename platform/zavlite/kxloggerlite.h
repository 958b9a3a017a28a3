#pragma once

#include "zavlite/zavlite_export.h"

#include <QString>

#include <functional>
#include <string>

// The host's logger. Every line carries a level, a category and a text; lines go to the
// file the host names with setLogFile, or to stderr while none is set.
class ZAVLITE_EXPORT KxLoggerLite
{
public:
    enum class Level { Info, Error, Warning };
    using Sink = std::function<void(Level, const std::wstring& category, const std::wstring& text)>;

    static void writeInfo(const std::wstring& category, const std::wstring& text);
    static void writeError(const std::wstring& category, const std::wstring& text);
    static void writeWarning(const std::wstring& category, const std::wstring& text);

    // Host set-up. An empty path sends lines to stderr; returns false when the file
    // cannot be opened, in which case stderr stays in use.
    static bool setLogFile(const QString& path);
    // Every line is handed to the sink as well (tests capture lines this way).
    // Returns the sink that was set before.
    static Sink setSink(Sink sink);

    static QString levelName(Level level);
};
