#pragma once

#include "support/kserviceprocess.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

class KCoreApplication;
class KChannelCloudSvrProxy;

// Two computers' local cloud services on loopback as the soft-bus benchmarks use them: the
// module's soft-bus front on computer A (over the benchmark process's channel to A's service)
// and a program on computer B (its own channel to B's service, listening for messages). So the
// benchmark process, service A and service B: three processes, a local socket at each end and
// the services' mutual-TLS link between them.
class KSoftBusPair
{
public:
    KSoftBusPair(KCoreApplication& host, const QString& name);
    ~KSoftBusPair();
    KSoftBusPair(const KSoftBusPair&) = delete;
    KSoftBusPair& operator=(const KSoftBusPair&) = delete;

    // Starts both services, connects both sides, waits until each lists the other and makes one
    // round trip; false with a line (and the service's log) printed saying why.
    bool open();
    void close();

    // The module sends N bytes of content to B (sendMsg), the program on B sends the same
    // content back, and it ends when A's module listener has it.
    bool roundTrip(const QByteArray& content);
    // The module sends count messages of bytes each to B, at most window of them not yet at
    // the program on B; it ends when the program on B has been handed every one.
    bool flood(int count, int window, int bytes);
    // The end of both services' logs, after something did not arrive.
    void printLogTails() const;
    // Service A's and B's process ids (for their CPU time); empty before open.
    std::vector<qint64> servicePids() const;

private:
    class ModuleSide;
    class ProgramOnB;

    KServiceProcess::Options options(const QString& name) const;

    KCoreApplication& m_host;
    QTemporaryDir m_dir;
    quint16 m_multicastPort;
    KServiceProcess m_a;
    KServiceProcess m_b;
    std::unique_ptr<KChannelCloudSvrProxy> m_channelA;
    std::unique_ptr<ModuleSide> m_module;
    std::unique_ptr<ProgramOnB> m_programOnB;
};
