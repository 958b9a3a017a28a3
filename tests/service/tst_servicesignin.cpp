// Signing in and out through the host channel.
#include "service/answer.h"
#include "softbus/business/kcommunicatorproxy.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace SoftBus::Protocol;
using SoftBus::Business::KCommunicatorProxy;
using SoftBus::Export::CobLifeState;

namespace {

KCloudUserInfo userInfo()
{
    KCloudUserInfo info;
    testChannel().getUserInfo(info);
    return info;
}

std::shared_ptr<Answer<DeviceResponse<DeviceInfo>>> currentDevice()
{
    auto answer = std::make_shared<Answer<DeviceResponse<DeviceInfo>>>();
    KCommunicatorProxy::instance()->getCurrentDeviceInfo(recordInto(answer));
    EXPECT_TRUE(waitForAnswer(answer));
    return answer;
}

// Puts the user of the other tests back, whatever this test did.
class ServiceSignIn : public ::testing::Test
{
protected:
    void TearDown() override
    {
        testChannel().signIn(QStringLiteral("user-1"), QStringLiteral("User One"), QString());
        CAT_TRY_EXPECT(userInfo().userId == QStringLiteral("user-1"), answerTimeoutMs);
    }
};

} // namespace

TEST_F(ServiceSignIn, startUserHasAPrivateDataFolder)
{
    ASSERT_TRUE(testChannel().isLogined());
    const KCloudUserInfo info = userInfo();
    EXPECT_EQ(info.userId, QStringLiteral("user-1"));
    EXPECT_EQ(QFileInfo(info.dataDir).fileName(), QStringLiteral("user-1"));
    EXPECT_TRUE(QFileInfo(info.dataDir).isDir());
    EXPECT_EQ(QFileInfo(info.dataDir).permissions() & (QFile::ReadOther | QFile::ReadGroup),
        QFile::Permissions());
}

TEST_F(ServiceSignIn, anotherUserBecomesTheDevicesUser)
{
    const QString userId = QStringLiteral("user two@example");
    testChannel().signIn(userId, QStringLiteral("User Two"), QString());
    CAT_TRY_ASSERT(userInfo().userId == userId, answerTimeoutMs);
    // An id that is no plain name is not used as a folder name.
    const QString hashed = QString::fromLatin1(
        QCryptographicHash::hash(userId.toUtf8(), QCryptographicHash::Sha1).toHex());
    EXPECT_EQ(QFileInfo(userInfo().dataDir).fileName(), hashed);
    EXPECT_EQ(currentDevice()->record.data.identify_info.user_id, userId);
}

TEST_F(ServiceSignIn, signedOutRequestsAreRefused)
{
    testChannel().signOut();
    CAT_TRY_ASSERT(!testChannel().isLogined(), answerTimeoutMs);
    const auto answer = currentDevice();
    // The transport or-s the channel's code 2 (not signed in) into its own failure code.
    EXPECT_EQ(answer->code, 0x1000000 | 2);
}
