// The cloud's statements about devices, as a receiving service weighs them.
#include "cloudservice/identity/kdevicestatement.h"
#include "support/casename.h"
#include "vouching/kstatementsigner.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Verdict = KDeviceStatement::Verdict;
using Claims = KStatementSigner::Claims;

// A fixed time handed to verify, so the verdicts do not depend on the machine's clock.
constexpr qint64 now = 1800000000;
const QString device = QString(64, QLatin1Char('a'));
const QString otherDevice = QString(64, QLatin1Char('b'));

// One statement as it would arrive: its two texts, the key it is checked with, for whom.
struct Offered
{
    QString payload;
    QString signature;
    QByteArray key;
    // The qualified name means the constant above; a plain device would name this very member.
    QString device = ::device;
};

// The baseline each case starts from: claims that are in order, signed by the key they are checked
// with. A case then spoils one thing, so its verdict points at that thing.
struct Signers
{
    KStatementSigner cloud;
    KStatementSigner stranger;

    Claims claims() const
    {
        Claims claims;
        claims.device = device;
        claims.issued = now - 60;
        claims.expires = now + 3600;
        return claims;
    }
    // The key offered is the cloud's even when the stranger signs, which is what the
    // SignedByAnotherKey case needs. The signature covers the raw payload bytes, not their base64
    // text.
    Offered signedBy(const KStatementSigner& signer, const QByteArray& payload) const
    {
        return { QString::fromLatin1(payload.toBase64()), signer.sign(payload),
            cloud.publicKeyDer() };
    }
    Offered offered(const Claims& claims) const
    {
        return signedBy(cloud, KStatementSigner::payloadOf(claims));
    }
    // The change is made before signing, so the signature stays good and the verdict has to come
    // from the claims themselves.
    Offered offered(const std::function<void(Claims&)>& change) const
    {
        Claims changed = claims();
        change(changed);
        return offered(changed);
    }
};

struct StatementCase
{
    const char* name;
    // A function rather than a ready value: the table is built during static initialisation,
    // before SetUpTestSuite has made the keys.
    std::function<Offered(const Signers&)> make;
    Verdict verdict;
    // Lets GoogleTest print the case's name instead of the raw bytes of the struct.
    friend void PrintTo(const StatementCase& c, std::ostream* out) { *out << c.name; }
};

class DeviceStatementTest : public ::testing::TestWithParam<StatementCase>
{
protected:
    // One pair of keys serves the whole suite. The cases take it as const and work on copies.
    static Signers* s_signers;
    static void SetUpTestSuite() { s_signers = new Signers; }
    static void TearDownTestSuite()
    {
        delete s_signers;
        s_signers = nullptr;
    }
};

Signers* DeviceStatementTest::s_signers = nullptr;

TEST_P(DeviceStatementTest, VouchesOnlyForAWellSignedCurrentStatementOfThatDevice)
{
    const Offered offered = GetParam().make(*s_signers);
    KDeviceStatement statement;
    EXPECT_EQ(KDeviceStatement::verify(
                  offered.payload, offered.signature, offered.key, offered.device, now, &statement),
        GetParam().verdict);
    // The filled statement is looked at only for a good verdict; for the others the test expects
    // nothing of it.
    if (GetParam().verdict == Verdict::Vouched) {
        EXPECT_EQ(statement.device, device);
        EXPECT_TRUE(statement.isValidAt(now));
        // The statement keeps the payload as the base64 text it came in, not decoded.
        EXPECT_EQ(statement.payload, offered.payload);
    }
}

QString tamperedPayload(const Signers& s)
{
    QByteArray payload = KStatementSigner::payloadOf(s.claims());
    // The quotes and the lower case limit the change to the account, as the name is "Bob". The
    // length stays the same, so nothing but the signature can tell.
    payload.replace("\"bob\"", "\"eve\"");
    return QString::fromLatin1(payload.toBase64());
}

