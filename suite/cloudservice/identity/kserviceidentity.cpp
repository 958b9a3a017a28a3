/*
 * Gives the service a lasting identity by loading a P-256 key and its certificate from a folder,
 * or by making what can be made without changing an existing device id. loadOrCreate looks at
 * which of the two files exist and takes the load or the create path. Both end in adopt, which
 * checks key and certificate against each other and only then fills the members. The helpers in
 * the unnamed namespace wrap OpenSSL, hold its objects in unique_ptr and report failure as a null
 * pointer, an empty value or false. The static methods derive the id and public key of a
 * certificate held as a Qt object, through the same helpers.
 */
#include "cloudservice/identity/kserviceidentity.h"

#include "cloudservice/identity/katomicfile.h"
#include "zavlite/kxloggerlite.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace {

constexpr int validityDays = 3653; // ten years, leap days included
// A peer whose clock is behind ours would otherwise refuse a certificate made a moment ago.
constexpr long backdatedSeconds = 24 * 60 * 60;
constexpr int serialBits = 127; // positive and within the 20 octets X.509 allows
constexpr QFileDevice::Permissions ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions ownerOnlyFolder = ownerOnlyFile | QFileDevice::ExeOwner;
// load() tests the mode of key.pem against this mask: 0640 shares ReadGroup with it and is
// tightened, 0600 shares nothing and is left alone.
constexpr QFileDevice::Permissions groupAndOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup
    | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
    | QFileDevice::ExeOther;

// One deleter serves all four OpenSSL types: unique_ptr calls the overload for its pointer type,
// so an object reaches its own free function on every return path.
struct OpenSslFree
{
    void operator()(BIO* bio) const { BIO_free(bio); }
    void operator()(BIGNUM* number) const { BN_free(number); }
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Bio = std::unique_ptr<BIO, OpenSslFree>;
using BigNum = std::unique_ptr<BIGNUM, OpenSslFree>;
using PKey = std::unique_ptr<EVP_PKEY, OpenSslFree>;
using X509Ptr = std::unique_ptr<X509, OpenSslFree>;

void logIdentity(const QString& text)
{
    KxLoggerLite::writeInfo(L"service.identity", text.toStdWString());
}

// Returns false so that a caller can set the text and leave in one statement; with a null error
// the text is dropped.
bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// The BIO reads from the array itself without copying it, so the bytes must outlive the returned
// object. readKey and readCertificate use it only within their own call.
Bio memoryOf(const QByteArray& bytes)
{
    return Bio(BIO_new_mem_buf(bytes.constData(), bytes.size()));
}

// The data pointer belongs to the BIO and goes when it is freed, so the bytes are copied out while
// the caller still holds it.
QByteArray contentsOf(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(size));
}

