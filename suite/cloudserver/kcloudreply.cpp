/*
 * Turns requests' JSON into checked values and writes JSON answers. The answers go through json(),
 * which sets the common headers; error() and result() only wrap one word for it. When body()
 * returns nothing it has already answered, so its caller must simply return.
 */
#include "cloudserver/kcloudreply.h"

#include <httplib.h>

#include <memory>

namespace {

constexpr std::size_t kMaxJsonBytes = 64 * 1024;

} // namespace

void KCloudReply::json(httplib::Response& response, int status, const Json::Value& body)
{
    Json::StreamWriterBuilder writer;
    // An empty indentation keeps the answer on one line, and emitUTF8 leaves letters beyond ASCII
    // unescaped.
    writer["indentation"] = "";
    writer["emitUTF8"] = true;
    response.status = status;
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Cache-Control", "no-store");
    response.set_content(Json::writeString(writer, body), "application/json; charset=utf-8");
}

void KCloudReply::error(httplib::Response& response, int status, const char* word)
{
    Json::Value body(Json::objectValue);
    body["error"] = word;
    json(response, status, body);
}

void KCloudReply::result(httplib::Response& response, const char* word)
{
    Json::Value body(Json::objectValue);
    body["result"] = word;
    json(response, 200, body);
}

const char* KCloudReply::errorWord(int status)
{
    switch (status) {
    case 400:
        return "badRequest";
    case 401:
        return "unauthorized";
    case 404:
        return "notFound";
    case 405:
        return "methodNotAllowed";
    case 413:
        return "tooLarge";
    case 429:
        return "tooManyAttempts";
    case 431:
        return "tooManyHeaders";
    default:
        // Statuses without a word of their own: 503 gives "serverError", 403 gives "error".
        return status >= 500 ? "serverError" : "error";
    }
}

std::optional<Json::Value> KCloudReply::body(
    const httplib::Request& request, httplib::Response& response)
{
    if (request.body.size() > kMaxJsonBytes) {
        error(response, 413, errorWord(413));
        return std::nullopt;
    }
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    const char* begin = request.body.data();
    // Valid JSON that is an array or a bare number gets 400 too, so callers can look up members
    // without checking the type.
    if (!reader->parse(begin, begin + request.body.size(), &value, nullptr) || !value.isObject()) {
        error(response, 400, errorWord(400));
        return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> KCloudReply::decimalId(const std::string& text)
{
    // Eighteen digits stay below the largest 64-bit value, which has nineteen, so stoll() cannot
    // overflow. Signs, blanks and fractions are refused.
    if (text.empty() || text.size() > 18
        || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoll(text);
}

// A number or its decimal text, as pages and scripts send either.
std::optional<std::int64_t> KCloudReply::id(const Json::Value& value)
{
    // The type is tested first, because asLargestInt() throws on text. A whole number written as
    // 5.0 counts as 5.
    if (value.isIntegral() && value.asLargestInt() > 0)
        return value.asLargestInt();
    if (value.isString())
        return decimalId(value.asString());
    return std::nullopt;
}

Json::Value KCloudReply::fileJson(const KCloudStore::File& file)
{
    Json::Value entry(Json::objectValue);
    entry["id"] = Json::Int64(file.id);
    entry["fname"] = file.fname;
    entry["fsize"] = Json::Int64(file.fsize);
    entry["mtime"] = Json::Int64(file.mtime);
    // The member is left out when there is no sender, so readers must allow for its absence.
    if (!file.receivedFrom.empty())
        entry["receivedFrom"] = file.receivedFrom;
    return entry;
}
