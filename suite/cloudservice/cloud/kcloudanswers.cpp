/*
 * Builds the result the host gets for a cloud call, both when the cloud answered and when the call
 * failed before that. The code tells whether an HTTP answer was obtained or the argument was
 * refused, and "apiResult" carries one word to branch on. An HTTP error still has the code
 * Succeeded, so a reader has to look at the word too.
 */
#include "cloudservice/cloud/kcloudanswers.h"

#include <QString>

#include <json/json.h>

#include <memory>

using zor::lumo::LumoIpcResult;
using zor::lumo::LumoIpcResultCode;

namespace {

constexpr const char* apiResultKey = "apiResult";
constexpr const char* responseKey = "response";

// The word goes on to pages and logs: letters, digits and "_" only, so it can say nothing else.
bool isWord(const std::string& text)
{
    // An empty word would hide the status, so it does not count as one; 64 bytes still pass, 65 do
    // not.
    if (text.empty() || text.size() > size_t(KCloudAnswers::maxErrorWordBytes))
        return false;
    for (const char c : text) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(c >= '0' && c <= '9') && c != '_')
            return false;
    }
    return true;
}

} // namespace

LumoIpcResult KCloudAnswers::notSignedIn()
{
    LumoIpcResult result;
    result.code = LumoIpcResultCode::FailedOnNotLogined;
    return result;
}

LumoIpcResult KCloudAnswers::noCloud()
{
    return failed("noCloud");
}

LumoIpcResult KCloudAnswers::networkError()
{
    return failed("networkError");
}

LumoIpcResult KCloudAnswers::busy()
{
    return failed("busy");
}

LumoIpcResult KCloudAnswers::badRequest()
{
    LumoIpcResult result;
    result.code = LumoIpcResultCode::Succeeded;
    // Shaped like an HTTP error answer, with a body, so the host reads it the same way.
    result.resultMap[apiResultKey] = "badRequest";
    result.resultMap[responseKey] = "{\"error\":\"badRequest\"}";
    return result;
}

LumoIpcResult KCloudAnswers::fromHttp(int status, const QByteArray& body)
{
    LumoIpcResult result;
    result.code = LumoIpcResultCode::Succeeded;
    // A 204 gives "ok" whatever the body says, a 404 with {"error":"notFound"} gives "notFound",
    // and a 502 with an HTML page gives "http502".
    std::string word = errorWord(body);
    if (status >= 200 && status < 300)
        word = "ok";
    else if (word.empty())
        word = "http" + std::to_string(status);
    result.resultMap[apiResultKey] = word;
    // Whatever the cloud sent, the host gets UTF-8.
    result.resultMap[responseKey] = QString::fromUtf8(body).toStdString();
    return result;
}

LumoIpcResult KCloudAnswers::failed(const char* word)
{
    LumoIpcResult result;
    result.code = LumoIpcResultCode::FailedOnLumoInternalError;
    result.resultMap[apiResultKey] = word;
    return result;
}

std::string KCloudAnswers::errorWord(const QByteArray& body)
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    // The object test must come before the lookup, because JsonCpp raises an error when a key is
    // looked up in an array or a string. A missing key reads as null and fails the isString()
    // test.
    if (!reader->parse(body.constData(), body.constData() + body.size(), &value, nullptr)
        || !value.isObject() || !value["error"].isString())
        return {};
    const std::string word = value["error"].asString();
    return isWord(word) ? word : std::string();
}
