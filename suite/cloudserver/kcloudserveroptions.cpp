#include "cloudserver/kcloudserveroptions.h"

#include <json/json.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

constexpr std::size_t kMaxNameBytes = 256;
constexpr std::size_t kMaxPasswordBytes = 1024;

// Digits are checked first because strtoll would also take leading blanks and a sign. *value is
// left alone on failure.
bool parseInteger(const std::string& text, std::int64_t min, std::int64_t max, std::int64_t* value)
{
    // The largest 64-bit value, 9223372036854775807, has 19 digits. A longer text is refused here,
    // and a 19-digit one above it is caught through errno below.
    if (text.empty() || text.size() > 19)
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise look like a new one.
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), nullptr, 10);
    if (errno != 0 || parsed < min || parsed > max)
        return false;
    *value = parsed;
    return true;
}

bool parseHours(const std::string& text, std::int64_t* seconds)
{
    // At most six digits before the point keeps the product with 3600 far inside 64 bits.
    static const std::regex decimal(R"([0-9]{1,6}(\.[0-9]{1,6})?)");
    if (!std::regex_match(text, decimal))
        return false;
    const double hours = std::strtod(text.c_str(), nullptr);
    // Rounds to whole seconds: "1.5" gives 5400, while "0.0001" gives 0.36, rounds to 0 and is
    // refused below.
    const auto parsed = static_cast<std::int64_t>(std::llround(hours * 3600));
    if (parsed < 1)
        return false;
    *seconds = parsed;
    return true;
}

// The messages name the account but leave the password out, since they may end up on a screen or
// in a log.
bool checkAccount(const KCloudServerOptions::Account& account, std::string* error)
{
    if (!KCloudServerOptions::isValidAccountId(account.id)) {
        *error = "bad account id: " + account.id;
        return false;
    }
    if (!KCloudServerOptions::isPlainText(account.name, kMaxNameBytes)) {
        *error = "bad account name for " + account.id;
        return false;
    }
    if (account.password.empty() || account.password.size() > kMaxPasswordBytes) {
        *error = "bad password for " + account.id;
        return false;
    }
    return true;
}

// <id>:<name>:<password>; the password is everything after the second colon.
bool parseAccount(
    const std::string& text, KCloudServerOptions::Account* account, std::string* error)
{
    const auto first = text.find(':');
    // Without a first colon the search is skipped and npos carried on, so one test below covers
    // both missing colons.
    const auto second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos) {
        *error = "--account takes <id>:<name>:<password>";
        return false;
    }
    account->id = text.substr(0, first);
    // In "ann:Ann Lee:a:b" the colons are at 3 and 11, so the name is the 7 characters from 4 and
    // the password is "a:b". Empty parts get this far and are refused by checkAccount.
    account->name = text.substr(first + 1, second - first - 1);
    account->password = text.substr(second + 1);
    return checkAccount(*account, error);
}

// <account>:<path>; account ids hold no colon, so the path is everything after the first.
bool parseSample(const std::string& text, KCloudServerOptions::Sample* sample, std::string* error)
{
    // Checks the form alone; whether the account or the file exists is not looked at here.
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon + 1 == text.size()
        || !KCloudServerOptions::isValidAccountId(text.substr(0, colon))) {
        *error = "--sample takes <account>:<path>, not: " + text;
        return false;
    }
    sample->account = text.substr(0, colon);
    sample->path = text.substr(colon + 1);
    return true;
}

