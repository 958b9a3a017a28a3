#include "cloudservice/identity/kserviceidentity.h"
#include "support/casename.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

class ServiceIdentityTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_temp.isValid()); }

    QString dir(const QString& name) const { return m_temp.filePath(name); }
    QString keyPath(const QString& name) const
    {
        return QDir(dir(name)).filePath(QStringLiteral("key.pem"));
    }
    QString certificatePath(const QString& name) const
    {
        return QDir(dir(name)).filePath(QStringLiteral("cert.pem"));
    }
    KServiceIdentity create(const QString& name)
    {
        KServiceIdentity identity;
        QString error;
        EXPECT_TRUE(identity.loadOrCreate(dir(name), &error)) << error.toStdString();
        return identity;
    }

    QTemporaryDir m_temp;
};

TEST_F(ServiceIdentityTest, MadeOnceAndLoadedAgainWithTheSameDeviceId)
{
    const KServiceIdentity first = create(QStringLiteral("one"));
    const QByteArray key = readAll(keyPath(QStringLiteral("one")));
    const KServiceIdentity again = create(QStringLiteral("one"));

    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(first.deviceId()).hasMatch())
        << first.deviceId().toStdString();
    EXPECT_EQ(again.deviceId(), first.deviceId());
    EXPECT_EQ(again.certificate(), first.certificate());
    EXPECT_EQ(readAll(keyPath(QStringLiteral("one"))), key) << "loading rewrote the key";
    EXPECT_EQ(first.privateKey().algorithm(), QSsl::Ec);
    EXPECT_EQ(first.certificate().subjectInfo(QSslCertificate::CommonName),
        QStringList { first.deviceId() });
    EXPECT_GE(first.certificate().effectiveDate().daysTo(first.certificate().expiryDate()), 3650);
}

TEST_F(ServiceIdentityTest, KeyIsTheOwnersAloneInAFolderOfTheOwners)
{
    create(QStringLiteral("one"));
    const auto groupOrOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
        | QFileDevice::ExeOther;
    EXPECT_FALSE(QFile::permissions(keyPath(QStringLiteral("one"))) & groupOrOthers);
    EXPECT_FALSE(QFile::permissions(dir(QStringLiteral("one"))) & groupOrOthers);

    // A key someone made readable is restricted again when loaded.
    ASSERT_TRUE(QFile::setPermissions(keyPath(QStringLiteral("one")),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    create(QStringLiteral("one"));
    EXPECT_FALSE(QFile::permissions(keyPath(QStringLiteral("one"))) & groupOrOthers);
}

TEST_F(ServiceIdentityTest, DeviceIdOfACertificateIsItsDeviceId)
{
    const KServiceIdentity one = create(QStringLiteral("one"));
    const KServiceIdentity other = create(QStringLiteral("other"));

    EXPECT_EQ(KServiceIdentity::deviceIdOf(one.certificate()), one.deviceId());
    EXPECT_EQ(KServiceIdentity::deviceIdOf(other.certificate()), other.deviceId());
    EXPECT_NE(one.deviceId(), other.deviceId());
    EXPECT_TRUE(KServiceIdentity::deviceIdOf(QSslCertificate()).isEmpty());
}

TEST_F(ServiceIdentityTest, LostCertificateIsMadeAgainForTheSameKey)
{
    const KServiceIdentity first = create(QStringLiteral("one"));
    ASSERT_TRUE(QFile::remove(certificatePath(QStringLiteral("one"))));

    const KServiceIdentity again = create(QStringLiteral("one"));
    EXPECT_EQ(again.deviceId(), first.deviceId());
    EXPECT_EQ(KServiceIdentity::deviceIdOf(again.certificate()), first.deviceId());
}

// A folder whose files do not make one identity: loading fails and leaves the files as they
// were, since anything made in their place would be another device.
struct DamageCase
{
    const char* name;
    std::function<bool(const QString& key, const QString& certificate, const QString& otherDir)>
        damage;
};

void PrintTo(const DamageCase& c, std::ostream* out)
{
    *out << c.name;
}

class DamagedIdentityTest : public ServiceIdentityTest,
                            public ::testing::WithParamInterface<DamageCase>
{ };

TEST_P(DamagedIdentityTest, IsAnErrorAndNothingIsReplaced)
{
    create(QStringLiteral("one"));
    create(QStringLiteral("other"));
    ASSERT_TRUE(GetParam().damage(keyPath(QStringLiteral("one")),
        certificatePath(QStringLiteral("one")), dir(QStringLiteral("other"))));
    const QByteArray key = readAll(keyPath(QStringLiteral("one")));
    const QByteArray certificate = readAll(certificatePath(QStringLiteral("one")));

    KServiceIdentity identity;
    QString error;
    EXPECT_FALSE(identity.loadOrCreate(dir(QStringLiteral("one")), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(identity.deviceId().isEmpty());
    EXPECT_EQ(readAll(keyPath(QStringLiteral("one"))), key);
    EXPECT_EQ(readAll(certificatePath(QStringLiteral("one"))), certificate);
    EXPECT_EQ(QFile::exists(keyPath(QStringLiteral("one"))), !key.isEmpty());
}

const DamageCase damageCases[] = {
    { "DamagedKey",
        [](const QString& key, const QString&, const QString&) {
            return writeAll(
                key, "-----BEGIN PRIVATE KEY-----\nbm90IGEga2V5\n-----END PRIVATE KEY-----\n");
        } },
    { "DamagedCertificate",
        [](const QString&, const QString& certificate, const QString&) {
            return writeAll(certificate, readAll(certificate).left(200));
        } },
    { "CertificateOfAnotherKey",
        [](const QString&, const QString& certificate, const QString& otherDir) {
            return writeAll(
                certificate, readAll(QDir(otherDir).filePath(QStringLiteral("cert.pem"))));
        } },
    { "KeyOfAnotherCertificate",
        [](const QString& key, const QString&, const QString& otherDir) {
            return writeAll(key, readAll(QDir(otherDir).filePath(QStringLiteral("key.pem"))));
        } },
    { "KeyMissing",
        [](const QString& key, const QString&, const QString&) {
            return QFile::remove(key);
        } },
};
INSTANTIATE_TEST_SUITE_P(Cases, DamagedIdentityTest, ::testing::ValuesIn(damageCases), CaseName());

} // namespace