// Null when the text holds no readable private key. The kind of key is not checked here, so
// callers follow up with isP256.
PKey readKey(const QByteArray& pem)
{
    Bio bio = memoryOf(pem);
    return PKey(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

X509Ptr readCertificate(const QByteArray& pem)
{
    Bio bio = memoryOf(pem);
    return X509Ptr(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

// OpenSSL reports the curve P-256 under the name prime256v1. The type is asked first because a key
// of another kind, such as RSA, has no group to read. The key must not be null; callers test that
// before.
bool isP256(EVP_PKEY* key)
{
    char group[64] = {};
    size_t length = 0;
    return EVP_PKEY_is_a(key, "EC")
        && EVP_PKEY_get_utf8_string_param(key, "group", group, sizeof group, &length)
        && QByteArray(group) == "prime256v1";
}

// Gives the whole SubjectPublicKeyInfo, algorithm and curve included, not just the bare point. As
// der starts out null, i2d_X509_PUBKEY allocates the buffer, which is copied and then released
// here. Empty on failure.
QByteArray publicKeyOfCertificate(X509* certificate)
{
    X509_PUBKEY* publicKey = X509_get_X509_PUBKEY(certificate);
    unsigned char* der = nullptr;
    const int size = publicKey ? i2d_X509_PUBKEY(publicKey, &der) : -1;
    if (size <= 0)
        return {};
    const QByteArray spki(reinterpret_cast<const char*>(der), size);
    OPENSSL_free(der);
    return spki;
}

// Hashes the public key and nothing else of the certificate, so a new certificate for the same
// key, with another serial and other dates, gives the same id.
QString deviceIdOfCertificate(X509* certificate)
{
    const QByteArray spki = publicKeyOfCertificate(certificate);
    if (spki.isEmpty())
        return {};
    return QString::fromLatin1(QCryptographicHash::hash(spki, QCryptographicHash::Sha256).toHex());
}

QString commonNameOf(X509* certificate)
{
    X509_NAME* subject = X509_get_subject_name(certificate);
    // The -1 starts the search at the first entry, so a subject with several common names yields
    // the first of them.
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index < 0)
        return {};
    ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
    unsigned char* utf8 = nullptr;
    // Converts whatever string type the entry uses and allocates the result, which has to be freed
    // after copying.
    const int size = ASN1_STRING_to_UTF8(&utf8, value);
    if (size < 0)
        return {};
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(utf8), size);
    OPENSSL_free(utf8);
    return name;
}

// Writes into the serial number the certificate already owns, so only the BIGNUM needs freeing.
// 127 bits take at most 16 octets and leave the sign bit clear.
bool setRandomSerial(X509* certificate)
{
    BigNum serial(BN_new());
    return serial && BN_rand(serial.get(), serialBits, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY)
        && BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate));
}

// A self-signed certificate for key whose common name is the key's device id.
X509Ptr makeCertificate(EVP_PKEY* key)
{
    X509Ptr certificate(X509_new());
    if (!certificate || !X509_set_version(certificate.get(), X509_VERSION_3)
        || !setRandomSerial(certificate.get()) || !X509_set_pubkey(certificate.get(), key)
        || !X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -backdatedSeconds)
        || !X509_time_adj_ex(X509_getm_notAfter(certificate.get()), validityDays, 0, nullptr))
        return nullptr;
    // The id is read back from the certificate, so the public key must have been set by now. Its
    // 64 hex digits just fit the 64 characters X.509 allows a common name.
    const QByteArray commonName = deviceIdOfCertificate(certificate.get()).toLatin1();
    // This points into the certificate, so the entry added below changes it directly. Signing has
    // to stay last, because the signature covers the names, the dates, the serial and the key.
    X509_NAME* subject = X509_get_subject_name(certificate.get());
    if (commonName.isEmpty()
        || !X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
            reinterpret_cast<const unsigned char*>(commonName.constData()), commonName.size(), -1,
            0)
        || !X509_set_issuer_name(certificate.get(), subject)
        || !X509_sign(certificate.get(), key, EVP_sha256()))
        return nullptr;
    return certificate;
}

// No cipher is given, so the PEM is unencrypted and the service starts without asking for a
// passphrase; the permissions of file and folder are what keep the key private.
QByteArray pemOfKey(EVP_PKEY* key)
{
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || !PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr))
        return {};
    return contentsOf(bio.get());
}

QByteArray pemOfCertificate(X509* certificate)
{
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || !PEM_write_bio_X509(bio.get(), certificate))
        return {};
    return contentsOf(bio.get());
}

bool readFile(const QString& path, QByteArray* contents, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, path + QStringLiteral(": ") + file.errorString());
    *contents = file.readAll();
    return true;
}

// Written whole or not at all. The permissions are set on the temporary file before the first
// byte, so a key is never readable by others, not even while it is being written.
bool writeFile(const QString& path, const QByteArray& contents,
    QFileDevice::Permissions permissions, QString* error)
{
    QString why;
    if (!KAtomicFile::write(path, contents, permissions, &why))
        return fail(error, QStringLiteral("cannot write the service's identity: ") + why);
    return true;
}