// [{"id": ..., "name": ..., "password": ...}, ...]
bool readAccountsFile(const std::string& path, std::vector<KCloudServerOptions::Account>* accounts,
    std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read the accounts file " + path;
        return false;
    }
    Json::CharReaderBuilder builder;
    Json::Value root;
    std::string parseErrors;
    if (!Json::parseFromStream(builder, in, &root, &parseErrors) || !root.isArray()) {
        *error = "the accounts file " + path + " is not a JSON array of accounts";
        return false;
    }
    for (const Json::Value& entry : root) {
        // isObject comes first because a lookup by key is valid on objects only. A missing key
        // reads as null, which is not a string, so it fails the same test as a wrong type.
        if (!entry.isObject() || !entry["id"].isString() || !entry["name"].isString()
            || !entry["password"].isString()) {
            *error = "an entry of " + path + " lacks a text id, name or password";
            return false;
        }
        KCloudServerOptions::Account account { entry["id"].asString(), entry["name"].asString(),
            entry["password"].asString() };
        if (!checkAccount(account, error))
            return false;
        // Entries are appended one by one after any accounts already given, so those before a bad
        // entry remain in the list when this returns false.
        accounts->push_back(account);
    }
    return true;
}

bool applySecurityOption(const std::string& name, const std::string& value,
    KCloudServerOptions* options, std::string* error);

bool applyOption(const std::string& name, const std::string& value, KCloudServerOptions* options,
    std::string* error)
{
    std::int64_t number = 0;
    if (name == "--listen") {
        options->listenAddress = value;
        return !value.empty() || (*error = "--listen needs an address", false);
    }
    if (name == "--port") {
        if (!parseInteger(value, 0, 65535, &number))
            return *error = "bad --port: " + value, false;
        options->port = static_cast<int>(number);
        return true;
    }
    if (name == "--data-dir") {
        options->dataDir = value;
        return !value.empty() || (*error = "--data-dir needs a folder", false);
    }
    if (name == "--account") {
        KCloudServerOptions::Account account;
        if (!parseAccount(value, &account, error))
            return false;
        options->accounts.push_back(account);
        return true;
    }
    if (name == "--sample") {
        KCloudServerOptions::Sample sample;
        if (!parseSample(value, &sample, error))
            return false;
        options->samples.push_back(sample);
        return true;
    }
    if (name == "--accounts-file")
        return readAccountsFile(value, &options->accounts, error);
    if (name == "--max-upload-bytes") {
        if (!parseInteger(value, 1, std::int64_t(1) << 40, &number))
            return *error = "bad --max-upload-bytes: " + value, false;
        options->maxUploadBytes = number;
        return true;
    }
    if (name == "--token-hours") {
        if (!parseHours(value, &options->tokenSeconds))
            return *error = "bad --token-hours: " + value, false;
        return true;
    }
    if (name == "--log") {
        options->logFile = value;
        return true;
    }
    return applySecurityOption(name, value, options, error);
}

bool applySecurityOption(const std::string& name, const std::string& value,
    KCloudServerOptions* options, std::string* error)
{
    std::int64_t number = 0;
    if (name == "--tls-cert" || name == "--tls-key" || name == "--signing-key") {
        if (value.empty())
            return *error = name + " needs a file", false;
        (name == "--tls-cert"         ? options->tlsCert
                : name == "--tls-key" ? options->tlsKey
                                      : options->signingKey)
            = value;
        return true;
    }
    if (name == "--statement-minutes") {
        if (!parseInteger(value, 1, 7 * 24 * 60, &number))
            return *error = "bad --statement-minutes: " + value, false;
        options->statementSeconds = number * 60;
        return true;
    }
    if (name == "--share-hours") {
        if (!parseHours(value, &options->shareSeconds))
            return *error = "bad --share-hours: " + value, false;
        return true;
    }
    if (name == "--header-seconds") {
        if (!parseInteger(value, 1, 300, &number))
            return *error = "bad --header-seconds: " + value, false;
        options->headerSeconds = static_cast<int>(number);
        return true;
    }
    if (name == "--max-connections-per-address") {
        if (!parseInteger(value, 1, 64, &number))
            return *error = "bad --max-connections-per-address: " + value, false;
        options->connectionsPerAddress = static_cast<int>(number);
        return true;
    }
    *error = "unknown option: " + name;
    return false;
}

} // namespace

