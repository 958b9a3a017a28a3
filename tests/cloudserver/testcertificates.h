#pragma once

#include <string>

// A throwaway CA and a server certificate it signed (SAN 127.0.0.1 and localhost), made with
// the OpenSSL API into a folder as PEM files: what the HTTPS tests serve and pin.
class TestCertificates
{
public:
    // False when OpenSSL could not make or write them.
    bool make(const std::string& folder);

    std::string caPath;
    std::string certPath;
    std::string keyPath;
};
