/*
 * Runs the cloud service over HTTP or HTTPS. start() brings up the stored data, the signing key,
 * the accounts and the samples, then builds the request processor with its limits and routes, and
 * listens last. Connections go from the listener through m_process into the library's routing,
 * where signedIn() or caller() turns a token into an account id before account data is touched.
 * stop() takes the listener down before the processor it calls into.
 */
#include "cloudserver/kcloudserver.h"

#include "cloudserver/kcloudcrypto.h"
#include "cloudserver/kcloudlog.h"
#include "cloudserver/kcloudreply.h"
#include "cloudserver/khttpprocessor.h"

#include <httplib.h>
#include <json/json.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace {

using Reply = KCloudReply;
using PlainProcessor = KHttpProcessor<httplib::Server>;
using TlsProcessor = KHttpProcessor<httplib::SSLServer>;

// 64 headers still pass; the 65th brings a 431.
constexpr std::size_t kMaxHeaders = 64;
// Room for the multipart framing around an upload of the largest size.
constexpr std::int64_t kMultipartSlack = 1024 * 1024;
// As hex these are 64 characters, the length isHexToken() asks for.
constexpr int kTokenBytes = 32;
constexpr const char* kCookie = "cloud_session";
constexpr const char* kSigningKeyName = "signing-key.pem";

// A regular file of at most maxBytes, or nothing.
bool isReadableUpTo(const std::string& path, std::int64_t maxBytes)
{
    std::error_code code;
    if (!std::filesystem::is_regular_file(path, code))
        return false;
    const auto size = std::filesystem::file_size(path, code);
    // The code must be checked: on failure file_size() returns the largest unsigned value, which
    // becomes -1 here and would pass as small enough.
    return !code && static_cast<std::int64_t>(size) <= maxBytes;
}

std::optional<std::string> readWholeFile(const std::string& path)
{
    std::error_code code;
    const auto size = std::filesystem::file_size(path, code);
    std::ifstream in(path, std::ios::binary);
    // Checked before size is used, since a failed file_size() gives a huge number that must not
    // become an allocation.
    if (code || !in)
        return std::nullopt;
    std::string content(size, '\0');
    // A file that shrank after it was measured fails here instead of ending in zero bytes. An
    // empty file skips the read and gives empty content.
    if (size > 0 && !in.read(content.data(), static_cast<std::streamsize>(size)))
        return std::nullopt;
    return content;
}