bool KCloudServerOptions::parse(
    const std::vector<std::string>& arguments, KCloudServerOptions* options, std::string* error)
{
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        if (name == "--help" || name == "-h") {
            options->help = true;
            continue;
        }
        if (i + 1 >= arguments.size()) {
            *error = name.rfind("--", 0) == 0 ? name + " needs a value" : "unknown option: " + name;
            return false;
        }
        if (!applyOption(name, arguments[++i], options, error))
            return false;
    }
    if (options->tlsCert.empty() != options->tlsKey.empty()) {
        *error = "--tls-cert and --tls-key go together";
        return false;
    }
    return true;
}

std::string KCloudServerOptions::usage()
{
    return "usage: crossaccounttransfer-cloud [options]\n"
           "  --listen <addr>            address to listen on (127.0.0.1)\n"
           "  --port <port>              port, 0 for any free one (0)\n"
           "  --data-dir <dir>           database and file contents ("
        + defaultDataDir()
        + ")\n"
          "  --account <id>:<name>:<password>  create or update an account (repeatable)\n"
          "  --accounts-file <file>     the same from a JSON array of {id, name, password}\n"
          "  --sample <account>:<path>  upload that file into the account at start, unless it\n"
          "                             holds a file of that name (repeatable)\n"
          "  --max-upload-bytes <n>     largest file accepted (67108864)\n"
          "  --token-hours <h>          sign-in lifetime in hours (12)\n"
          "  --log <file>               log file (stderr)\n"
          "  --tls-cert <pem> --tls-key <pem>  serve HTTPS (TLS 1.2 or later) with this\n"
          "                             certificate chain and key; plain HTTP without them\n"
          "  --signing-key <pem>        the key device statements are signed with, made\n"
          "                             when missing (<data dir>/signing-key.pem)\n"
          "  --statement-minutes <m>    lifetime of a device statement (60)\n"
          "  --share-hours <h>          lifetime of a share (24)\n"
          "  --header-seconds <s>       time a client has to send a request's headers (10)\n"
          "  --max-connections-per-address <n>  open connections per client address (8)\n"
          "  --help                     this text\n";
}

std::string KCloudServerOptions::defaultDataDir()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // An empty variable counts as unset. With neither variable the folder is relative to the
    // working directory.
    if (xdg && *xdg)
        return std::string(xdg) + "/crossaccounttransfer/cloud";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/crossaccounttransfer/cloud";
}

bool KCloudServerOptions::isValidAccountId(const std::string& id)
{
    // No colon may enter this set: parseAccount and parseSample split at the first one.
    static const std::regex word(R"([A-Za-z0-9_.@-]{1,64})");
    return std::regex_match(id, word);
}

bool KCloudServerOptions::isPlainText(const std::string& text, std::size_t maxBytes)
{
    if (text.empty() || text.size() > maxBytes)
        return false;
    std::size_t i = 0;
    while (i < text.size()) {
        // Plain char may be signed, and a byte such as 0xc3 would then compare as negative and
        // pass for ASCII.
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            if (lead < 0x20 || lead == 0x7f)
                return false;
            ++i;
            continue;
        }
        int extra = 0;
        std::uint32_t code = 0;
        if ((lead & 0xe0) == 0xc0) {
            extra = 1;
            code = lead & 0x1f;
        } else if ((lead & 0xf0) == 0xe0) {
            extra = 2;
            code = lead & 0x0f;
        } else if ((lead & 0xf8) == 0xf0) {
            extra = 3;
            code = lead & 0x07;
        } else {
            return false;
        }
        // The last byte of the sequence sits at i + extra and must lie inside the text, so a
        // cut-off character is refused before it is read.
        if (i + extra >= text.size())
            return false;
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            // Each following byte adds six bits: c3 a9 starts as 0x03 and becomes 0xe9.
            code = (code << 6) | (next & 0x3f);
        }
        // Smallest code that needs this many extra bytes; c0 af decodes to 0x2f, below 0x80, and
        // is refused as overlong. Surrogates and the control codes 0x80 to 0x9f are refused as
        // well.
        static const std::uint32_t smallest[] = { 0, 0x80, 0x800, 0x10000 };
        if (code < smallest[extra] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)
            || (code >= 0x80 && code < 0xa0))
            return false;
        i += extra + 1;
    }
    return true;
}
