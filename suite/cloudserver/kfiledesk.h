#pragma once

#include "cloudserver/kblobfolder.h"
#include "cloudserver/kcloudstore.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

// The endpoints of an account's own files and of its transfer helper (API.md). Every call comes
// with the signed-in caller already known.
class KFileDesk
{
public:
    using Clock = std::function<std::int64_t()>;

    KFileDesk(KCloudStore& store, KBlobFolder& blobs, Clock clock, std::int64_t maxUploadBytes);
    KFileDesk(const KFileDesk&) = delete;
    KFileDesk& operator=(const KFileDesk&) = delete;

    void upload(
        const std::string& owner, const httplib::Request& request, httplib::Response& response);
    void list(const std::string& owner, httplib::Response& response);
    void download(
        const std::string& owner, const httplib::Request& request, httplib::Response& response);
    void info(
        const std::string& owner, const httplib::Request& request, httplib::Response& response);
    void remove(
        const std::string& owner, const httplib::Request& request, httplib::Response& response);
    void addTransferItem(
        const std::string& owner, const httplib::Request& request, httplib::Response& response);
    void listTransferItems(const std::string& owner, httplib::Response& response);

    // The new file's id, its content on disk and its record stored; nothing when either failed.
    std::optional<std::int64_t> store(
        const std::string& owner, const std::string& fname, const std::string& content);
    static constexpr std::size_t MaxFileNameBytes = 1024;

private:
    std::optional<KCloudStore::File> ownedFile(std::int64_t id, const std::string& owner);
    // The caller's file the path names; without one, 404 is answered already.
    std::optional<KCloudStore::File> requestedFile(
        const std::string& owner, const httplib::Request& request, httplib::Response& response);

    KCloudStore& m_store;
    KBlobFolder& m_blobs;
    const Clock m_clock;
    const std::int64_t m_maxUploadBytes;
};
