#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// File contents on disk, one file per stored file, named by its numeric id; names from requests
// never reach a path. Contents are written to a temporary file first and renamed into place
// once synced, so a file id never names half a content.
class KBlobFolder
{
public:
    explicit KBlobFolder(std::string dir);

    // Creates the folder (0700).
    bool prepare(std::string* error);
    // A synced temporary file holding data, to be committed under an id or discarded.
    std::optional<std::string> writeTemporary(const std::string& data);
    std::optional<std::string> copyToTemporary(std::int64_t id);
    bool commit(const std::string& temporary, std::int64_t id);
    void discard(const std::string& temporary);
    void remove(std::int64_t id);
    bool exists(std::int64_t id) const;
    std::string path(std::int64_t id) const;
    // Removes temporary files and contents whose id is not in keep (a stop between storing
    // the content and its record leaves them).
    void removeStrays(const std::vector<std::int64_t>& keep);

private:
    std::optional<std::string> writeTemporaryFrom(const char* data, std::size_t size, int sourceFd);

    std::string m_dir;
};