// mkpath also succeeds for a folder that already exists, so the permissions are set back to
// owner-only at each start and not just at the first.
bool makeFolder(const QString& dir, QString* error)
{
    if (!QDir().mkpath(dir))
        return fail(error, dir + QStringLiteral(": cannot make the folder"));
    if (!QFile::setPermissions(dir, ownerOnlyFolder))
        return fail(error, dir + QStringLiteral(": cannot restrict the folder to its owner"));
    return true;
}

} // namespace

// Begins by clearing the object, so after a failed call isNull() is true even if an earlier call
// had succeeded. With both files there it loads them; with neither it makes both; with the key
// alone it makes a certificate for that key; with the certificate alone it fails, since a new key
// would mean a new id.
bool KServiceIdentity::loadOrCreate(const QString& dir, QString* error)
{
    *this = KServiceIdentity();
    if (dir.isEmpty())
        return fail(error, QStringLiteral("no folder given for the service's identity"));
    if (!makeFolder(dir, error))
        return false;
    const QDir folder(dir);
    const QString keyPath = folder.filePath(QLatin1String(keyFileName));
    const QString certificatePath = folder.filePath(QLatin1String(certificateFileName));
    const bool haveKey = QFileInfo::exists(keyPath);
    const bool haveCertificate = QFileInfo::exists(certificatePath);
    if (haveKey && haveCertificate)
        return load(dir, error);
    if (haveCertificate)
        return fail(error,
            keyPath + QStringLiteral(" is missing beside ") + certificatePath
                + QStringLiteral(": the device id cannot be kept"));
    if (!haveKey)
        return create(dir, {}, error);
    // Only the certificate was lost (say, a stop between the two writes of the first start): a
    // new one for the same key keeps the device id.
    QByteArray keyPem;
    if (!readFile(keyPath, &keyPem, error))
        return false;
    logIdentity(certificatePath + QStringLiteral(" is missing; making a new one for the key"));
    return create(dir, keyPem, error);
}

bool KServiceIdentity::load(const QString& dir, QString* error)
{
    const QDir folder(dir);
    const QString keyPath = folder.filePath(QLatin1String(keyFileName));
    QByteArray keyPem;
    QByteArray certificatePem;
    if (!readFile(keyPath, &keyPem, error)
        || !readFile(folder.filePath(QLatin1String(certificateFileName)), &certificatePem, error))
        return false;
    // Only the key's mode matters, as the certificate is public. A key restored from a copy as
    // 0644 is put back to 0600 and then used, not refused.
    if (QFile::permissions(keyPath) & groupAndOthers) {
        if (!QFile::setPermissions(keyPath, ownerOnlyFile))
            return fail(error, keyPath + QStringLiteral(": cannot restrict the key to its owner"));
        logIdentity(keyPath + QStringLiteral(" was readable by others; restricted to its owner"));
    }
    if (!adopt(keyPem, certificatePem, error))
        return fail(error, dir + QStringLiteral(": ") + *error);
    return true;
}

