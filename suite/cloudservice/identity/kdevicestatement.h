#pragma once

#include <QByteArray>
#include <QString>

// What the cloud says of one device: that the device of this key belongs to this account, from
// issued until expires. It travels as the payload's bytes and an ECDSA P-256 signature over them,
// both in standard base64; only a statement whose signature verifies with the cloud's key, for
// the very device that presents it, and within its time, vouches for anything.
class KDeviceStatement
{
public:
    enum class Verdict {
        Vouched,
        NoKey,
        Oversized,
        BadBase64,
        BadSignature,
        BadPayload,
        WrongVersion,
        WrongDevice,
        NotYetValid,
        Expired,
        BadAccount,
        BadName,
    };

    // Texts as they travel; a payload of six short members and a DER signature fit well within.
    static constexpr int maxPayloadBase64 = 2048;
    static constexpr int maxSignatureBase64 = 256;
    static constexpr int maxAccountLength = 128;
    static constexpr int maxNameLength = 128;
    // Clocks of the cloud and of this computer may differ this much on "issued".
    static constexpr qint64 allowedSkewSeconds = 300;

    // Checks a statement for deviceId (the id of the certificate that presents it) at now, with
    // the cloud's key (DER SubjectPublicKeyInfo). out is filled only when it is Vouched.
    static Verdict verify(const QString& payload, const QString& signature,
        const QByteArray& cloudKeyDer, const QString& deviceId, qint64 nowSeconds,
        KDeviceStatement* out);
    static QString describe(Verdict verdict);
    // An EC P-256 public key as DER SubjectPublicKeyInfo.
    static bool isP256PublicKey(const QByteArray& der);
    // Standard base64 with padding, and nothing else: the text is exactly the encoding of what
    // it decodes to. False for anything else.
    static bool decodeBase64(const QString& text, QByteArray* out);

    // Verified once; a link may outlive the statement, so it is asked again at each use.
    bool isValidAt(qint64 nowSeconds) const;

    QString account;
    QString name;
    QString device;
    qint64 issued = 0;
    qint64 expires = 0;
    // As received, to pass on unchanged.
    QString payload;
    QString signature;
};
