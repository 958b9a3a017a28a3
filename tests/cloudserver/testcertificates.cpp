#include "testcertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace {

struct Free
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(X509* cert) const { X509_free(cert); }
};

bool addExtension(X509* cert, X509* issuer, int id, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, id, value);
    const bool added = extension && X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

std::unique_ptr<X509, Free> makeCert(const char* commonName, EVP_PKEY* key, X509* issuer,
    EVP_PKEY* issuerKey, long serial, bool isCa)
{
    std::unique_ptr<X509, Free> cert(X509_new());
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    const bool extended = isCa
        ? addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE")
            && addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign")
        : addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE")
            && addExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    if (!extended || X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0)
        return nullptr;
    return cert;
}

bool writePem(const std::string& path, X509* cert, EVP_PKEY* key)
{
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        return false;
    const bool written = cert
        ? PEM_write_X509(file, cert) == 1
        : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    return std::fclose(file) == 0 && written;
}

} // namespace

bool TestCertificates::make(const std::string& folder)
{
    caPath = folder + "/ca.pem";
    certPath = folder + "/server.pem";
    keyPath = folder + "/server-key.pem";
    std::unique_ptr<EVP_PKEY, Free> caKey(EVP_EC_gen("P-256"));
    std::unique_ptr<EVP_PKEY, Free> serverKey(EVP_EC_gen("P-256"));
    if (!caKey || !serverKey)
        return false;
    const auto ca = makeCert("Test CA", caKey.get(), nullptr, caKey.get(), 1, true);
    const auto server
        = ca ? makeCert("127.0.0.1", serverKey.get(), ca.get(), caKey.get(), 2, false) : nullptr;
    return server && writePem(caPath, ca.get(), nullptr)
        && writePem(certPath, server.get(), nullptr) && writePem(keyPath, nullptr, serverKey.get());
}
