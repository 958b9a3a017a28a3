#pragma once

#include "cloudservice/identity/kserviceidentity.h"
#include "ksoftbusclient.h"
#include "softbus/protocol/devicerecords.h"
#include "support/kserviceprocess.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

// Two services on loopback, A and B, each with a plain soft-bus client on its channel (no
// module; B's does not listen for messages), and whatever hostile peers a test makes with
// identities of their own. B is the one
// under attack; A is the honest computer that must still be served.
class LimitsFixture : public ::testing::Test
{
public:
    // Generous: CI has two cores and also runs everything under a sanitizer.
    static constexpr int StartTimeoutMs = 60000;
    static constexpr int StepTimeoutMs = 30000;

protected:
    void SetUp() override;
    void TearDown() override;

    // Starts A and B, their clients connected and signed in, and waits until each lists the
    // other.
    void startBoth(const QStringList& extraArgsOfB = {});
    std::unique_ptr<KServiceProcess> makeService(const QString& name, const QStringList& extraArgs);
    // The online device of that id in the client's list, once it is there.
    std::optional<SoftBus::Protocol::DeviceInfo> listed(
        KSoftBusClient& client, const QString& deviceId, int timeoutMs = StepTimeoutMs);
    bool isListed(KSoftBusClient& client, const QString& deviceId);
    // A's client sends a message to B; true when a host that listens on B from now on hears it.
    bool messageFromAReachesB(const QString& content);
    // A's client pings B with the service's usual timeout; true when B answered.
    bool aPingsB();
    KServiceIdentity makeIdentity(const QString& name);
    int linesOf(const KServiceProcess& service, const QString& needle) const;

    QTemporaryDir m_dir;
    quint16 m_multicastPort = 0;
    std::unique_ptr<KServiceProcess> m_serviceA;
    std::unique_ptr<KServiceProcess> m_serviceB;
    std::unique_ptr<KSoftBusClient> m_clientA;
    std::unique_ptr<KSoftBusClient> m_clientB;
    std::optional<SoftBus::Protocol::DeviceInfo> m_bSeenByA;
};
