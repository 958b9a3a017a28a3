#include "cloudserver/kfiledesk.h"

#include "cloudserver/kcloudreply.h"
#include "cloudserver/kcloudserveroptions.h"

#include <httplib.h>

#include <fstream>
#include <memory>

namespace {

constexpr std::size_t kMaxSourceBytes = 64;
constexpr std::size_t kChunkBytes = 256 * 1024;

Json::Value transferItemJson(const KCloudStore::TransferItem& item)
{
    Json::Value entry(Json::objectValue);
    entry["id"] = Json::Int64(item.id);
    entry["fileId"] = Json::Int64(item.fileId);
    entry["fname"] = item.fname;
    entry["fsize"] = Json::Int64(item.fsize);
    entry["src"] = item.src;
    entry["time"] = Json::Int64(item.time);
    return entry;
}

// What sent a file to the transfer helper: a short plain text, empty or left out.
bool isSource(const Json::Value& value)
{
    if (value.isNull())
        return true;
    if (!value.isString())
        return false;
    const std::string text = value.asString();
    return text.empty() || KCloudServerOptions::isPlainText(text, kMaxSourceBytes);
}

std::string percentEncoded(const std::string& text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0f]);
        }
    }
    return out;
}

} // namespace

KFileDesk::KFileDesk(
    KCloudStore& store, KBlobFolder& blobs, Clock clock, std::int64_t maxUploadBytes)
    : m_store(store)
    , m_blobs(blobs)
    , m_clock(std::move(clock))
    , m_maxUploadBytes(maxUploadBytes)
{ }

void KFileDesk::upload(
    const std::string& owner, const httplib::Request& request, httplib::Response& response)
{
    std::string fname = request.get_param_value("name");
    const std::string* content = &request.body;
    httplib::MultipartFormData part;
    if (request.is_multipart_form_data()) {
        if (!request.has_file("file"))
            return KCloudReply::error(response, 400, "noFile");
        part = request.get_file_value("file");
        content = &part.content;
        if (!request.has_param("name"))
            fname = part.filename;
    } else if (!request.has_param("name")) {
        return KCloudReply::error(response, 400, "noName");
    }
    if (static_cast<std::int64_t>(content->size()) > m_maxUploadBytes)
        return KCloudReply::error(response, 413, KCloudReply::errorWord(413));
    if (!KCloudServerOptions::isPlainText(fname, MaxFileNameBytes))
        return KCloudReply::error(response, 400, "badName");
    const auto id = store(owner, fname, *content);
    if (!id)
        return KCloudReply::error(response, 500, "storageFailed");
    KCloudReply::json(response, 200, KCloudReply::fileJson(*m_store.file(*id)));
}

std::optional<std::int64_t> KFileDesk::store(
    const std::string& owner, const std::string& fname, const std::string& content)
{
    const auto temporary = m_blobs.writeTemporary(content);
    if (!temporary)
        return std::nullopt;
    const KCloudStore::File file { 0, owner, fname, static_cast<std::int64_t>(content.size()),
        m_clock() };
    const auto id = m_store.addFile(file);
    if (!id) {
        m_blobs.discard(*temporary);
        return std::nullopt;
    }
    if (!m_blobs.commit(*temporary, *id)) {
        m_store.removeFile(*id);
        return std::nullopt;
    }
    return id;
}

void KFileDesk::list(const std::string& owner, httplib::Response& response)
{
    Json::Value list(Json::arrayValue);
    for (const auto& file : m_store.files(owner))
        list.append(KCloudReply::fileJson(file));
    KCloudReply::json(response, 200, list);
}

std::optional<KCloudStore::File> KFileDesk::ownedFile(std::int64_t id, const std::string& owner)
{
    auto file = m_store.file(id);
    if (!file || file->owner != owner)
        return std::nullopt;
    return file;
}

void KFileDesk::download(
    const std::string& owner, const httplib::Request& request, httplib::Response& response)
{
    const auto file = requestedFile(owner, request, response);
    if (!file)
        return;
    auto stream = std::make_shared<std::ifstream>(m_blobs.path(file->id), std::ios::binary);
    if (!*stream)
        return KCloudReply::error(response, 404, KCloudReply::errorWord(404));
    response.set_header(
        "Content-Disposition", "attachment; filename*=UTF-8''" + percentEncoded(file->fname));
    response.set_header("X-Content-Type-Options", "nosniff");
    const auto size = static_cast<std::size_t>(file->fsize);
    if (size == 0)
        return response.set_content(std::string(), "application/octet-stream");
    response.set_content_provider(size, "application/octet-stream",
        [stream](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            std::string chunk(std::min(length, kChunkBytes), '\0');
            stream->seekg(static_cast<std::streamoff>(offset));
            stream->read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            const auto got = static_cast<std::size_t>(stream->gcount());
            return got > 0 && sink.write(chunk.data(), got);
        });
}

std::optional<KCloudStore::File> KFileDesk::requestedFile(
    const std::string& owner, const httplib::Request& request, httplib::Response& response)
{
    const auto id = KCloudReply::decimalId(request.matches[1]);
    const auto file = id ? ownedFile(*id, owner) : std::nullopt;
    if (!file)
        KCloudReply::error(response, 404, KCloudReply::errorWord(404));
    return file;
}

void KFileDesk::info(
    const std::string& owner, const httplib::Request& request, httplib::Response& response)
{
    const auto file = requestedFile(owner, request, response);
    if (!file)
        return;
    KCloudReply::json(response, 200, KCloudReply::fileJson(*file));
}

void KFileDesk::remove(
    const std::string& owner, const httplib::Request& request, httplib::Response& response)
{
    const auto file = requestedFile(owner, request, response);
    if (!file)
        return;
    if (!m_store.removeFile(file->id))
        return KCloudReply::error(response, 500, "storageFailed");
    m_blobs.remove(file->id);
    KCloudReply::result(response, "ok");
}

void KFileDesk::addTransferItem(
    const std::string& owner, const httplib::Request& request, httplib::Response& response)
{
    const auto body = KCloudReply::body(request, response);
    if (!body)
        return;
    const auto fileId = KCloudReply::id((*body)["fileId"]);
    if (!fileId || !isSource((*body)["src"]))
        return KCloudReply::error(response, 400, KCloudReply::errorWord(400));
    const auto file = ownedFile(*fileId, owner);
    if (!file)
        return KCloudReply::error(response, 404, KCloudReply::errorWord(404));
    KCloudStore::TransferItem item { 0, owner, file->id, file->fname, file->fsize,
        (*body)["src"].asString(), m_clock() };
    const auto id = m_store.addTransferItem(item);
    if (!id)
        return KCloudReply::error(response, 500, "storageFailed");
    item.id = *id;
    KCloudReply::json(response, 200, transferItemJson(item));
}

void KFileDesk::listTransferItems(const std::string& owner, httplib::Response& response)
{
    Json::Value list(Json::arrayValue);
    for (const auto& item : m_store.transferItems(owner))
        list.append(transferItemJson(item));
    KCloudReply::json(response, 200, list);
}
