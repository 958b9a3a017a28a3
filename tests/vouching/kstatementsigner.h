#pragma once

#include <QByteArray>
#include <QString>

#include <json/value.h>

#include <memory>

// A cloud's signing key for tests: an EC P-256 key made on the spot, and the statements it
// signs as the cloud does (payload bytes, ECDSA with SHA-256, DER, standard base64).
class KStatementSigner
{
public:
    struct Claims
    {
        QString account = QStringLiteral("bob");
        QString name = QStringLiteral("Bob");
        QString device;
        qint64 issued = 0;
        qint64 expires = 0;
        int version = 1;
    };

    KStatementSigner();
    ~KStatementSigner();
    KStatementSigner(const KStatementSigner&) = delete;
    KStatementSigner& operator=(const KStatementSigner&) = delete;

    QByteArray publicKeyDer() const;
    // The payload as the cloud writes it, keys in its order.
    static QByteArray payloadOf(const Claims& claims);
    // Base64 of the DER signature over the bytes.
    QString sign(const QByteArray& payload) const;
    // {"payload","signature"} of the claims.
    Json::Value statement(const Claims& claims) const;
    // The lowercase hex SHA-256 of a DER SubjectPublicKeyInfo.
    static QString deviceIdOf(const QByteArray& publicKeyDer);

private:
    struct Key;
    std::unique_ptr<Key> m_key;
};
