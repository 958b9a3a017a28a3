#pragma once

#include <string>

// The server's log: "<UTC time> <level> <text>" lines to a file or to stderr, one call one line,
// from any thread. Texts from requests reach it, so control characters are written as \xNN, and
// anything shaped like a token or a share id is left out.
class KCloudLog
{
public:
    // False when the file cannot be opened; the log stays on stderr then.
    static bool setFile(const std::string& path);
    static void info(const std::string& text);
    static void warning(const std::string& text);

private:
    static void write(const char* level, const std::string& text);
    static std::string escaped(const std::string& raw);
    static std::string withoutSecrets(const std::string& text);
};
