#pragma once

#include "cloudserver/kcloudstore.h"

#include <json/json.h>

#include <cstdint>
#include <optional>
#include <string>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

// How the server's endpoints read their JSON requests and write their JSON answers (API.md).
class KCloudReply
{
public:
    static void json(httplib::Response& response, int status, const Json::Value& body);
    // {"error":word}
    static void error(httplib::Response& response, int status, const char* word);
    // 200 {"result":word}
    static void result(httplib::Response& response, const char* word);
    // The word of the error table for a status.
    static const char* errorWord(int status);
    // The body as a JSON object; else 413 or 400 is answered and nothing returned.
    static std::optional<Json::Value> body(
        const httplib::Request& request, httplib::Response& response);
    // A positive id, as a JSON number or its decimal text.
    static std::optional<std::int64_t> id(const Json::Value& value);
    static std::optional<std::int64_t> decimalId(const std::string& text);
    static Json::Value fileJson(const KCloudStore::File& file);
};
