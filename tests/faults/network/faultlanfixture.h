#pragma once

#include "kdelaylink.h"
#include "ksoftbusclient.h"
#include "softbus/protocol/devicerecords.h"
#include "support/knetworknamespaces.h"
#include "support/kserviceprocess.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

// A LAN of network namespaces with one real service on each computer and a plain soft-bus
// client on each service's channel. Computer 0 is the receiver: its service listens at the
// socket the process's own host channel (and so the module's soft-bus front) is bound to.
// Computer 1 is the sender. Skips without root, ip or the tools a campaign names.
class FaultLanFixture : public ::testing::Test
{
public:
    enum Computer { Receiver = 0, Sender = 1 };

    // Generous: CI has two cores and may run a sanitizer build.
    static constexpr int StartTimeoutMs = 60000;
    static constexpr int StepTimeoutMs = 30000;

protected:
    void TearDown() override;

    // Skips the test (the caller returns when IsSkipped()) unless root, ip and these tools.
    void requireTools(const QStringList& tools);
    // Builds the LAN and starts every service; a failure fails the test.
    void startLan(int computers, const QStringList& extraArgs = {});
    // The two halves of it, for campaigns that change the LAN before the services start.
    void buildLan(int computers);
    void startServices(const QStringList& extraArgs = {});
    KServiceProcess& service(int computer) { return *m_services.at(size_t(computer)); }
    KSoftBusClient& client(int computer) { return *m_clients.at(size_t(computer)); }
    int computers() const { return int(m_services.size()); }

    // The online devices the computer's service lists now (their device ids); nullopt when it
    // did not answer.
    std::optional<QStringList> onlineAt(int computer, int timeoutMs = 3000);
    // The record of `other` as `computer` lists it, once it does within the time.
    std::optional<SoftBus::Protocol::DeviceInfo> listed(
        int computer, int other, int timeoutMs = StepTimeoutMs);
    // How many computers list all the others, polled until all do or the time is up.
    int waitAllListAll(int timeoutMs);
    // The resident memory of the computer's service in KiB (0 when it cannot be read).
    qint64 residentKiB(int computer) const;

    QTemporaryDir m_dir;
    quint16 m_multicastPort = 0;
    std::unique_ptr<KNetworkNamespaces> m_lan;
    std::vector<std::unique_ptr<KServiceProcess>> m_services;
    std::vector<std::unique_ptr<KSoftBusClient>> m_clients;
    // Ended before the LAN they are part of.
    std::vector<std::unique_ptr<KDelayLink>> m_delayLinks;
};
