#pragma once

#include "kdiscoverydatagram.h"
#include "ktokenbucket.h"

#include "common/klogratelimiter.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <array>

class QTimer;
class QUdpSocket;

// Finds the other services on the LAN by UDP multicast, and lets them find this one. What a
// datagram claims is only a hint: the address is where it came from, and who the device is gets
// checked over TLS by whoever listens to deviceAnnounced. Everything that arrives is bounded: a
// rate of datagrams handled, a number of devices kept, a size per datagram.
class KLanDiscovery : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KLanDiscovery)
public:
    struct Options
    {
        QHostAddress group { QStringLiteral("239.255.77.77") };
        quint16 port = 37020;
        // Empty: the system's choice.
        QString interfaceName;
        int announceIntervalMs = 2000;
        int lostAfterMs = 7000;
        int maxDatagramsPerSecond = 100;
        // Verified devices kept (see confirm()).
        int maxDevices = 256;
        // Announced devices not yet verified: anyone can make up ids, so these take no place of
        // a verified device, and a few per source address keep one address from crowding out
        // a new computer at another.
        int maxCandidates = 64;
        int maxCandidatesPerAddress = 4;
        // An unverified device still announcing itself is offered again after this long.
        int unverifiedRetryMs = 5000;
        // A query is answered after a random delay up to this, so that a LAN full of services
        // does not answer in one burst.
        int maxAnswerDelayMs = 250;
    };

    explicit KLanDiscovery(QObject* parent = nullptr);
    // Says "bye" when still switched on.
    ~KLanDiscovery() override;

    // Binds the port and joins the group; once per object. False with error when it cannot.
    bool start(const Options& options, QString* error);
    // What announcements carry. Nothing is sent before the id is a device id and the port is set.
    void setLocal(const QString& deviceId, quint16 peerPort);
    // Off: sends "bye", neither announces nor answers, drops all devices (deviceLost each).
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    // Our info changed: announce now with gen+1.
    void bumpGeneration();
    // Asks every enabled service to announce itself.
    void query();
    // The device was verified where it was announced: it leaves the candidates for a place of
    // its own among the devices. Ignored for a device not announced (or no longer).
    void confirm(const QString& deviceId);

    // Starts at the wall clock in milliseconds, so that a service that restarted, even after a
    // crash, reads as changed to those that still remember it.
    quint64 generation() const { return m_generation; }
    int deviceCount() const { return m_devices.size(); }
    int candidateCount() const;

Q_SIGNALS:
    // A new device, or its address, port or gen changed.
    void deviceAnnounced(
        const QString& deviceId, const QHostAddress& address, quint16 peerPort, quint64 generation);
    // "bye", or not heard for lostAfterMs.
    void deviceLost(const QString& deviceId);

private:
    struct Device
    {
        QHostAddress address;
        quint16 peerPort = 0;
        quint64 generation = 0;
        qint64 heardMs = 0;
        // When it was first announced, to pick the oldest candidate.
        qint64 sinceMs = 0;
        // When deviceAnnounced last told of it.
        qint64 offeredMs = 0;
        bool confirmed = false;
    };
    enum Drop { RateLimit, Malformed, Oversized, DeviceLimit, CandidateLimit, DropKinds };
    struct DropTally
    {
        int count = 0;
        QHostAddress lastFrom;
    };

    bool checkOptions(const Options& options, QString* error) const;
    bool openSocket(const Options& options, QString* error);
    bool isLive() const;
    void goLive();
    void send(KDiscoveryDatagram::Type type);
    void scheduleAnswer();

    void readPending();
    void handle(const QByteArray& bytes, const QHostAddress& from);
    void handleAnnounce(const KDiscoveryDatagram& datagram, const QHostAddress& from);
    void handleBye(const KDiscoveryDatagram& datagram, const QHostAddress& from);
    bool admitCandidate(const QHostAddress& from);
    void sweepLost();
    void dropAllDevices();

    // A line about a device that anyone could have made up: one per kind every few seconds.
    void logLimited(const QString& kind, const QString& text);
    void countDrop(Drop kind, const QHostAddress& from);
    void reportDrops();
    QString dropReason(Drop kind) const;

    Options m_options;
    QUdpSocket* m_socket = nullptr;
    QTimer* m_announceTimer;
    QTimer* m_sweepTimer;
    QTimer* m_answerTimer;
    QTimer* m_dropReportTimer;
    QElapsedTimer m_clock;
    KTokenBucket m_bucket;
    KLogRateLimiter m_lines;

    QString m_deviceId;
    quint16 m_peerPort = 0;
    quint64 m_generation;
    bool m_enabled = false;
    bool m_sendFailing = false;

    QHash<QString, Device> m_devices;
    std::array<DropTally, DropKinds> m_drops;
};
