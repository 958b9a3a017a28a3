/*
 * Builds each line before taking the lock, then writes and flushes it under one mutex, so that
 * lines from several threads do not mix. They go to the file last given to setFile, or to stderr
 * while there is none.
 */
#include "cloudserver/kcloudlog.h"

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
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (!file)
        return false;
    // The new file is already open here, so a failed open leaves the current destination in use.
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

std::string KCloudLog::escaped(const std::string& text)
{
    std::string out;
    // The bound counts bytes of the input, not of the result: 4096 newlines become 16384
    // characters.
    for (std::size_t i = 0; i < text.size() && i < kMaxTextBytes; ++i) {
        // With a signed char, UTF-8 bytes from 0x80 up would be negative and count as control
        // characters.
        const auto c = static_cast<unsigned char>(text[i]);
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
