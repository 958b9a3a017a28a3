#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

// The server's records in one SQLite file: accounts, sign-in sessions, files, shares and the
// copies shares have handed out. One connection, guarded, shared by the request threads.
class KCloudStore
{
public:
    struct File
    {
        std::int64_t id = 0;
        std::string owner;
        std::string fname;
        std::int64_t fsize = 0;
        std::int64_t mtime = 0;
        // The sharer's display name for a copy taken from a share; empty for an own upload.
        std::string receivedFrom = {};
    };
    // A file handed to the transfer helper: what the file was called and held at that moment.
    struct TransferItem
    {
        std::int64_t id = 0;
        std::string owner;
        std::int64_t fileId = 0;
        std::string fname;
        std::int64_t fsize = 0;
        std::string src;
        std::int64_t time = 0;
    };
    struct Share
    {
        std::string cid;
        std::string owner;
        std::int64_t fileId = 0;
        bool withdrawn = false;
        // The one account that may take the file; empty for shares from before shares were
        // bound, which no one but their owner can use.
        std::string account = {};
        std::int64_t expires = 0;
        bool taken = false;
    };

    KCloudStore() = default;
    ~KCloudStore();
    KCloudStore(const KCloudStore&) = delete;
    KCloudStore& operator=(const KCloudStore&) = delete;

    bool open(const std::string& path, std::string* error);

    bool putAccount(
        const std::string& id, const std::string& name, const std::string& passwordHash);
    // The stored password hash and the name, when the account exists.
    std::optional<std::pair<std::string, std::string>> account(const std::string& id);

    bool addSession(const std::string& tokenHash, const std::string& account, std::int64_t expires);
    // The session's account while it has not expired; an expired one is removed.
    std::optional<std::string> sessionAccount(const std::string& tokenHash, std::int64_t now);
    void removeSession(const std::string& tokenHash);
    void removeExpiredSessions(std::int64_t now);

    std::optional<std::int64_t> addFile(const File& file);
    std::optional<File> file(std::int64_t id);
    std::vector<File> files(const std::string& owner);
    std::vector<std::int64_t> allFileIds();
    // Also withdraws the file's shares and forgets it as a share's copy.
    bool removeFile(std::int64_t id);

    bool addShare(const Share& share, std::int64_t created);
    std::optional<Share> share(const std::string& cid);
    bool withdrawShare(const std::string& cid);
    std::optional<std::int64_t> shareCopy(const std::string& cid, const std::string& account);
    // Records the copy and marks the share taken, in one step.
    bool setShareCopy(const std::string& cid, const std::string& account, std::int64_t fileId);

    // An account keeps its newest items only, so that a client posting in a loop cannot grow
    // the database or the list without end.
    static constexpr int MaxTransferItemsPerAccount = 500;
    // Adds the item and drops the owner's oldest beyond the bound.
    std::optional<std::int64_t> addTransferItem(const TransferItem& item);
    // The owner's items, oldest first.
    std::vector<TransferItem> transferItems(const std::string& owner);

private:
    bool createSchema();
    // Databases of earlier versions lack the columns added since.
    bool upgradeSchema();
    bool addColumn(const char* table, const char* column, const char* definition);
    bool hasColumn(const char* table, const std::string& column);

    std::mutex m_mutex;
    sqlite3* m_db = nullptr;
};
