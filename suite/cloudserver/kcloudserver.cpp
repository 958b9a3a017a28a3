/*
 * Answers an HTTP API for sign-in, files, shares and transfer items, with records in m_store and
 * contents in m_blobs. start() prepares the data, accounts and samples before the listener thread
 * runs, and stop() ends and joins that thread. Apart from health and sign-in, handlers first turn
 * the presented token into an account through caller(), and helpers that refuse a request write
 * the answer themselves, so the handler just returns. New content is written as a temporary file,
 * then recorded to get its id, then renamed to it; storeFile and copyForAsker both undo these
 * steps on failure.
 */
#include "cloudserver/kcloudserver.h"

#include "cloudserver/kcloudcrypto.h"
#include "cloudserver/kcloudlog.h"

#include <httplib.h>
#include <json/json.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace {

constexpr std::size_t kMaxHeaders = 64;
constexpr std::size_t kMaxJsonBytes = 64 * 1024;
// Room for the multipart framing around an upload of the largest size.
constexpr std::int64_t kMultipartSlack = 1024 * 1024;
constexpr std::size_t kMaxFileNameBytes = 1024;
constexpr std::size_t kMaxSourceBytes = 64;
// Written as hex this makes the 64 characters that isHexToken expects.
constexpr int kTokenBytes = 32;
constexpr int kCidBytes = 16;
// Upper bound of the buffer that one call of the download callback fills, so a large file is never
// held in memory whole.
constexpr std::size_t kChunkBytes = 256 * 1024;
constexpr const char* kCookie = "cloud_session";
void answerJson(httplib::Response& response, int status, const Json::Value& body)
{
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    writer["emitUTF8"] = true;
    response.status = status;
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Cache-Control", "no-store");
    response.set_content(Json::writeString(writer, body), "application/json; charset=utf-8");
}

void answerError(httplib::Response& response, int status, const char* word)
{
    Json::Value body(Json::objectValue);
    body["error"] = word;
    answerJson(response, status, body);
}

void answerResult(httplib::Response& response, const char* word)
{
    Json::Value body(Json::objectValue);
    body["result"] = word;
    answerJson(response, 200, body);
}

// Statuses without a word of their own fall into two groups: 503 gives "serverError", 418 gives
// "error".
const char* errorWord(int status)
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
    case 431:
        return "tooManyHeaders";
    default:
        return status >= 500 ? "serverError" : "error";
    }
}