// Boundaries come in pairs. Issued at now + 300 is still accepted and now + 301 is NotYetValid; an
// expiry equal to now already counts as Expired.
const StatementCase statementCases[] = {
    { "Good", [](const Signers& s) { return s.offered(s.claims()); }, Verdict::Vouched },
    { "EmptyNameIsFine",
        [](const Signers& s) { return s.offered([](Claims& c) { c.name.clear(); }); },
        Verdict::Vouched },
    { "IssuedWithinTheClockSkew",
        [](const Signers& s) { return s.offered([](Claims& c) { c.issued = now + 300; }); },
        Verdict::Vouched },
    { "TamperedPayload",
        [](const Signers& s) {
            Offered offered = s.offered(s.claims());
            // Swapped after signing, so the signature still belongs to the payload naming bob.
            offered.payload = tamperedPayload(s);
            return offered;
        },
        Verdict::BadSignature },
    { "SignedByAnotherKey",
        [](const Signers& s) {
            return s.signedBy(s.stranger, KStatementSigner::payloadOf(s.claims()));
        },
        Verdict::BadSignature },
    { "NoCloudKey",
        [](const Signers& s) {
            Offered offered = s.offered(s.claims());
            offered.key.clear();
            return offered;
        },
        Verdict::NoKey },
    { "CloudKeyNotP256",
        [](const Signers& s) {
            Offered offered = s.offered(s.claims());
            // One byte short, the DER can no longer be read as a key. The expected verdict is the
            // same as for an empty key.
            offered.key = offered.key.left(offered.key.size() - 1);
            return offered;
        },
        Verdict::NoKey },
    { "AnotherDevice",
        [](const Signers& s) {
            Offered offered = s.offered(s.claims());
            // The statement is sound but names the device of a's, while it is offered for the
            // device of b's.
            offered.device = otherDevice;
            return offered;
        },
        Verdict::WrongDevice },
    { "Expired", [](const Signers& s) { return s.offered([](Claims& c) { c.expires = now; }); },
        Verdict::Expired },
    { "NotYetValid",
        [](const Signers& s) { return s.offered([](Claims& c) { c.issued = now + 301; }); },
        Verdict::NotYetValid },
    { "OtherVersion", [](const Signers& s) { return s.offered([](Claims& c) { c.version = 2; }); },
        Verdict::WrongVersion },
    { "EmptyAccount",
        [](const Signers& s) { return s.offered([](Claims& c) { c.account.clear(); }); },
        Verdict::BadAccount },
    { "AccountOver128Characters",
        [](const Signers& s) {
            // One character over the limit; the wide-character case below uses exactly 128.
            return s.offered([](Claims& c) { c.account = QString(129, QLatin1Char('x')); });
        },
        Verdict::BadAccount },
    { "Account128WideCharacters",
        [](const Signers& s) {
            // Each of these characters takes three bytes in UTF-8, 384 in all, so the limit has to
            // count characters and not bytes.
            return s.offered([](Claims& c) { c.account = QString(128, QChar(0x62a5)); });
        },
        Verdict::Vouched },
    { "NameOver128Characters",
        [](const Signers& s) {
            return s.offered([](Claims& c) { c.name = QString(129, QLatin1Char('x')); });
        },
        Verdict::BadName },
    { "OversizedPayload",
        [](const Signers& s) {
            // This name also breaks the 128-character limit, so expecting Oversized fixes the
            // order: size is judged before the name.
            return s.offered([](Claims& c) { c.name = QString(2000, QLatin1Char('x')); });
        },
        Verdict::Oversized },
    { "OversizedSignature",
        [](const Signers& s) {
            Offered offered = s.offered(s.claims());
            // 260 is a multiple of 4, so the text is well-formed base64 for 195 bytes. It has to
            // fail for its length, before the signature is checked.
            offered.signature = QString(260, QLatin1Char('A'));
            return offered;
        },
        Verdict::Oversized },
    { "PayloadNotBase64",
        [](const Signers& s) {
            Offered offered = s.offered(s.claims());
            // Qt's default decoding skips characters outside the alphabet, which would give back
            // the signed bytes and a matching signature. BadBase64 therefore needs strict
            // decoding.
            offered.payload.insert(4, QLatin1Char('*'));
            return offered;
        },
        Verdict::BadBase64 },
    { "PayloadWithoutPadding",
        [](const Signers& s) {
            // Base64 has no padding when the length divides by 3. One more letter then leaves a
            // remainder of 1, so the loop runs at most once.
            Claims claims = s.claims();
            // A length that needs padding, whatever the device and times came to.
            while (KStatementSigner::payloadOf(claims).size() % 3 == 0)
                claims.name += QLatin1Char('b');
            const QByteArray payload = KStatementSigner::payloadOf(claims);
            Offered offered = s.signedBy(s.cloud, payload);
            // The signature fits these bytes, and the missing equals signs are the sole difference
            // from a good offer.
            offered.payload = QString::fromLatin1(
                payload.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals));
            return offered;
        },
        Verdict::BadBase64 },
    { "EmptySignature",
        [](const Signers& s) {
            Offered offered = s.offered(s.claims());
            // An empty signature counts as bad base64, not as a signature that fails to match.
            offered.signature.clear();
            return offered;
        },
        Verdict::BadBase64 },
    { "TimesNotIntegers",
        [](const Signers& s) {
            // Written by hand because Claims holds its times as integers and could not produce 1.0
            // or a quoted "2". It is signed by the cloud, so the signature is not the reason for
            // refusal.
            return s.signedBy(s.cloud,
                QByteArrayLiteral("{\"v\":1,\"account\":\"bob\",\"name\":\"Bob\",\"device\":\"")
                    + device.toLatin1()
                    + QByteArrayLiteral("\",\"issued\":1.0,\"expires\":\"2\"}"));
        },
        Verdict::BadPayload },
    { "AnExtraMember",
        [](const Signers& s) {
            QByteArray payload = KStatementSigner::payloadOf(s.claims());
            // Takes off the closing brace so that another member can follow; the new text brings
            // its own. The result is signed afterwards.
            payload.chop(1);
            return s.signedBy(s.cloud, payload + QByteArrayLiteral(",\"admin\":true}"));
        },
        Verdict::BadPayload },
    { "ARepeatedMember",
        [](const Signers& s) {
            QByteArray payload = KStatementSigner::payloadOf(s.claims());
            payload.chop(1);
            // A parser that keeps the last of two equal members would read eve here, one that
            // keeps the first bob. The payload has to be refused as a whole.
            return s.signedBy(s.cloud, payload + QByteArrayLiteral(",\"account\":\"eve\"}"));
        },
        Verdict::BadPayload },
    { "PayloadNotJson",
        [](const Signers& s) { return s.signedBy(s.cloud, QByteArrayLiteral("bob")); },
        Verdict::BadPayload },
};

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceStatementTest, ::testing::ValuesIn(statementCases), CaseName());

// Builds the statement directly, without verify, to test isValidAt alone. The expiry second itself
// is outside: with expires at now + 60, now + 59 is valid and now + 60 is not.
TEST(DeviceStatementValidity, AStatementThatWasGoodLapsesAtItsExpiry)
{
    KDeviceStatement statement;
    statement.device = device;
    statement.issued = now - 60;
    statement.expires = now + 60;
    EXPECT_TRUE(statement.isValidAt(now + 59));
    EXPECT_FALSE(statement.isValidAt(now + 60));
}

} // namespace
