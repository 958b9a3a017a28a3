/*
 * Answers the share requests: an owner creates, withdraws or inspects a share, and the owner or
 * the bound account fetches its file. An existing share is looked up by its id, and the caller is
 * checked before anything about it is revealed or changed. A bound account's fetch goes through
 * takenCopy(), which returns the copy already taken or has makeCopy() build one in the blob folder
 * and the store.
 */
#include "cloudserver/ksharedesk.h"

#include "cloudserver/kcloudcrypto.h"
#include "cloudserver/kcloudreply.h"
#include "cloudserver/kcloudserveroptions.h"

#include <httplib.h>

namespace {

constexpr int kCidBytes = 16;

// Accepts exactly 32 lowercase hex digits, two for each of the 16 bytes. Callers treat anything
// else as an unknown share without asking the store.
bool isCid(const std::string& text)
{
    return text.size() == kCidBytes * 2
        && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

} // namespace

KShareDesk::KShareDesk(
    KCloudStore& store, KBlobFolder& blobs, Clock clock, std::int64_t lifetimeSeconds)
    : m_store(store)
    , m_blobs(blobs)
    , m_clock(std::move(clock))
    , m_lifetimeSeconds(lifetimeSeconds)
{ }

void KShareDesk::create(
    const std::string& owner, const httplib::Request& request, httplib::Response& response)
{
    const auto body = KCloudReply::body(request, response);
    if (!body)
        return;
    const auto id = KCloudReply::id((*body)["fileId"]);
    const Json::Value& account = (*body)["account"];
    if (!id || !account.isString() || !KCloudServerOptions::isValidAccountId(account.asString()))
        return KCloudReply::error(response, 400, KCloudReply::errorWord(400));
    // A file that does not exist and a file of another owner get the same 404, so the answer does
    // not tell which ids are in use.
    if (!ownedFile(*id, owner))
        return KCloudReply::error(response, 404, KCloudReply::errorWord(404));
    const std::int64_t now = m_clock();
    KCloudStore::Share share { KCloudCrypto::randomHex(kCidBytes), owner, *id, false };
    share.account = account.asString();
    // One reading of the clock serves both the expiry and the store call. At 1000 with a lifetime
    // of 600, expires is 1600, and the share counts as expired from 1600 on, that second included.
    share.expires = now + m_lifetimeSeconds;
    if (!m_store.addShare(share, now))
        return KCloudReply::error(response, 500, "storageFailed");
    Json::Value answer(Json::objectValue);
    answer["cid"] = share.cid;
    answer["expires"] = Json::Int64(share.expires);
    KCloudReply::json(response, 200, answer);
}

void KShareDesk::withdraw(
    const std::string& owner, const std::string& cid, httplib::Response& response)
{
    const auto share = isCid(cid) ? m_store.share(cid) : std::nullopt;
    if (!share || share->owner != owner)
        return KCloudReply::error(response, 404, KCloudReply::errorWord(404));
    if (!m_store.withdrawShare(share->cid))
        return KCloudReply::error(response, 500, "storageFailed");
    KCloudReply::result(response, "ok");
}

void KShareDesk::fetch(
    const std::string& asker, const std::string& cid, httplib::Response& response)
{
    const auto share = isCid(cid) ? m_store.share(cid) : std::nullopt;
    const bool isOwner = share && share->owner == asker;
    // Shares from before binding carry no account and match no one.
    const bool isBound = share && !share->account.empty() && share->account == asker;
    if (!isOwner && !isBound)
        return KCloudReply::result(response, "notFound");
    // Withdrawal is checked ahead of the owner's branch, so it ends fetching for both sides.
    // Expiry is checked in takenCopy() alone, so the owner still gets the original after the share
    // has run out.
    if (share->withdrawn)
        return KCloudReply::result(response, "withdrawn");
    if (isOwner)
        return answerFile(m_store.file(share->fileId), response);
    bool expired = false;
    const auto copy = takenCopy(*share, &expired);
    if (expired)
        return KCloudReply::result(response, "expired");
    answerFile(copy, response);
}

void KShareDesk::status(
    const std::string& owner, const std::string& cid, httplib::Response& response)
{
    const auto share = isCid(cid) ? m_store.share(cid) : std::nullopt;
    if (!share || share->owner != owner)
        return KCloudReply::error(response, 404, KCloudReply::errorWord(404));
    Json::Value answer(Json::objectValue);
    answer["result"] = "ok";
    answer["account"] = share->account;
    // A share for the owner's own account has nothing to copy: the file is that account's
    // already, and the owner's other computer opens it as it is.
    answer["taken"] = share->taken || share->account == share->owner;
    answer["expired"] = m_clock() >= share->expires;
    answer["withdrawn"] = share->withdrawn;
    KCloudReply::json(response, 200, answer);
}

void KShareDesk::answerFile(
    const std::optional<KCloudStore::File>& file, httplib::Response& response)
{
    if (!file)
        return KCloudReply::error(response, 500, "storageFailed");
    Json::Value answer(Json::objectValue);
    answer["result"] = "ok";
    answer["fileinfo"] = KCloudReply::fileJson(*file);
    KCloudReply::json(response, 200, answer);
}

std::optional<KCloudStore::File> KShareDesk::takenCopy(
    const KCloudStore::Share& share, bool* expired)
{
    // Held from the lookup to the end of makeCopy(); otherwise two fetches at once could both find
    // no copy and each make one. The earlier copy is looked for before the expiry check, so a copy
    // taken in time is still answered later.
    const std::lock_guard<std::mutex> lock(m_copyMutex);
    if (const auto earlier = m_store.shareCopy(share.cid, share.account)) {
        if (const auto copy = ownedFile(*earlier, share.account))
            return copy;
    }
    if (m_clock() >= share.expires) {
        *expired = true;
        return std::nullopt;
    }
    return makeCopy(share);
}

std::optional<KCloudStore::File> KShareDesk::makeCopy(const KCloudStore::Share& share)
{
    const auto original = m_store.file(share.fileId);
    // The blob is copied first because a temporary needs no file id; addFile() then gives the id
    // that commit() files it under. A failed addFile() discards the temporary, and a failure after
    // that removes both the row and the blob.
    const auto temporary = original ? m_blobs.copyToTemporary(original->id) : std::nullopt;
    if (!temporary)
        return std::nullopt;
    const KCloudStore::File copy { 0, share.account, original->fname, original->fsize, m_clock(),
        sharerName(share) };
    const auto id = m_store.addFile(copy);
    if (!id) {
        m_blobs.discard(*temporary);
        return std::nullopt;
    }
    if (!m_blobs.commit(*temporary, *id) || !m_store.setShareCopy(share.cid, share.account, *id)) {
        m_store.removeFile(*id);
        m_blobs.remove(*id);
        return std::nullopt;
    }
    // Read back from the store because the local copy still carries id 0, not the id that
    // addFile() returned.
    return m_store.file(*id);
}

std::string KShareDesk::sharerName(const KCloudStore::Share& share)
{
    const auto account = m_store.account(share.owner);
    // An owner without an account record is shown by the account id itself.
    return account ? account->second : share.owner;
}

std::optional<KCloudStore::File> KShareDesk::ownedFile(std::int64_t id, const std::string& owner)
{
    auto file = m_store.file(id);
    if (!file || file->owner != owner)
        return std::nullopt;
    return file;
}
