#pragma once

#include "ksoftbusbenchclient.h"
#include "support/knetworknamespaces.h"
#include "support/kserviceprocess.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// N computers in network namespaces on one bridge, a service on each with discovery off, and a
// program on each service's channel. Switched on at all of them, every program polls its
// service's list of online devices until it holds every other computer. Stopped and removed
// by the destructor, also after a failure.
class KManyComputers
{
public:
    explicit KManyComputers(int count);
    ~KManyComputers();
    KManyComputers(const KManyComputers&) = delete;
    KManyComputers& operator=(const KManyComputers&) = delete;

    // Builds the LAN and starts everything within the time; false with the reason.
    bool open(int timeoutMs, QString* error);
    const KNetworkNamespaces& lan() const { return *m_lan; }
    int count() const { return m_count; }

    // Switches discovery on everywhere and polls until every computer lists every other or
    // the time is up; the number of computers listing all the others.
    int switchOnUntilAllListAll(int timeoutMs);
    // Off everywhere, untimed, until every service answered (and so forgot every device).
    bool switchOff(int timeoutMs);
    // How many others each computer lists, after the last switch-on, fewest first.
    std::vector<int> listedCounts() const;
    // The lines on refusals and drops in the log of the computer listing the fewest, at most
    // that many of each kind (the text without its ids and numbers).
    QStringList refusalsAtFewest(int perKind) const;

private:
    struct Computer
    {
        std::unique_ptr<KServiceProcess> service;
        std::unique_ptr<KSoftBusBenchClient> client;
        bool polling = false;
        bool complete = false;
        int listed = 0;
    };

    bool startServices(int timeoutMs, QString* error);
    void onEvent(int index, const KSoftBusBenchClient::Event& event);
    bool placeAll(const SoftBus::Protocol::Operation& operation);
    bool allAnswered() const;

    int m_count;
    QTemporaryDir m_dir;
    std::unique_ptr<KNetworkNamespaces> m_lan;
    std::vector<Computer> m_computers;
    QSet<QString> m_ids;
    int m_complete = 0;
};