// Answers 413 or 400 itself when the body is not a JSON object within the bound.
std::optional<Json::Value> jsonBody(const httplib::Request& request, httplib::Response& response)
{
    // Tested before parsing, so an oversized body costs no parsing work. Exactly 65536 bytes still
    // pass.
    if (request.body.size() > kMaxJsonBytes) {
        answerError(response, 413, errorWord(413));
        return std::nullopt;
    }
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    const char* begin = request.body.data();
    if (!reader->parse(begin, begin + request.body.size(), &value, nullptr) || !value.isObject()) {
        answerError(response, 400, errorWord(400));
        return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> decimalId(const std::string& text)
{
    // Eighteen digits fit a 64-bit integer, so std::stoll cannot throw here. A sign, a space or an
    // empty text gives nothing.
    if (text.empty() || text.size() > 18
        || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoll(text);
}

// A number or its decimal text, as pages and scripts send either.
std::optional<std::int64_t> jsonId(const Json::Value& value)
{
    // A number must be above zero, so -3 gives nothing, while the text "12" goes through decimalId
    // and gives 12. A missing key arrives as null and gives nothing either.
    if (value.isIntegral() && value.asLargestInt() > 0)
        return value.asLargestInt();
    if (value.isString())
        return decimalId(value.asString());
    return std::nullopt;
}

Json::Value fileJson(const KCloudStore::File& file)
{
    Json::Value entry(Json::objectValue);
    entry["id"] = Json::Int64(file.id);
    entry["fname"] = file.fname;
    entry["fsize"] = Json::Int64(file.fsize);
    entry["mtime"] = Json::Int64(file.mtime);
    // The key is left out, not sent empty, for files that were not received from another account.
    if (!file.receivedFrom.empty())
        entry["receivedFrom"] = file.receivedFrom;
    return entry;
}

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

// A regular file of at most maxBytes, or nothing.
bool isReadableUpTo(const std::string& path, std::int64_t maxBytes)
{
    std::error_code code;
    if (!std::filesystem::is_regular_file(path, code))
        return false;
    const auto size = std::filesystem::file_size(path, code);
    // When file_size fails it returns the largest unsigned value, which the cast turns into -1,
    // below the bound. The error code therefore has to be tested as well.
    return !code && static_cast<std::int64_t>(size) <= maxBytes;
}

std::optional<std::string> readWholeFile(const std::string& path)
{
    std::error_code code;
    const auto size = std::filesystem::file_size(path, code);
    std::ifstream in(path, std::ios::binary);
    if (code || !in)
        return std::nullopt;
    std::string content(size, '\0');
    // A read that ends early sets the fail state, so a file that shrank after its size was taken
    // gives nothing instead of a content padded with zero bytes.
    if (size > 0 && !in.read(content.data(), static_cast<std::streamsize>(size)))
        return std::nullopt;
    return content;
}

// Works byte by byte, so a UTF-8 character becomes several escapes: "é 1.txt" gives
// "%C3%A9%201.txt". The unsigned loop variable keeps the shifts and isalnum within range for bytes
// from 0x80 up.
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

// Matches the form randomHex gives a token, lower case only. Anything else is refused by caller()
// without a digest or a store lookup.
bool isHexToken(const std::string& token)
{
    return token.size() == kTokenBytes * 2
        && token.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// In "a=1; cloud_session=ab" the second part loses its leading space, matches the name and gives
// "ab". The "=" belongs to the match, so a cookie named cloud_session2 is not taken for it. The
// first match wins, and no match gives an empty text.
std::string cookieValue(const std::string& header, const std::string& name)
{
    std::size_t start = 0;
    while (start < header.size()) {
        auto end = header.find(';', start);
        if (end == std::string::npos)
            end = header.size();
        std::string part = header.substr(start, end - start);
        const auto first = part.find_first_not_of(' ');
        part = first == std::string::npos ? std::string() : part.substr(first);
        if (part.rfind(name + "=", 0) == 0)
            return part.substr(name.size() + 1);
        start = end + 1;
    }
    return {};
}

// Share ids are capabilities; they stay out of the log.
std::string loggedPath(const std::string& path)
{
    static const std::string shares = "/api/shares/";
    // Only paths below the prefix are changed; a POST to /api/shares itself is logged as it is,
    // having no id in it.
    return path.rfind(shares, 0) == 0 ? shares + "<cid>" : path;
}

} // namespace

// m_blobs takes the folder from m_options because the parameter has been moved from by then.
// Members are initialised in the order of their declaration, so m_options has to stay declared
// before m_blobs.
KCloudServer::KCloudServer(KCloudServerOptions options, Clock clock)
    : m_options(std::move(options))
    , m_clock(std::move(clock))
    , m_blobs(m_options.dataDir + "/files")
{ }

// Destroying a std::thread that is still joinable ends the process, so the listener must be joined
// first.
KCloudServer::~KCloudServer()
{
    stop();
}

// Whole seconds, the unit that sign-in adds tokenSeconds to.
std::int64_t KCloudServer::systemClock()
{
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

bool KCloudServer::start(std::string* error)
{
    // The order matters: accounts need the open store, and a sample is refused unless its account
    // is already there. All of it is done before a port is bound, so no request meets
    // half-prepared data.
    if (!openData(error) || !createAccounts(error) || !addSamples(error))
        return false;
    m_http = std::make_unique<httplib::Server>();
    guardLimits();
    addRoutes();
    const std::string& address = m_options.listenAddress;
    // Port 0 lets the system choose a free port, and m_port then holds the real one for readyLine.
    // Both branches give -1 on failure.
    m_port = m_options.port == 0
        ? m_http->bind_to_any_port(address)
        : (m_http->bind_to_port(address, m_options.port) ? m_options.port : -1);
    if (m_port <= 0) {
        *error = "cannot listen on " + address + " port " + std::to_string(m_options.port);
        m_http.reset();
        return false;
    }
    m_listener = std::thread([this] { m_http->listen_after_bind(); });
    // stop() only reaches a server whose accept loop runs; until then connections wait in the
    // socket's backlog.
    for (int i = 0; i < 10000 && !m_http->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    KCloudLog::info("listening on " + address + " port " + std::to_string(m_port));
    return true;
}

// The steps depend on their order: stopping the server lets listen_after_bind return, the join
// waits for that, and only then may the object the thread was using be freed. A second call finds
// m_http empty and does nothing.
void KCloudServer::stop()
{
    if (!m_http)
        return;
    m_http->stop();
    if (m_listener.joinable())
        m_listener.join();
    m_http.reset();
    KCloudLog::info("stopped");
}

std::string KCloudServer::readyLine() const
{
    const std::string& address = m_options.listenAddress;
    const bool bracketed = address.find(':') != std::string::npos;
    return "ready url=http://" + (bracketed ? "[" + address + "]" : address) + ":"
        + std::to_string(m_port);
}

bool KCloudServer::openData(std::string* error)
{
    std::error_code code;
    std::filesystem::create_directories(m_options.dataDir, code);
    if (code || ::chmod(m_options.dataDir.c_str(), 0700) != 0) {
        *error = "cannot create the data folder " + m_options.dataDir;
        return false;
    }
    if (!m_store.open(m_options.dataDir + "/cloud.db", error) || !m_blobs.prepare(error))
        return false;
    // Brings records and contents into step after a stop in mid-write. Records without a content
    // go first, then contents without a record. This runs before the listener starts, so the
    // temporary file of a running upload cannot be taken for a stray.
    for (std::int64_t id : m_store.allFileIds()) {
        if (!m_blobs.exists(id)) {
            KCloudLog::warning("files: content of " + std::to_string(id) + " missing, removed");
            m_store.removeFile(id);
        }
    }
    // The ids are read again because the loop may have just removed some.
    m_blobs.removeStrays(m_store.allFileIds());
    return true;
}

bool KCloudServer::createAccounts(std::string* error)
{
    for (const auto& account : m_options.accounts) {
        // Computed anew at every start, so the hash has a fresh salt and the iteration count now
        // set in the options.
        const std::string hash
            = KCloudCrypto::hashPassword(account.password, m_options.passwordIterations);
        if (!m_store.putAccount(account.id, account.name, hash)) {
            *error = "cannot store the account " + account.id;
            return false;
        }
        KCloudLog::info("account " + account.id + " ready");
    }
    return true;
}

bool KCloudServer::addSamples(std::string* error)
{
    for (const auto& sample : m_options.samples) {
        if (!addSample(sample, error))
            return false;
    }
    return true;
}

bool KCloudServer::addSample(const KCloudServerOptions::Sample& sample, std::string* error)
{
    if (!m_store.account(sample.account)) {
        *error = "the sample " + sample.path + " names no account: " + sample.account;
        return false;
    }
    // Only the last part of the path becomes the stored name: "/srv/demo/report.pdf" is stored as
    // "report.pdf".
    const std::string fname = std::filesystem::path(sample.path).filename().string();
    if (!KCloudServerOptions::isPlainText(fname, kMaxFileNameBytes)) {
        *error = "the sample " + sample.path + " has no usable file name";
        return false;
    }
    // Checked also when it is not uploaded: a sample gone missing is a mistake to hear of.
    if (!isReadableUpTo(sample.path, m_options.maxUploadBytes)) {
        *error = "cannot read the sample " + sample.path + " (a file up to --max-upload-bytes)";
        return false;
    }
    // A file of that name in the account counts as the sample already stored, so restarting does
    // not add it again. The contents are not compared, so a changed sample is not uploaded while
    // the old name exists.
    for (const auto& file : m_store.files(sample.account)) {
        if (file.fname == fname)
            return true;
    }
    const auto content = readWholeFile(sample.path);
    if (!content) {
        *error = "cannot read the sample " + sample.path;
        return false;
    }
    if (!storeFile(sample.account, fname, *content)) {
        *error = "cannot store the sample " + sample.path;
        return false;
    }
    KCloudLog::info("sample " + fname + " stored for " + sample.account);
    return true;
}

void KCloudServer::guardLimits()
{
    // This bound covers the whole body, framing included; uploadFile checks the content itself
    // against the exact limit. With a limit of 10000000 bytes, bodies up to 11048576 are read.
    m_http->set_payload_max_length(
        static_cast<std::size_t>(m_options.maxUploadBytes + kMultipartSlack));
    m_http->set_read_timeout(30, 0);
    m_http->set_write_timeout(30, 0);
    // Runs before a route is chosen. 64 headers pass and 65 are refused, and a header sent twice
    // counts twice.
    m_http->set_pre_routing_handler(
        [](const httplib::Request& request, httplib::Response& response) {
            if (request.headers.size() <= kMaxHeaders)
                return httplib::Server::HandlerResponse::Unhandled;
            answerError(response, 431, errorWord(431));
            return httplib::Server::HandlerResponse::Handled;
        });
    // Also the library's own refusals (no route, a body over the bound) answer JSON.
    m_http->set_error_handler([](const httplib::Request&, httplib::Response& response) {
        // Handlers that refuse a request have already written a body, such as "badName"; replacing
        // it would lose the precise word.
        if (response.body.empty())
            answerError(response, response.status, errorWord(response.status));
    });
    m_http->set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr exception) {
            // The exception arrives only as a pointer, so it is thrown again to read its text.
            // That text goes to the log, while the client just gets "serverError".
            try {
                std::rethrow_exception(exception);
            } catch (const std::exception& e) {
                KCloudLog::warning(std::string("request failed: ") + e.what());
            } catch (...) {
                KCloudLog::warning("request failed");
            }
            answerError(response, 500, errorWord(500));
        });
    m_http->set_logger([](const httplib::Request& request, const httplib::Response& response) {
        KCloudLog::info(request.method + " " + loggedPath(request.path) + " "
            + std::to_string(response.status));
    });
}

void KCloudServer::addRoutes()
{
    using Request = httplib::Request;
    using Response = httplib::Response;
    auto& http = *m_http;
    http.Get("/api/health", [this](const Request&, Response& res) { health(res); });
    http.Post("/api/signin", [this](const Request& req, Response& res) { signIn(req, res); });
    http.Post("/api/signout", [this](const Request& req, Response& res) { signOut(req, res); });
    http.Post("/api/files", [this](const Request& req, Response& res) { uploadFile(req, res); });
    http.Get("/api/files", [this](const Request& req, Response& res) { listFiles(req, res); });
    // The group stops at a slash, so this route does not swallow /api/files/12/info, which has its
    // own pattern below.
    http.Get(R"(/api/files/([^/]+))",
        [this](const Request& req, Response& res) { downloadFile(req, res); });
    http.Get(R"(/api/files/([^/]+)/info)",
        [this](const Request& req, Response& res) { fileInfo(req, res); });
    http.Delete(R"(/api/files/([^/]+))",
        [this](const Request& req, Response& res) { deleteFile(req, res); });
    http.Post("/api/shares", [this](const Request& req, Response& res) { createShare(req, res); });
    http.Get(
        R"(/api/shares/(.+))", [this](const Request& req, Response& res) { fetchShare(req, res); });
    http.Delete(R"(/api/shares/(.+))",
        [this](const Request& req, Response& res) { withdrawShare(req, res); });
    http.Post("/api/transferhelper",
        [this](const Request& req, Response& res) { addTransferItem(req, res); });
    http.Get("/api/transferhelper",
        [this](const Request& req, Response& res) { listTransferItems(req, res); });
}

// A Bearer header takes precedence: when it is there the cookie is not looked at, even if the
// token turns out to be invalid. Without either the result is empty, which isHexToken refuses.
std::string KCloudServer::presentedToken(const httplib::Request& request)
{
    static const std::string bearer = "Bearer ";
    const std::string authorization = request.get_header_value("Authorization");
    if (authorization.rfind(bearer, 0) == 0)
        return authorization.substr(bearer.size());
    return cookieValue(request.get_header_value("Cookie"), kCookie);
}

// Returns the account id, or nothing after answering 401, so callers return without writing to the
// response again. The store is asked by the token's digest and the current time; it never gets the
// token itself.
std::optional<std::string> KCloudServer::caller(
    const httplib::Request& request, httplib::Response& response)
{
    const std::string token = presentedToken(request);
    std::optional<std::string> account;
    if (isHexToken(token))
        account = m_store.sessionAccount(KCloudCrypto::sha256Hex(token), m_clock());
    if (!account)
        answerError(response, 401, errorWord(401));
    return account;
}

void KCloudServer::health(httplib::Response& response)
{
    answerResult(response, "ok");
}

void KCloudServer::signIn(const httplib::Request& request, httplib::Response& response)
{
    const auto body = jsonBody(request, response);
    if (!body)
        return;
    // body is const, so a missing key reads as null and is not inserted. Missing and mistyped
    // fields both end in 400.
    if (!(*body)["account"].isString() || !(*body)["password"].isString())
        return answerError(response, 400, errorWord(400));
    const std::string id = (*body)["account"].asString();
    const auto account = m_store.account(id);
    // An unknown account is checked against a hash of the same work factor, so that it takes
    // as long as a wrong password does.
    const std::string unknownAccountHash = "pbkdf2-sha256$"
        + std::to_string(m_options.passwordIterations) + "$00$" + std::string(64, '0');
    // The password check stands before the account test on purpose: with the operands swapped, &&
    // would skip the slow derivation for unknown accounts. The account test still refuses those,
    // whatever the comparison gave.
    const bool valid = KCloudCrypto::verifyPassword((*body)["password"].asString(),
                           account ? account->first : unknownAccountHash)
        && account;
    if (!valid) {
        KCloudLog::info("sign-in refused for " + id);
        return answerError(response, 401, "badCredentials");
    }
    const std::int64_t now = m_clock();
    // Sign-in is where expired sessions are cleared, so they do not pile up while the server keeps
    // running.
    m_store.removeExpiredSessions(now);
    const std::string token = KCloudCrypto::randomHex(kTokenBytes);
    // Only the digest is stored, and the token leaves in this answer alone. With now at 1000 and
    // tokenSeconds at 3600 the session is stored with the expiry 4600.
    if (!m_store.addSession(KCloudCrypto::sha256Hex(token), id, now + m_options.tokenSeconds))
        return answerError(response, 500, errorWord(500));
    Json::Value answer(Json::objectValue);
    answer["token"] = token;
    answer["account"] = id;
    answer["name"] = account->second;
    answerJson(response, 200, answer);
    // The cookie carries the same token as the JSON answer and the same lifetime as the session.
    // HttpOnly hides it from page scripts.
    response.set_header("Set-Cookie",
        std::string(kCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Lax; Max-Age="
            + std::to_string(m_options.tokenSeconds));
}

void KCloudServer::signOut(const httplib::Request& request, httplib::Response& response)
{
    if (!caller(request, response))
        return;
    // caller() has accepted this same token, so its digest names the session to end. Other
    // sessions of the account are not touched here.
    m_store.removeSession(KCloudCrypto::sha256Hex(presentedToken(request)));
    answerResult(response, "ok");
    // Max-Age=0 makes the browser drop its cookie. Name and Path have to match those set at
    // sign-in, or the old cookie would stay.
    response.set_header(
        "Set-Cookie", std::string(kCookie) + "=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0");
}

// Accepts a raw body, which needs a name parameter, or a multipart form with a part called "file".
// In a form the name parameter wins over the part's own file name, even when it is empty, and an
// empty name has to pass the same isPlainText test as others.
void KCloudServer::uploadFile(const httplib::Request& request, httplib::Response& response)
{
    const auto owner = caller(request, response);
    if (!owner)
        return;
    std::string fname = request.get_param_value("name");
    const std::string* content = &request.body;
    // Declared outside the branch because content points into it until the file is stored.
    httplib::MultipartFormData part;
    if (request.is_multipart_form_data()) {
        if (!request.has_file("file"))
            return answerError(response, 400, "noFile");
        part = request.get_file_value("file");
        content = &part.content;
        if (!request.has_param("name"))
            fname = part.filename;
    } else if (!request.has_param("name")) {
        return answerError(response, 400, "noName");
    }
    if (static_cast<std::int64_t>(content->size()) > m_options.maxUploadBytes)
        return answerError(response, 413, errorWord(413));
    if (!KCloudServerOptions::isPlainText(fname, kMaxFileNameBytes))
        return answerError(response, 400, "badName");
    const auto id = storeFile(*owner, fname, *content);
    if (!id)
        return answerError(response, 500, "storageFailed");
    answerJson(response, 200, fileJson(*m_store.file(*id)));
}

// The temporary is written before the record, so a full disk is noticed while there is nothing to
// undo in the store. A stop before the record leaves a stray file, and a stop before the rename
// leaves a record without content; openData clears up both at the next start.
std::optional<std::int64_t> KCloudServer::storeFile(
    const std::string& owner, const std::string& fname, const std::string& content)
{
    const auto temporary = m_blobs.writeTemporary(content);
    if (!temporary)
        return std::nullopt;
    // The leading 0 is no real id: the one to use is what addFile returns.
    const KCloudStore::File file { 0, owner, fname, static_cast<std::int64_t>(content.size()),
        m_clock() };
    const auto id = m_store.addFile(file);
    if (!id) {
        m_blobs.discard(*temporary);
        return std::nullopt;
    }
    // commit deletes the temporary itself when it fails, so only the record has to be taken back.
    if (!m_blobs.commit(*temporary, *id)) {
        m_store.removeFile(*id);
        return std::nullopt;
    }
    return id;
}

void KCloudServer::listFiles(const httplib::Request& request, httplib::Response& response)
{
    const auto owner = caller(request, response);
    if (!owner)
        return;
    Json::Value list(Json::arrayValue);
    for (const auto& file : m_store.files(*owner))
        list.append(fileJson(file));
    answerJson(response, 200, list);
}

// Gives the same empty result for an id that does not exist and for another account's file, so the
// answers built on it do not reveal which ids are in use.
std::optional<KCloudStore::File> KCloudServer::ownedFile(std::int64_t id, const std::string& owner)
{
    auto file = m_store.file(id);
    if (!file || file->owner != owner)
        return std::nullopt;
    return file;
}

void KCloudServer::downloadFile(const httplib::Request& request, httplib::Response& response)
{
    const auto file = requestedFile(request, response);
    if (!file)
        return;
    // Shared with the callback below, which runs after this method has returned. A file deleted
    // meanwhile stays readable through the open stream.
    auto stream = std::make_shared<std::ifstream>(m_blobs.path(file->id), std::ios::binary);
    if (!*stream)
        return answerError(response, 404, errorWord(404));
    response.set_header(
        "Content-Disposition", "attachment; filename*=UTF-8''" + percentEncoded(file->fname));
    response.set_header("X-Content-Type-Options", "nosniff");
    const auto size = static_cast<std::size_t>(file->fsize);
    // The callback below counts reading nothing as a failure, so an empty file is answered
    // directly.
    if (size == 0)
        return response.set_content(std::string(), "application/octet-stream");
    response.set_content_provider(size, "application/octet-stream",
        [stream](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // The library calls again with the next offset until size bytes are sent. A file of
            // 600 KiB goes out as 256, 256 and 88 KiB. Returning false, when nothing could be read
            // or the client is gone, ends the transfer.
            std::string chunk(std::min(length, kChunkBytes), '\0');
            stream->seekg(static_cast<std::streamoff>(offset));
            stream->read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            const auto got = static_cast<std::size_t>(stream->gcount());
            return got > 0 && sink.write(chunk.data(), got);
        });
}

// Shared by download, info and delete. It answers 401 without a valid session and 404 for an id
// that is malformed, unknown or owned by someone else, so an empty result means the response is
// finished.
std::optional<KCloudStore::File> KCloudServer::requestedFile(
    const httplib::Request& request, httplib::Response& response)
{
    const auto owner = caller(request, response);
    if (!owner)
        return std::nullopt;
    const auto id = decimalId(request.matches[1]);
    const auto file = id ? ownedFile(*id, *owner) : std::nullopt;
    if (!file)
        answerError(response, 404, errorWord(404));
    return file;
}

void KCloudServer::fileInfo(const httplib::Request& request, httplib::Response& response)
{
    const auto file = requestedFile(request, response);
    if (!file)
        return;
    answerJson(response, 200, fileJson(*file));
}

void KCloudServer::deleteFile(const httplib::Request& request, httplib::Response& response)
{
    const auto file = requestedFile(request, response);
    if (!file)
        return;
    // The record goes first: a stop before the content is removed leaves just a stray file, which
    // the next start deletes. The other order could leave a listed file that cannot be downloaded.
    if (!m_store.removeFile(file->id))
        return answerError(response, 500, "storageFailed");
    m_blobs.remove(file->id);
    answerResult(response, "ok");
}

void KCloudServer::createShare(const httplib::Request& request, httplib::Response& response)
{
    const auto owner = caller(request, response);
    if (!owner)
        return;
    const auto body = jsonBody(request, response);
    if (!body)
        return;
    const auto id = jsonId((*body)["fileId"]);
    if (!id)
        return answerError(response, 400, errorWord(400));
    if (!ownedFile(*id, *owner))
        return answerError(response, 404, errorWord(404));
    // Each call makes a new share with an id of 32 hex characters, even for a file that is already
    // shared, so one share can be withdrawn without touching the others.
    const KCloudStore::Share share { KCloudCrypto::randomHex(kCidBytes), *owner, *id, false };
    if (!m_store.addShare(share, m_clock()))
        return answerError(response, 500, "storageFailed");
    Json::Value answer(Json::objectValue);
    answer["cid"] = share.cid;
    answerJson(response, 200, answer);
}

void KCloudServer::withdrawShare(const httplib::Request& request, httplib::Response& response)
{
    const auto owner = caller(request, response);
    if (!owner)
        return;
    const auto share = m_store.share(request.matches[1]);
    // Someone else's share is answered like an unknown one, so only the owner can withdraw it or
    // learn from this call that it exists.
    if (!share || share->owner != *owner)
        return answerError(response, 404, errorWord(404));
    if (!m_store.withdrawShare(share->cid))
        return answerError(response, 500, "storageFailed");
    answerResult(response, "ok");
}

// Any signed-in account that knows the id may fetch the share. Unknown and withdrawn shares are
// answered with status 200 and a result word, not with an error status, so clients have to read
// "result".
void KCloudServer::fetchShare(const httplib::Request& request, httplib::Response& response)
{
    const auto asker = caller(request, response);
    if (!asker)
        return;
    const auto share = m_store.share(request.matches[1]);
    if (!share)
        return answerResult(response, "notFound");
    if (share->withdrawn)
        return answerResult(response, "withdrawn");
    // The owner gets the original file back; others get a copy in their own account, which they
    // can then list, download and delete like an upload.
    const auto file
        = share->owner == *asker ? m_store.file(share->fileId) : copyForAsker(*share, *asker);
    if (!file)
        return answerError(response, 500, "storageFailed");
    Json::Value answer(Json::objectValue);
    answer["result"] = "ok";
    answer["fileinfo"] = fileJson(*file);
    answerJson(response, 200, answer);
}

std::optional<KCloudStore::File> KCloudServer::copyForAsker(
    const KCloudStore::Share& share, const std::string& asker)
{
    // Held from the lookup to setShareCopy. Without it, two first fetches by the same asker could
    // both find no earlier copy and make one each. It also means that copies for different shares
    // wait for each other.
    const std::lock_guard<std::mutex> lock(m_copyMutex);
    if (const auto earlier = m_store.shareCopy(share.cid, asker)) {
        // The asker may have deleted the copy since; then it gets a new one.
        if (const auto copy = ownedFile(*earlier, asker))
            return copy;
    }
    const auto original = m_store.file(share.fileId);
    // A missing original and a failed copy both leave temporary empty, before there is a record to
    // undo.
    const auto temporary = original ? m_blobs.copyToTemporary(original->id) : std::nullopt;
    if (!temporary)
        return std::nullopt;
    // The name and size come from the original, while the time is that of the copying and the last
    // field names the sharer, which fileJson sends as receivedFrom.
    const KCloudStore::File copy { 0, asker, original->fname, original->fsize, m_clock(),
        sharerName(share) };
    const auto id = m_store.addFile(copy);
    if (!id) {
        m_blobs.discard(*temporary);
        return std::nullopt;
    }
    // When setShareCopy is what fails, the content already stands under its id, so record and
    // content are both removed. After a failed commit there is no such content, and remove ignores
    // that.
    if (!m_blobs.commit(*temporary, *id) || !m_store.setShareCopy(share.cid, asker, *id)) {
        m_store.removeFile(*id);
        m_blobs.remove(*id);
        return std::nullopt;
    }
    return m_store.file(*id);
}

// Falls back to the account id when the owner has no account record, so a received file still
// names its sender.
std::string KCloudServer::sharerName(const KCloudStore::Share& share)
{
    const auto account = m_store.account(share.owner);
    return account ? account->second : share.owner;
}

void KCloudServer::addTransferItem(const httplib::Request& request, httplib::Response& response)
{
    const auto owner = caller(request, response);
    if (!owner)
        return;
    const auto body = jsonBody(request, response);
    if (!body)
        return;
    const auto fileId = jsonId((*body)["fileId"]);
    // src may be left out, but when given it must be a text of at most 64 bytes. A number there is
    // answered with 400.
    if (!fileId || !isSource((*body)["src"]))
        return answerError(response, 400, errorWord(400));
    const auto file = ownedFile(*fileId, *owner);
    if (!file)
        return answerError(response, 404, errorWord(404));
    // Name and size are taken from the file's record, not from the request, so a client cannot
    // describe a file wrongly. A src left out is null here, and asString turns it into an empty
    // text.
    KCloudStore::TransferItem item { 0, *owner, file->id, file->fname, file->fsize,
        (*body)["src"].asString(), m_clock() };
    const auto id = m_store.addTransferItem(item);
    if (!id)
        return answerError(response, 500, "storageFailed");
    // The item was built with id 0; the store's id has to be filled in before it is sent back.
    item.id = *id;
    answerJson(response, 200, transferItemJson(item));
}

void KCloudServer::listTransferItems(const httplib::Request& request, httplib::Response& response)
{
    const auto owner = caller(request, response);
    if (!owner)
        return;
    // Starting from an array value makes an account without items get [] and not null.
    Json::Value list(Json::arrayValue);
    for (const auto& item : m_store.transferItems(*owner))
        list.append(transferItemJson(item));
    answerJson(response, 200, list);
}
