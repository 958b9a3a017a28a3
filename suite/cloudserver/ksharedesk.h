#pragma once

#include "cloudserver/kblobfolder.h"
#include "cloudserver/kcloudstore.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

// The share endpoints (API.md, "Shares"): a share hands one file to one named account, once,
// within its lifetime. Its id is a capability, so no answer tells anyone but the owner and that
// account whether it exists. Every call comes with the signed-in caller already known.
class KShareDesk
{
public:
    using Clock = std::function<std::int64_t()>;

    KShareDesk(KCloudStore& store, KBlobFolder& blobs, Clock clock, std::int64_t lifetimeSeconds);
    KShareDesk(const KShareDesk&) = delete;
    KShareDesk& operator=(const KShareDesk&) = delete;

    void create(
        const std::string& owner, const httplib::Request& request, httplib::Response& response);
    void withdraw(const std::string& owner, const std::string& cid, httplib::Response& response);
    void fetch(const std::string& asker, const std::string& cid, httplib::Response& response);
    void status(const std::string& owner, const std::string& cid, httplib::Response& response);

private:
    void answerFile(const std::optional<KCloudStore::File>& file, httplib::Response& response);
    // The bound account's copy: the one it took, or (while the share lasts, if it deleted that
    // one) a new one; nothing once the share has expired without a copy to answer.
    std::optional<KCloudStore::File> takenCopy(const KCloudStore::Share& share, bool* expired);
    std::optional<KCloudStore::File> makeCopy(const KCloudStore::Share& share);
    // The sharer's display name, which a copy keeps as where it came from.
    std::string sharerName(const KCloudStore::Share& share);
    std::optional<KCloudStore::File> ownedFile(std::int64_t id, const std::string& owner);

    KCloudStore& m_store;
    KBlobFolder& m_blobs;
    const Clock m_clock;
    const std::int64_t m_lifetimeSeconds;
    // One asker asking twice at once still gets one copy.
    std::mutex m_copyMutex;
};
