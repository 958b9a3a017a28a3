#pragma once

#include "cloudservice/identity/kserviceidentity.h"
#include "kfloodpeer.h"
#include "ksoftbusclient.h"
#include "softbus/protocol/devicerecords.h"
#include "support/knetworknamespaces.h"
#include "support/kserviceprocess.h"

#include <QHostAddress>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>

// Two services, A and B, each with a plain soft-bus client on its channel (no module; B's does
// not listen for messages), and whatever hostile peers a test makes with identities of their
// own. B is the one under attack; A is the honest computer that must still be served. On
// loopback the attacker comes from a second address of this computer; on a LAN of network
// namespaces (as root) A, B, the attacker and a computer that joins later each have one of
// their own, and the attacker's sockets are made on its computer.
class LimitsFixture : public ::testing::Test
{
public:
    enum class Lan { Loopback, Namespaces };
    enum Computer { ComputerA, ComputerB, Attacker, NewComputer, ComputerCount };

    // Generous: CI has two cores and also runs everything under a sanitizer.
    static constexpr int StartTimeoutMs = 60000;
    static constexpr int StepTimeoutMs = 30000;

protected:
    // Builds the LAN, or skips the test when it cannot be built here.
    void SetUp() override;
    void TearDown() override;
    // Tests on more than loopback say which LAN from their parameter.
    virtual Lan lan() const { return Lan::Loopback; }

    // Starts A and B, their clients connected and signed in, and waits until each lists the
    // other.
    void startBoth(const QStringList& extraArgsOfB = {});
    enum class User { SignedIn, NoneYet };
    std::unique_ptr<KServiceProcess> makeService(const QString& name, Computer computer,
        const QStringList& extraArgs, User user = User::SignedIn);
    // The address a computer's service listens on and its peers come from.
    QHostAddress addressOf(Computer computer) const;
    // The computer's network namespace; empty on loopback.
    QString netnsOf(Computer computer) const;
    // The interface that carries the LAN's multicast.
    QString lanInterface() const;
    // A peer with that identity on that computer, not yet connected.
    std::unique_ptr<KFloodPeer> peerOn(Computer computer, const KServiceIdentity& identity) const;
    void startToB(KFloodPeer& peer) const;
    bool connectToB(KFloodPeer& peer) const;
    // The online device of that id in the client's list, once it is there.
    std::optional<SoftBus::Protocol::DeviceInfo> listed(
        KSoftBusClient& client, const QString& deviceId, int timeoutMs = StepTimeoutMs);
    bool isListed(KSoftBusClient& client, const QString& deviceId);
    // True when A's service took a message for B: delivered, or held for it.
    bool aSendsToB(const QString& content, const QString& action);
    // A's client sends a message to B; true when a host that listens on B from now on hears it.
    bool messageFromAReachesB(const QString& content);
    // A's client pings B with the service's usual timeout; true when B answered.
    bool aPingsB();
    KServiceIdentity makeIdentity(const QString& name);
    int linesOf(const KServiceProcess& service, const QString& needle) const;

    QTemporaryDir m_dir;
    quint16 m_multicastPort = 0;
    std::unique_ptr<KNetworkNamespaces> m_namespaces;
    std::unique_ptr<KServiceProcess> m_serviceA;
    std::unique_ptr<KServiceProcess> m_serviceB;
    std::unique_ptr<KSoftBusClient> m_clientA;
    std::unique_ptr<KSoftBusClient> m_clientB;
    std::optional<SoftBus::Protocol::DeviceInfo> m_bSeenByA;
};

inline void PrintTo(LimitsFixture::Lan lan, std::ostream* out)
{
    *out << (lan == LimitsFixture::Lan::Loopback ? "Loopback" : "Namespaces");
}

inline const LimitsFixture::Lan bothLans[]
    = { LimitsFixture::Lan::Loopback, LimitsFixture::Lan::Namespaces };

// A test on both LANs.
class LanTest : public LimitsFixture, public ::testing::WithParamInterface<LimitsFixture::Lan>
{
protected:
    Lan lan() const override { return GetParam(); }
};

// A table of cases, each on both LANs: ::testing::Combine(::testing::ValuesIn(bothLans), cases).
template<typename Case>
class LanCaseTest : public LimitsFixture,
                    public ::testing::WithParamInterface<std::tuple<LimitsFixture::Lan, Case>>
{
protected:
    Lan lan() const override { return std::get<0>(this->GetParam()); }
    const Case& testCase() const { return std::get<1>(this->GetParam()); }
};

// Names a test after its LAN, and its case when it has one.
struct LanCaseName
{
    static std::string lanName(LimitsFixture::Lan lan)
    {
        return lan == LimitsFixture::Lan::Loopback ? "onLoopback" : "onNamespaces";
    }
    std::string operator()(const ::testing::TestParamInfo<LimitsFixture::Lan>& info) const
    {
        return lanName(info.param);
    }
    template<typename Case>
    std::string operator()(
        const ::testing::TestParamInfo<std::tuple<LimitsFixture::Lan, Case>>& info) const
    {
        return std::string(std::get<1>(info.param).name) + "_" + lanName(std::get<0>(info.param));
    }
};
