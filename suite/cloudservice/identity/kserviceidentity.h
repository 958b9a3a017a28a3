#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

// Who this service is to other computers: an EC P-256 key and a self-signed certificate for it,
// kept in a folder of their own. The device id is derived from the public key alone, so it stays
// the same across restarts and no computer can present another's id without its private key.
class KServiceIdentity
{
public:
    static constexpr const char* keyFileName = "key.pem";
    static constexpr const char* certificateFileName = "cert.pem";

    // Loads key.pem (0600) and cert.pem from dir, or makes them on first start: an EC P-256 key and
    // a self-signed X.509 certificate (10 years, CN = the device id). False with error when it
    // cannot. Files that do not read, or a certificate that is not the key's, are an error and are
    // left as they are: replacing them would give this computer another device id.
    bool loadOrCreate(const QString& dir, QString* error);

    // Lowercase hex SHA-256 of the certificate's SubjectPublicKeyInfo (DER), 64 characters.
    QString deviceId() const { return m_deviceId; }
    QSslCertificate certificate() const { return m_certificate; }
    QSslKey privateKey() const { return m_privateKey; }
    bool isNull() const { return m_deviceId.isEmpty(); }
    // The certificate's SubjectPublicKeyInfo in DER: what the cloud is asked to vouch for.
    QByteArray publicKeyDer() const { return publicKeyDerOf(m_certificate); }

    // The same derivation, for a peer's certificate; empty for a null or unreadable one.
    static QString deviceIdOf(const QSslCertificate& certificate);
    static QByteArray publicKeyDerOf(const QSslCertificate& certificate);

private:
    bool load(const QString& dir, QString* error);
    bool create(const QString& dir, const QByteArray& existingKeyPem, QString* error);
    bool adopt(const QByteArray& keyPem, const QByteArray& certificatePem, QString* error);

    QString m_deviceId;
    QSslCertificate m_certificate;
    QSslKey m_privateKey;
};
