#pragma once

#include "khostprocess.h"
#include "ksoftbusclient.h"
#include "softbus/protocol/devicerecords.h"
#include "support/knetworknamespaces.h"
#include "support/kserviceprocess.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

class KCrossAccountTransferMgr;

// Two computers meeting for real: A is this test process (the module linked in, its channel to
// A's service), B the command-line host with the module file, on B's service. The services run
// on loopback or, each in a network namespace of its own, on a bridged LAN. Everything a test
// starts is stopped and removed when it ends, also when it fails.
class NetworkFixture : public ::testing::Test
{
public:
    enum class Lan { Loopback, Namespaces };

    // Generous: CI has two cores and also runs everything under a sanitizer.
    static constexpr int StartTimeoutMs = 60000;
    static constexpr int StepTimeoutMs = 45000;

protected:
    void SetUp() override;
    void TearDown() override;

    // False with the reason when the LAN cannot be built here (not root, no ip tool).
    static bool lanAvailable(Lan lan, QString* why);
    // Builds the LAN and starts both services, A's host channel connected and the manager
    // created, and B's host running.
    void startBoth(Lan lan);
    void buildLan(Lan lan);
    KServiceProcess::Options serviceOptions(int index) const;
    void startService(KServiceProcess& service);
    // Waits until A's channel is connected to the running service A, signed in.
    void waitForChannelA();
    void createManagerA();
    void deleteManagerA();
    void startHostB();

    // The device of that id in A's list of online devices, once it is there.
    std::optional<SoftBus::Protocol::DeviceInfo> deviceSeenByA(const QString& deviceId);
    // A's current device record as its service reports it.
    std::optional<SoftBus::Protocol::DeviceInfo> currentDeviceOfA();
    // A's manager sends "request_transFile" for taskId to the device.
    void sendRequestFromA(const SoftBus::Protocol::DeviceInfo& device, const QString& taskId);
    // B's module read A's request for taskId: the notice listener's lines in B's host output,
    // with the sender A's verified device id.
    bool requestArrivedAtB(const QString& taskId, int timeoutMs);
    bool requestLinesAtB(const QString& taskId) const;

    QTemporaryDir m_dir;
    quint16 m_multicastPort = 0;
    Lan m_lan = Lan::Loopback;
    std::unique_ptr<KNetworkNamespaces> m_namespaces;
    std::unique_ptr<KServiceProcess> m_serviceA;
    std::unique_ptr<KServiceProcess> m_serviceB;
    std::unique_ptr<KHostProcess> m_hostB;
    QPointer<QObject> m_manager;
};
