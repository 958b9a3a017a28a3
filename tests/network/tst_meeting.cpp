#include "networkfixture.h"
#include "support/casename.h"

namespace {

struct LanCase
{
    const char* name;
    NetworkFixture::Lan lan;
};

void PrintTo(const LanCase& c, std::ostream* out)
{
    *out << c.name;
}

class ComputersMeet : public NetworkFixture, public ::testing::WithParamInterface<LanCase>
{
protected:
    QString expectedAddressOfB() const
    {
        // Index 1 is B's namespace, as in serviceOptions. The value is valid only after startBoth
        // has built the LAN.
        return m_lan == Lan::Namespaces ? m_namespaces->address(1) : QStringLiteral("127.0.0.1");
    }
};

TEST_P(ComputersMeet, findEachOtherAndARequestReachesTheOtherModuleFromTheVerifiedSender)
{
    QString why;
    if (!lanAvailable(GetParam().lan, &why))
        GTEST_SKIP() << why.toStdString();
    startBoth(GetParam().lan);
    ASSERT_FALSE(HasFatalFailure());

    const auto b = deviceSeenByA(m_serviceB->deviceId());
    ASSERT_TRUE(b) << "A never listed B\n" << m_serviceA->log().toStdString();
    EXPECT_EQ(b->identify_info.device_name, QStringLiteral("Computer B"));
    // Without a cloud nobody vouches for B's account: B's hello claims it, and A shows none.
    EXPECT_EQ(b->identify_info.user_id, QString());
    EXPECT_EQ(b->ext, QStringLiteral(R"({"vouched":false})"));
    EXPECT_EQ(b->net_info.ip, expectedAddressOfB());
    EXPECT_TRUE(b->net_info.ports.contains(m_serviceB->peerPort()));

    // B's host tells what its service reports: this device, and A coming online.
    EXPECT_TRUE(
        m_hostB->waitForOutput(QStringLiteral("this device: id=%1 name=Computer B user=user-b")
                                   .arg(m_serviceB->deviceId()),
            StepTimeoutMs))
        << m_hostB->output().toStdString();
    // A was found before B's host connected, or while it runs: either way it is told.
    const QString aOnline = QStringLiteral("device online: id=%1").arg(m_serviceA->deviceId());
    EXPECT_TRUE(m_hostB->waitForOutput(aOnline, StepTimeoutMs)) << m_hostB->output().toStdString();

    sendRequestFromA(*b, QStringLiteral("71001"));
    EXPECT_TRUE(requestArrivedAtB(QStringLiteral("71001"), StepTimeoutMs))
        << m_hostB->output().toStdString() << "\nB's service:\n"
        << m_serviceB->log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Lans, ComputersMeet,
    ::testing::Values(LanCase { "loopback", NetworkFixture::Lan::Loopback },
        LanCase { "bridgedNamespaces", NetworkFixture::Lan::Namespaces }),
    CaseName());

} // namespace
