#pragma once

#include "ksoftbusbenchclient.h"
#include "support/kserviceprocess.h"

#include <QSet>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

class KNetworkNamespaces;

// N services with a program on each that switches its discovery, and a search at the first one
// that counts the others it lists. On loopback they all share one address; in network
// namespaces (a bridged LAN the caller builds, as root) each has its own.
class KManyServices
{
public:
    explicit KManyServices(int count);
    KManyServices(const KManyServices&) = delete;
    KManyServices& operator=(const KManyServices&) = delete;

    // lan: null for loopback. All started with discovery off and the search made.
    bool open(const QString& folder, quint16 multicastPort, const KNetworkNamespaces* lan);
    // All N - 1 others listed at the first service within the time allowed.
    bool switchOnUntilListed();
    bool switchOff();
    int count() const { return m_count; }
    int listed() const { return m_listed.size(); }
    // What the observed service logged when not all were listed: how many devices its discovery
    // heard of and how many it verified, its lines on refusals and drops, and, apart, the lines
    // its log limiter left out, by kind. A left-out summary is neither a refusal nor a device.
    void printDiagnosis() const;

private:
    bool allConnected() const;
    bool allAnswered() const;
    bool switchAll(const SoftBus::Protocol::Operation& operation);
    void onObserved(const KSoftBusBenchClient::Event& event);

    int m_count;
    std::vector<std::unique_ptr<KServiceProcess>> m_services;
    std::vector<std::unique_ptr<KSoftBusBenchClient>> m_clients;
    QString m_observedId;
    quint64 m_searchId = 0;
    QSet<QString> m_listed;
};
