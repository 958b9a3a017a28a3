/*
 * Writes log lines to stderr, or to a file once setFile() has opened one. A text passes through
 * withoutSecrets() and then escaped() before write() puts time and level in front. One mutex
 * guards both the choice of the output and the writing, so lines from several threads do not mix.
 */
#include "cloudserver/kcloudlog.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace {

constexpr std::size_t kMaxTextBytes = 4096;

std::mutex& logMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Returns a reference to the pointer, so that setFile() can replace it; callers hold logMutex().
std::FILE*& logFile()
{
    static std::FILE* file = nullptr;
    return file;
}

std::string utcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts {};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

} // namespace

bool KCloudLog::setFile(const std::string& path)
{
    // Opened before the present file is closed, so a failure leaves the log as it was.
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (!file)
        return false;
    const std::lock_guard<std::mutex> lock(logMutex());
    if (logFile())
        std::fclose(logFile());
    logFile() = file;
    return true;
}

void KCloudLog::info(const std::string& text)
{
    write("info", text);
}

void KCloudLog::warning(const std::string& text)
{
    write("warning", text);
}

void KCloudLog::write(const char* level, const std::string& text)
{
    const std::string line = utcNow() + " " + level + " " + escaped(text) + "\n";
    const std::lock_guard<std::mutex> lock(logMutex());
    std::FILE* out = logFile() ? logFile() : stderr;
    std::fputs(line.c_str(), out);
    std::fflush(out);
}

// Tokens (64 hex) and share ids (32 hex) are secrets; whatever line one strays into, it is
// written as [hidden]. No other text the server logs holds such a run.
std::string KCloudLog::withoutSecrets(const std::string& text)
{
    static constexpr std::size_t kShortestSecret = 32;
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = i;
        while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end])))
            ++end;
        // A run of 31 hex digits is kept, one of 32 or more is replaced whole. The character that
        // ended a hidden run is copied in the next round, as an empty run.
        if (end - i >= kShortestSecret) {
            out += "[hidden]";
        } else {
            out.append(text, i, end - i);
            if (end < text.size())
                out.push_back(text[end]);
            ++end;
        }
        i = end;
    }
    return out;
}

std::string KCloudLog::escaped(const std::string& raw)
{
    // Hidden before the cut: cutting first could leave a piece of a token too short to be
    // recognised.
    const std::string text = withoutSecrets(raw);
    std::string out;
    for (std::size_t i = 0; i < text.size() && i < kMaxTextBytes; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A line feed becomes \x0a, so a text cannot start a line of its own. Bytes from 0x80 up
        // pass, which keeps UTF-8 readable.
        if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    if (text.size() > kMaxTextBytes)
        out += "\\[truncated]";
    return out;
}