bool isHexToken(const std::string& token)
{
    // Upper-case digits are refused: randomHex() writes lower case, and the digest of another
    // spelling would not match a session anyway.
    return token.size() == kTokenBytes * 2
        && token.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string cookieValue(const std::string& header, const std::string& name)
{
    std::size_t start = 0;
    while (start < header.size()) {
        auto end = header.find(';', start);
        if (end == std::string::npos)
            end = header.size();
        // From "a=1; cloud_session=ab" the second round takes " cloud_session=ab", drops the
        // leading blank and returns "ab". The first cookie of the name wins.
        std::string part = header.substr(start, end - start);
        const auto first = part.find_first_not_of(' ');
        part = first == std::string::npos ? std::string() : part.substr(first);
        // The "=" belongs to the comparison, so that a longer cookie name with the same beginning
        // does not match.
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
    static const std::string status = "/status";
    if (path.rfind(shares, 0) != 0)
        return path;
    // The ending is kept, so the log still tells a status request from a fetch, with the id
    // replaced in both.
    const bool isStatus = path.size() > status.size()
        && path.compare(path.size() - status.size(), status.size(), status) == 0;
    return shares + "<cid>" + (isStatus ? status : std::string());
}

template<class Processor>
std::function<void(int)> servingOf(Processor* processor)
{
    // Holds a bare pointer, as processOf() does: the function must not be called once m_http has
    // let the processor go.
    return [processor](int socket) {
        processor->setServing(socket);
    };
}

template<class Processor>
KHttpListener::Process processOf(Processor* processor)
{
    return [processor](httplib::Stream& stream, bool closeConnection, bool& connectionClosed,
               const KHttpListener::HeadersRead& headersRead) {
        return processor->processRequest(stream, closeConnection, connectionClosed, headersRead);
    };
}

} // namespace

// The parameters are moved from, so the later initialisers read the members instead. Members are
// initialised in the order the class declares them, so m_options has to be declared before
// m_blobs, m_files and m_shares.
KCloudServer::KCloudServer(KCloudServerOptions options, Clock clock)
    : m_options(std::move(options))
    , m_clock(std::move(clock))
    , m_blobs(m_options.dataDir + "/files")
    , m_files(m_store, m_blobs, m_clock, m_options.maxUploadBytes)
    , m_shares(m_store, m_blobs, m_clock, m_options.shareSeconds)
{ }

KCloudServer::~KCloudServer()
{
    stop();
}

std::int64_t KCloudServer::systemClock()
{
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

bool KCloudServer::start(std::string* error)
{
    // The order matters: accounts and samples go into the store that openData() opens, and a
    // sample is refused unless its account is already there. The first failure ends the chain and
    // leaves its message in error.
    if (!openData(error) || !openSigningKey(error) || !createAccounts(error) || !addSamples(error)
        || !makeHttp(error))
        return false;
    // Limits and routes are in place before listening, so no connection meets a processor without
    // them.
    guardLimits();
    addRoutes();
    KHttpListener::Limits limits;
    limits.headerDeadline = std::chrono::seconds(m_options.headerSeconds);
    limits.connectionsPerAddress = m_options.connectionsPerAddress;
    m_listener = std::make_unique<KHttpListener>(limits, m_process, m_tls);
    if (!m_listener->listen(m_options.listenAddress, m_options.port, error)) {
        // The listener goes first, since it was given m_process, which points into m_http. Without
        // a listener a later stop() does nothing.
        m_listener.reset();
        m_http.reset();
        return false;
    }
    m_port = m_listener->port();
    m_setServing(m_listener->socket());
    KCloudLog::info("listening on " + m_options.listenAddress + " port " + std::to_string(m_port)
        + (m_tls ? " (HTTPS)" : " (HTTP)"));
    return true;
}

bool KCloudServer::makeHttp(std::string* error)
{
    if (m_options.tlsCert.empty()) {
        auto plain = std::make_unique<PlainProcessor>();
        // Processing and serving are reached through the concrete processor type, so both
        // functions are made before the pointer moves into m_http. The move leaves the object
        // where it is, and the captured pointer stays good.
        m_process = processOf(plain.get());
        m_setServing = servingOf(plain.get());
        m_http = std::move(plain);
        return true;
    }
    auto tls = std::make_unique<TlsProcessor>(m_options.tlsCert.c_str(), m_options.tlsKey.c_str());
    // is_valid() comes first because the OpenSSL calls need a context that was set up. The key
    // must belong to the certificate, and clients that offer nothing newer than TLS 1.1 fail the
    // handshake.
    if (!tls->is_valid() || SSL_CTX_check_private_key(tls->ssl_context()) != 1
        || SSL_CTX_set_min_proto_version(tls->ssl_context(), TLS1_2_VERSION) != 1) {
        *error = "cannot use the TLS certificate " + m_options.tlsCert + " with the key "
            + m_options.tlsKey + " (PEM files that belong together)";
        return false;
    }
    // Borrowed from the processor. A null m_tls also stands for plain HTTP in the log line and in
    // readyLine().
    m_tls = tls->ssl_context();
    m_process = processOf(tls.get());
    m_setServing = servingOf(tls.get());
    m_http = std::move(tls);
    return true;
}

void KCloudServer::stop()
{
    // Makes a second call harmless, such as the destructor's after an explicit stop.
    if (!m_listener)
        return;
    m_setServing(-1);
    // Before m_http is reset, as the listener's connections are processed by the object it owns.
    m_listener->stop();
    m_listener.reset();
    m_http.reset();
    // The context belonged to the processor just destroyed, so the pointer must not outlive it.
    m_tls = nullptr;
    KCloudLog::info("stopped");
}

std::string KCloudServer::readyLine() const
{
    const std::string& address = m_options.listenAddress;
    // A colon means an IPv6 address, which a URL puts in brackets so that the port can be told
    // apart.
    const bool bracketed = address.find(':') != std::string::npos;
    return std::string("ready url=") + (m_tls ? "https://" : "http://")
        + (bracketed ? "[" + address + "]" : address) + ":" + std::to_string(m_port);
}

bool KCloudServer::openData(std::string* error)
{
    std::error_code code;
    std::filesystem::create_directories(m_options.dataDir, code);
    // The mode is set on a folder that already existed as well: create_directories() reports no
    // error for one and leaves its permissions alone.
    if (code || ::chmod(m_options.dataDir.c_str(), 0700) != 0) {
        *error = "cannot create the data folder " + m_options.dataDir;
        return false;
    }
    if (!m_store.open(m_options.dataDir + "/cloud.db", error) || !m_blobs.prepare(error))
        return false;
    // Records and contents are matched both ways: first records without content are dropped, then
    // contents without a record. This happens before listening, when no upload of this server can
    // be between storing its content and its record.
    for (std::int64_t id : m_store.allFileIds()) {
        if (!m_blobs.exists(id)) {
            KCloudLog::warning("files: content of " + std::to_string(id) + " missing, removed");
            m_store.removeFile(id);
        }
    }
    // The ids are read again, since the loop above may have removed some.
    m_blobs.removeStrays(m_store.allFileIds());
    return true;
}

bool KCloudServer::openSigningKey(std::string* error)
{
    // Without a configured path the key lives in the data folder, so openData() has to have
    // created that first.
    const std::string path = m_options.signingKey.empty()
        ? m_options.dataDir + "/" + kSigningKeyName
        : m_options.signingKey;
    if (!m_signer.loadOrCreate(path, error))
        return false;
    KCloudLog::info("signing key " + path + " ready");
    return true;
}

bool KCloudServer::createAccounts(std::string* error)
{
    for (const auto& account : m_options.accounts) {
        // Hashed anew at every start with a fresh salt, so the text differs even when the password
        // has not changed.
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
    // Only the last part of the path becomes the stored name: "docs/a.txt" is stored as "a.txt".
    const std::string fname = std::filesystem::path(sample.path).filename().string();
    if (!KCloudServerOptions::isPlainText(fname, KFileDesk::MaxFileNameBytes)) {
        *error = "the sample " + sample.path + " has no usable file name";
        return false;
    }
    // Checked also when it is not uploaded: a sample gone missing is a mistake to hear of.
    if (!isReadableUpTo(sample.path, m_options.maxUploadBytes)) {
        *error = "cannot read the sample " + sample.path + " (a file up to --max-upload-bytes)";
        return false;
    }
    // Keeps a restart from adding the sample again. Only the name is compared, so a file with
    // changed content under the same name is not stored anew.
    for (const auto& file : m_store.files(sample.account)) {
        if (file.fname == fname)
            return true;
    }
    // Can still fail after the check above, when the file changes or vanishes in between.
    const auto content = readWholeFile(sample.path);
    if (!content) {
        *error = "cannot read the sample " + sample.path;
        return false;
    }
    if (!m_files.store(sample.account, fname, *content)) {
        *error = "cannot store the sample " + sample.path;
        return false;
    }
    KCloudLog::info("sample " + fname + " stored for " + sample.account);
    return true;
}

void KCloudServer::guardLimits()
{
    // The bound covers the whole body: with uploads of up to 10 MiB, 11 MiB are let through. The
    // exact upload limit was given to m_files.
    m_http->set_payload_max_length(
        static_cast<std::size_t>(m_options.maxUploadBytes + kMultipartSlack));
    // Runs before any route is looked up; Handled ends the request with the answer written here.
    m_http->set_pre_routing_handler(
        [](const httplib::Request& request, httplib::Response& response) {
            if (request.headers.size() <= kMaxHeaders)
                return httplib::Server::HandlerResponse::Unhandled;
            Reply::error(response, 431, Reply::errorWord(431));
            return httplib::Server::HandlerResponse::Handled;
        });
    // Also the library's own refusals (no route, a body over the bound) answer JSON.
    m_http->set_error_handler([](const httplib::Request&, httplib::Response& response) {
        // An answer that already has a body keeps it, otherwise the "badCredentials" of signIn()
        // would turn into "unauthorized".
        if (response.body.empty())
            Reply::error(response, response.status, Reply::errorWord(response.status));
    });
    m_http->set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr exception) {
            // An exception_ptr shows its message only when thrown again. The message goes to the
            // log alone, and the client gets the plain 500 word. Failures thrown by KCloudCrypto
            // during a request end here.
            try {
                std::rethrow_exception(exception);
            } catch (const std::exception& e) {
                KCloudLog::warning(std::string("request failed: ") + e.what());
            } catch (...) {
                KCloudLog::warning("request failed");
            }
            Reply::error(response, 500, Reply::errorWord(500));
        });
    m_http->set_logger([](const httplib::Request& request, const httplib::Response& response) {
        // Headers and bodies are not logged, as they carry tokens and passwords.
        KCloudLog::info(request.method + " " + loggedPath(request.path) + " "
            + std::to_string(response.status));
    });
}

template<class Handler>
httplib::Server::Handler KCloudServer::signedIn(Handler handler)
{
    // caller() has already answered 401 when it returns nothing, so the handler is skipped and
    // must not write a second answer. The handler receives the account id that the token stands
    // for, not one the request claims.
    return [this, handler](const httplib::Request& request, httplib::Response& response) {
        if (const auto who = caller(request, response))
            handler(*who, request, response);
    };
}

void KCloudServer::addRoutes()
{
    using Request = httplib::Request;
    using Response = httplib::Response;
    auto& http = *m_http;
    // Health, the cloud key and sign-in need no token. signOut() and registerDevice() call
    // caller() themselves, without the wrapper.
    http.Get("/api/health", [](const Request&, Response& res) { Reply::result(res, "ok"); });
    http.Get("/api/cloudkey", [this](const Request&, Response& res) { cloudKey(res); });
    http.Post("/api/signin", [this](const Request& req, Response& res) { signIn(req, res); });
    http.Post("/api/signout", [this](const Request& req, Response& res) { signOut(req, res); });
    http.Post(
        "/api/devices", [this](const Request& req, Response& res) { registerDevice(req, res); });
    http.Post(
        "/api/files", signedIn([this](const std::string& who, const Request& req, Response& res) {
            m_files.upload(who, req, res);
        }));
    http.Get("/api/files", signedIn([this](const std::string& who, const Request&, Response& res) {
        m_files.list(who, res);
    }));
    // The pattern takes a single path segment, so a request ending in "/info" does not land here
    // but at the next route.
    http.Get(R"(/api/files/([^/]+))",
        signedIn([this](const std::string& who, const Request& req, Response& res) {
            m_files.download(who, req, res);
        }));
    http.Get(R"(/api/files/([^/]+)/info)",
        signedIn([this](const std::string& who, const Request& req, Response& res) {
            m_files.info(who, req, res);
        }));
    http.Delete(R"(/api/files/([^/]+))",
        signedIn([this](const std::string& who, const Request& req, Response& res) {
            m_files.remove(who, req, res);
        }));
    http.Post("/api/transferhelper",
        signedIn([this](const std::string& who, const Request& req, Response& res) {
            m_files.addTransferItem(who, req, res);
        }));
    http.Get("/api/transferhelper",
        signedIn([this](const std::string& who, const Request&, Response& res) {
            m_files.listTransferItems(who, res);
        }));
    addShareRoutes();
}

void KCloudServer::addShareRoutes()
{
    using Request = httplib::Request;
    using Response = httplib::Response;
    auto& http = *m_http;
    http.Post(
        "/api/shares", signedIn([this](const std::string& who, const Request& req, Response& res) {
            m_shares.create(who, req, res);
        }));
    // Before the lookup, whose pattern would otherwise take "<cid>/status" for a share id.
    http.Get(R"(/api/shares/([^/]+)/status)",
        signedIn([this](const std::string& who, const Request& req, Response& res) {
            m_shares.status(who, req.matches[1], res);
        }));
    // Unlike the file patterns this one takes slashes too, so everything after the prefix reaches
    // m_shares as one text.
    http.Get(R"(/api/shares/(.+))",
        signedIn([this](const std::string& who, const Request& req, Response& res) {
            m_shares.fetch(who, req.matches[1], res);
        }));
    http.Delete(R"(/api/shares/(.+))",
        signedIn([this](const std::string& who, const Request& req, Response& res) {
            m_shares.withdraw(who, req.matches[1], res);
        }));
}

std::string KCloudServer::presentedToken(const httplib::Request& request)
{
    static const std::string bearer = "Bearer ";
    const std::string authorization = request.get_header_value("Authorization");
    // The header wins over the cookie: once it starts with "Bearer ", a bad token there is refused
    // even if a good cookie came along.
    if (authorization.rfind(bearer, 0) == 0)
        return authorization.substr(bearer.size());
    return cookieValue(request.get_header_value("Cookie"), kCookie);
}

std::optional<std::string> KCloudServer::caller(
    const httplib::Request& request, httplib::Response& response)
{
    const std::string token = presentedToken(request);
    std::optional<std::string> account;
    // Sessions are stored under the digest of their token, so the presented one is digested for
    // the lookup. Text of another shape never reaches the store. The time comes from the same
    // clock that set the expiry in signIn().
    if (isHexToken(token))
        account = m_store.sessionAccount(KCloudCrypto::sha256Hex(token), m_clock());
    if (!account)
        Reply::error(response, 401, Reply::errorWord(401));
    return account;
}

void KCloudServer::signIn(const httplib::Request& request, httplib::Response& response)
{
    const auto body = Reply::body(request, response);
    if (!body)
        return;
    // The body is const, so looking up a missing member yields null instead of adding it, and a
    // missing field fails here like one of the wrong type.
    if (!(*body)["account"].isString() || !(*body)["password"].isString())
        return Reply::error(response, 400, Reply::errorWord(400));
    const std::string id = (*body)["account"].asString();
    // Texts that cannot be account ids share one entry, so made-up names of any length cost
    // the throttle nothing.
    const std::string throttled = KCloudServerOptions::isValidAccountId(id) ? id : std::string();
    const std::int64_t now = m_clock();
    // Asked before the password is checked, so a refused attempt does not cost a key derivation. A
    // returned value is the number of seconds to wait.
    if (const auto wait = m_throttle.admit(throttled, request.remote_addr, now)) {
        Reply::error(response, 429, Reply::errorWord(429));
        response.set_header("Retry-After", std::to_string(*wait));
        return;
    }
    const auto account = m_store.account(id);
    // An unknown account is checked against a hash of the same work factor, so that it takes
    // as long as a wrong password does.
    const std::string unknownAccountHash = "pbkdf2-sha256$"
        + std::to_string(m_options.passwordIterations) + "$00$" + std::string(64, '0');
    const bool valid = KCloudCrypto::verifyPassword((*body)["password"].asString(),
                           account ? account->first : unknownAccountHash)
        && account;
    if (!valid) {
        // Only a real account's id: what was typed as an account may be a password.
        KCloudLog::info(account ? "sign-in refused for " + id : "sign-in refused, no such account");
        return Reply::error(response, 401, "badCredentials");
    }
    // Reached only with a valid password. It is given the same key, address and time as admit()
    // above.
    m_throttle.succeeded(throttled, request.remote_addr, now);
    m_store.removeExpiredSessions(now);
    const std::string token = KCloudCrypto::randomHex(kTokenBytes);
    // Only the digest is stored; the token itself leaves in the answer and the cookie. A sign-in
    // at 1000 with a lifetime of 3600 seconds expires at 4600.
    if (!m_store.addSession(KCloudCrypto::sha256Hex(token), id, now + m_options.tokenSeconds))
        return Reply::error(response, 500, Reply::errorWord(500));
    Json::Value answer(Json::objectValue);
    answer["token"] = token;
    answer["account"] = id;
    answer["name"] = account->second;
    Reply::json(response, 200, answer);
    // The cookie lasts as long as the session, and HttpOnly hides it from page scripts. Clients
    // without cookies take the token from the JSON and send it as a bearer token.
    response.set_header("Set-Cookie",
        std::string(kCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Lax; Max-Age="
            + std::to_string(m_options.tokenSeconds));
}

void KCloudServer::signOut(const httplib::Request& request, httplib::Response& response)
{
    if (!caller(request, response))
        return;
    // Reads the token by the same rule as caller() did, so the session that ends is the one just
    // checked.
    m_store.removeSession(KCloudCrypto::sha256Hex(presentedToken(request)));
    Reply::result(response, "ok");
    // An age of 0 makes the browser drop the cookie. Name and path must stay those of signIn(), or
    // the old cookie would remain.
    response.set_header(
        "Set-Cookie", std::string(kCookie) + "=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0");
}

void KCloudServer::cloudKey(httplib::Response& response)
{
    Json::Value answer(Json::objectValue);
    answer["key"] = KCloudCrypto::base64(m_signer.publicKeyDer());
    Reply::json(response, 200, answer);
}

void KCloudServer::registerDevice(const httplib::Request& request, httplib::Response& response)
{
    const auto who = caller(request, response);
    if (!who)
        return;
    const auto body = Reply::body(request, response);
    if (!body)
        return;
    const Json::Value& publicKey = (*body)["publicKey"];
    if (!publicKey.isString())
        return Reply::error(response, 400, Reply::errorWord(400));
    const auto der = KCloudCrypto::fromBase64(publicKey.asString());
    // Text that is not canonical base64 and bytes that give no device id both end in "badKey"; a
    // missing or non-text key was a plain "badRequest".
    const auto device = der ? KStatementSigner::deviceId(*der) : std::nullopt;
    if (!device)
        return Reply::error(response, 400, "badKey");
    const auto account = m_store.account(*who);
    // Id and name come from the session and the store, not from the request, so a client cannot
    // choose whom the statement names. An account that is gone by now leads to the 500 below.
    const auto statement = account
        ? m_signer.sign(*who, account->second, *device, m_clock(), m_options.statementSeconds)
        : std::nullopt;
    if (!statement)
        return Reply::error(response, 500, Reply::errorWord(500));
    Json::Value answer(Json::objectValue);
    answer["statement"]["payload"] = KCloudCrypto::base64(statement->payload);
    answer["statement"]["signature"] = KCloudCrypto::base64(statement->signature);
    answer["cloudKey"] = KCloudCrypto::base64(m_signer.publicKeyDer());
    answer["expires"] = Json::Int64(statement->expires);
    Reply::json(response, 200, answer);
    // Sixteen characters stay below the run of 32 hex digits that the log would replace with
    // [hidden].
    KCloudLog::info("device " + device->substr(0, 16) + " vouched for " + *who);
}
