/*
 * Keeps file contents in one folder under their numeric ids, so that a new content appears whole
 * or not at all. Writing takes two steps: writeTemporary or copyToTemporary fills and syncs a file
 * under a random name, then the caller hands that path to commit, which renames it to the id, or
 * to discard. Both share writeTemporaryFrom, which picks its source by the descriptor it gets.
 * removeStrays must run while no write is under way, since it deletes temporary files without
 * knowing who uses them.
 */
#include "cloudserver/kblobfolder.h"

#include "cloudserver/kcloudcrypto.h"
#include "cloudserver/kcloudlog.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

namespace {

constexpr const char* kTemporaryPrefix = ".upload-";

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        // write may take fewer bytes than asked: if 60 of 100 are taken, data moves on by 60 and
        // the loop goes round for the other 40.
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool copyAll(int from, int to)
{
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (!writeAll(to, buffer, static_cast<std::size_t>(got)))
            return false;
    }
}

// Allows at most 18 digits, so std::stoll in removeStrays cannot overflow: 999999999999999999 is
// still below 2^63.
bool isDecimal(const std::string& name)
{
    return !name.empty() && name.size() < 19
        && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

KBlobFolder::KBlobFolder(std::string dir)
    : m_dir(std::move(dir))
{ }

bool KBlobFolder::prepare(std::string* error)
{
    if (::mkdir(m_dir.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = "cannot create " + m_dir + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

std::optional<std::string> KBlobFolder::writeTemporary(const std::string& data)
{
    return writeTemporaryFrom(data.data(), data.size(), -1);
}

std::optional<std::string> KBlobFolder::copyToTemporary(std::int64_t id)
{
    const int source = ::open(path(id).c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return std::nullopt;
    auto temporary = writeTemporaryFrom(nullptr, 0, source);
    ::close(source);
    return temporary;
}

std::optional<std::string> KBlobFolder::writeTemporaryFrom(
    const char* data, std::size_t size, int sourceFd)
{
    const std::string temporary = m_dir + "/" + kTemporaryPrefix + KCloudCrypto::randomHex(16);
    // The temporary lies in the same folder as the contents, so the later rename stays within one
    // file system. O_EXCL makes a name already taken fail instead of overwriting another write's
    // file.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        KCloudLog::warning("files: cannot create " + temporary + ": " + std::strerror(errno));
        return std::nullopt;
    }
    const bool written = sourceFd >= 0 ? copyAll(sourceFd, fd) : writeAll(fd, data, size);
    const bool synced = written && ::fsync(fd) == 0;
    ::close(fd);
    if (!synced) {
        KCloudLog::warning("files: cannot write " + temporary + ": " + std::strerror(errno));
        ::unlink(temporary.c_str());
        return std::nullopt;
    }
    return temporary;
}

bool KBlobFolder::commit(const std::string& temporary, std::int64_t id)
{
    // On failure the temporary is deleted here, so after commit the caller has nothing left to
    // discard, whatever the result.
    if (::rename(temporary.c_str(), path(id).c_str()) != 0) {
        KCloudLog::warning(
            "files: cannot store content " + std::to_string(id) + ": " + std::strerror(errno));
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

void KBlobFolder::discard(const std::string& temporary)
{
    ::unlink(temporary.c_str());
}

void KBlobFolder::remove(std::int64_t id)
{
    ::unlink(path(id).c_str());
}

bool KBlobFolder::exists(std::int64_t id) const
{
    struct stat info
    { };
    return ::stat(path(id).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string KBlobFolder::path(std::int64_t id) const
{
    return m_dir + "/" + std::to_string(id);
}

void KBlobFolder::removeStrays(const std::vector<std::int64_t>& keep)
{
    const std::set<std::int64_t> kept(keep.begin(), keep.end());
    DIR* dir = ::opendir(m_dir.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const bool temporary = name.rfind(kTemporaryPrefix, 0) == 0;
        // isDecimal must be tested first, because std::stoll throws on a name without digits.
        // Names that are neither decimal nor prefixed, "." and ".." among them, are left alone.
        const bool orphan = isDecimal(name) && kept.count(std::stoll(name)) == 0;
        if (temporary || orphan) {
            KCloudLog::info("files: removing the stray " + name);
            ::unlink((m_dir + "/" + name).c_str());
        }
    }
    ::closedir(dir);
}