// An empty existingKeyPem asks for a new key; otherwise the certificate is made for the given key
// and key.pem is not written again. Both texts are complete before the first write, so a failure
// to make either leaves the folder's files as they were.
bool KServiceIdentity::create(const QString& dir, const QByteArray& existingKeyPem, QString* error)
{
    const QDir folder(dir);
    const bool newKey = existingKeyPem.isEmpty();
    // release() gives both branches the same raw pointer type; key takes ownership again at once.
    PKey key(newKey ? EVP_EC_gen("P-256") : readKey(existingKeyPem).release());
    if (!key || !isP256(key.get()))
        return fail(error,
            folder.filePath(QLatin1String(keyFileName))
                + (newKey ? QStringLiteral(": cannot make a key")
                          : QStringLiteral(": not an EC P-256 private key")));
    const X509Ptr certificate = makeCertificate(key.get());
    const QByteArray keyPem = newKey ? pemOfKey(key.get()) : existingKeyPem;
    const QByteArray certificatePem
        = certificate ? pemOfCertificate(certificate.get()) : QByteArray();
    if (keyPem.isEmpty() || certificatePem.isEmpty())
        return fail(error, dir + QStringLiteral(": cannot make the certificate"));
    // The key goes first: a certificate alone could not be completed on the next start.
    if (newKey
        && !writeFile(folder.filePath(QLatin1String(keyFileName)), keyPem, ownerOnlyFile, error))
        return false;
    if (!writeFile(folder.filePath(QLatin1String(certificateFileName)), certificatePem,
            ownerOnlyFile | QFileDevice::ReadGroup | QFileDevice::ReadOther, error)) {
        // A key made just now and never shown to anyone is no identity yet: without it the next
        // start makes a whole new one rather than finding half of this one.
        if (newKey)
            QFile::remove(folder.filePath(QLatin1String(keyFileName)));
        // An existing key is kept here, so the next start finds it alone and tries again to make
        // its certificate.
        return false;
    }
    // Puts the texts just written through the same checks that load() applies on later starts.
    return adopt(keyPem, certificatePem, error);
}

// The members are set after the last check, so a failure leaves the identity null. Each text is
// parsed twice: by OpenSSL to check curve, pairing and name, and by Qt for the objects that are
// handed out.
bool KServiceIdentity::adopt(
    const QByteArray& keyPem, const QByteArray& certificatePem, QString* error)
{
    const PKey key = readKey(keyPem);
    if (!key || !isP256(key.get()))
        return fail(error, QStringLiteral("key.pem does not hold an EC P-256 private key"));
    const X509Ptr certificate = readCertificate(certificatePem);
    if (!certificate)
        return fail(error, QStringLiteral("cert.pem does not hold a certificate"));
    // The id below is taken from the certificate, so without this check the service could claim an
    // id whose private key it does not hold.
    if (X509_check_private_key(certificate.get(), key.get()) != 1)
        return fail(error, QStringLiteral("cert.pem is not the certificate of key.pem"));
    const QString id = deviceIdOfCertificate(certificate.get());
    // Peers compare the common name too, so a certificate naming another id would lock them out.
    if (commonNameOf(certificate.get()) != id)
        return fail(error, QStringLiteral("cert.pem does not name the key's device id"));
    const QSslKey qtKey(keyPem, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    const QSslCertificate qtCertificate(certificatePem, QSsl::Pem);
    if (qtKey.isNull() || qtCertificate.isNull())
        return fail(error, QStringLiteral("the TLS library does not read the key or certificate"));
    m_deviceId = id;
    m_certificate = qtCertificate;
    m_privateKey = qtKey;
    return true;
}

QString KServiceIdentity::deviceIdOf(const QSslCertificate& certificate)
{
    if (certificate.isNull())
        return {};
    const QByteArray der = certificate.toDer();
    // d2i_X509 moves the pointer it is given past what it has read, so it gets a variable of its
    // own; der must stay alive until the call returns.
    const unsigned char* data = reinterpret_cast<const unsigned char*>(der.constData());
    const X509Ptr parsed(d2i_X509(nullptr, &data, der.size()));
    return parsed ? deviceIdOfCertificate(parsed.get()) : QString();
}

// Takes the same way as deviceIdOf but stops before the hash: the SHA-256 of this result, in hex,
// is the device id.
QByteArray KServiceIdentity::publicKeyDerOf(const QSslCertificate& certificate)
{
    if (certificate.isNull())
        return {};
    const QByteArray der = certificate.toDer();
    const unsigned char* data = reinterpret_cast<const unsigned char*>(der.constData());
    const X509Ptr parsed(d2i_X509(nullptr, &data, der.size()));
    return parsed ? publicKeyOfCertificate(parsed.get()) : QByteArray();
}
