#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The command line of the cloud server, with its defaults.
struct KCloudServerOptions
{
    struct Account
    {
        std::string id;
        std::string name;
        std::string password;
    };
    // A file put into an account at start, unless it holds one of that name already.
    struct Sample
    {
        std::string account;
        std::string path;
    };

    std::string listenAddress = "127.0.0.1";
    // 0: any free port; the ready line names the one taken.
    int port = 0;
    std::string dataDir = defaultDataDir();
    // Created, or given this name and password when they exist already.
    std::vector<Account> accounts;
    std::vector<Sample> samples;
    std::int64_t maxUploadBytes = 64 * 1024 * 1024;
    std::int64_t tokenSeconds = 12 * 3600;
    std::string logFile;
    // Both or neither: HTTPS with this certificate chain and key (PEM), else plain HTTP.
    std::string tlsCert;
    std::string tlsKey;
    // Empty: signing-key.pem in the data folder.
    std::string signingKey;
    std::int64_t statementSeconds = 60 * 60;
    std::int64_t shareSeconds = 24 * 3600;
    // Time a client has for a request's headers (and the TLS handshake), from connecting.
    int headerSeconds = 10;
    int connectionsPerAddress = 8;
    // Work factor of the stored password hashes; only tests lower it.
    int passwordIterations = 200000;
    bool help = false;

    // arguments[0] is the program. False with error on an unknown option, a bad value or an
    // unreadable accounts file.
    static bool parse(const std::vector<std::string>& arguments, KCloudServerOptions* options,
        std::string* error);
    static std::string usage();
    // $XDG_DATA_HOME/crossaccounttransfer/cloud, else ~/.local/share/crossaccounttransfer/cloud.
    static std::string defaultDataDir();
    // Account ids are plain words, so they can stand in logs and URLs as they are.
    static bool isValidAccountId(const std::string& id);
    // Non-empty UTF-8 without control characters, at most maxBytes long.
    static bool isPlainText(const std::string& text, std::size_t maxBytes);
};
