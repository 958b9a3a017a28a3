#pragma once

#include "kdeliverytally.h"
#include "kfaulthostprocess.h"
#include "support/kserviceprocess.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

// Names each case of a parameterised campaign after its "campaign" member ('-' made '_').
struct CampaignName
{
    template<typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        std::string name = info.param.campaign;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    }
};

// Two computers on loopback: the sender's and the receiver's local cloud service, each with its
// own data folder and discovery on one multicast port of the test's, and a campaign host on
// each (the sender's host sends, the receiver's host counts what the module's proxy hands it).
class ProcessCampaign : public ::testing::Test
{
public:
    // Generous: CI runs the services under AddressSanitizer on two cores.
    static constexpr int StartTimeoutMs = 60000;
    static constexpr int StepTimeoutMs = 30000;
    // How long the end of a campaign waits for the acked messages still on their way, and how
    // long a round of one waits for its own before it goes on (what is missing then is
    // counted at the end).
    static constexpr int DrainTimeoutMs = 20000;
    static constexpr int RoundDrainTimeoutMs = 5000;

protected:
    void SetUp() override;
    void TearDown() override;

    KServiceProcess::Options serviceOptions(const QString& name) const;
    // Both services, both hosts (or the sender's alone), the sender's host has found the
    // receiver.
    void startAll(bool receiverHost = true);
    // Asks the sender's host for count more messages and waits for their answers.
    void sendAndWait(int count);
    void startService(KServiceProcess& service);
    void restartService(KServiceProcess& service);
    void killAndRestart(KServiceProcess& service);
    void startReceiverHost();
    // Asks the sender's host to finish and waits until every acked message was handed (or the
    // drain time is up); the tally of the campaign.
    KDeliveryTally finish();
    KDeliveryTally tally() const;
    int answers() const;
    int acks() const;
    // Asks for one message after another until one is acked; false when none is in time.
    bool sendUntilAcked(int timeoutMs);
    // Prints the campaign's figure line: "faults: <campaign> <figures>".
    static void printFigures(const QString& campaign, const QString& figures);
    void expectNoLossNoRepeat(const KDeliveryTally& tally) const;

    QTemporaryDir m_dir;
    quint16 m_multicastPort = 0;
    std::unique_ptr<KServiceProcess> m_sender;
    std::unique_ptr<KServiceProcess> m_receiver;
    std::unique_ptr<KFaultHostProcess> m_senderHost;
    std::unique_ptr<KFaultHostProcess> m_receiverHost;
    // Given to the sender's host besides its socket, role and target.
    QStringList m_senderHostArguments;
};
