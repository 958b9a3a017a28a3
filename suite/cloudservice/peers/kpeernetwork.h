#pragma once

#include "cloudservice/identity/kdevicestatement.h"
#include "cloudservice/identity/kserviceidentity.h"
#include "cloudservice/peers/kpeerlink.h"
#include "cloudservice/peers/kpeerrates.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <json/value.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>

struct KPeerFrame;
class KPeerServer;

// Messages between services over mutual TLS. Every client is asked for its certificate, and
// outgoing connections present this service's; a self-signed certificate counts as an identity
// only, the device id of its key. One outgoing link per device and address is kept and reused;
// requests wait for it while it connects, and a request for one address of a device never ends
// one for another. Links nobody uses are closed after a while. Callbacks are always called later,
// never from inside the call.
//
// Nothing a hello claims about the account is believed. With a cloud, a peer proves itself with
// the cloud's statement for its certificate's device; without one, by being a device we reached
// ourselves. Every record handed on says only what was proved (user_id, ext), and a peer that
// has not proved itself is told nothing about us but our device id and status.
class KPeerNetwork : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KPeerNetwork)

public:
    struct Limits
    {
        int maxFrameBytes = 256 * 1024;
        // Enough for every other computer of a LAN of 250 to check us at once; the last quarter
        // is kept for the devices we verified ourselves.
        int maxInbound = 384;
        int maxInboundPerAddress = 8;
        int handshakeTimeoutMs = 5000;
        // A link of ours with no request waiting and no frame either way for this long is closed.
        int idleTimeoutMs = 15000;
        // An inbound link of a device we verified, likewise: longer than the peer's own idle
        // time, so that the side that knows whether a request is on its way closes first.
        int inboundIdleTimeoutMs = 20000;
        // Outgoing links at once, one per device and address; at the bound the least recently
        // used one that nothing waits on is closed for a new one.
        int maxOutbound = 384;
        // Addresses of one device with a link each at once (it moved; someone announces it
        // elsewhere).
        int maxOutboundPerDevice = 4;
        // Requests waiting on one link that is still connecting.
        int maxWaitingPerLink = 64;
        // Bytes a link may hold unsent before its peer counts as not reading.
        qint64 maxUnsentBytes = 4 << 20;
        // Every hello, far below the frame limit: all a peer sends before it counts as anyone.
        int maxHelloBytes = 16 * 1024;
        // TLS handshakes begun a second from one address (a bucket of one second's worth);
        // beyond it a connection is closed before TLS.
        int maxHandshakesPerSecondPerAddress = 10;
        // Inbound connections presenting one certificate.
        int maxInboundPerDevice = 2;
        // Idle time of an inbound connection from a device we have not verified ourselves.
        int unknownIdleTimeoutMs = 10000;
        // With every inbound slot taken, the least recently used inbound link of a device we
        // verified is closed to admit a new connection, once it has been quiet this long (an
        // exchange under way is not cut).
        int evictableAfterMs = 1000;
        // Messages taken from one device: a bucket of this many, filled at the rate below.
        int maxMessageBurstPerDevice = 64;
        int maxMessagesPerSecondPerDevice = 16;
        // Message frame bytes taken from one device, likewise.
        qint64 maxMessageBytesBurstPerDevice = qint64(4) << 20;
        qint64 maxMessageBytesPerSecondPerDevice = qint64(1) << 20;
        // Devices remembered as verified (reached over a connection of ours), whose addresses
        // get the kept inbound slots.
        int maxKnownDevices = 1024;
    };
    // The ack code of a msg taken by a service that has no handler for messages.
    static constexpr int notHandledCode = 1;
    // The ack code of a msg beyond its device's rate: not taken, send it later.
    static constexpr int rateLimitedCode = 1009;

    // Two constructors rather than a defaulted Limits argument: a nested struct's member
    // initialisers cannot serve as a default argument inside its own class.
    explicit KPeerNetwork(const KServiceIdentity& identity, QObject* parent = nullptr);
    KPeerNetwork(const KServiceIdentity& identity, Limits limits, QObject* parent = nullptr);
    ~KPeerNetwork() override;

    bool listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const;
    // Sent in our hello; its identify_info.device_id is always our certificate's.
    void setLocalDevice(const Json::Value& deviceInfo);
    // With a cloud, statements are checked with its key (DER SubjectPublicKeyInfo; empty while
    // none is known, and then nobody is vouched for).
    void setCloudMode(bool cloud);
    void setCloudKey(const QByteArray& der);
    // Our statement, {"payload","signature"}, carried by every hello; null: none.
    void setLocalStatement(const Json::Value& statement);
    // Discovery off: inbound links only from devices we reached ourselves before.
    void setSilent(bool silent);
    // The statement of the device's latest hello, when it verified and is still valid now.
    std::optional<KDeviceStatement> vouchFor(const QString& deviceId) const;
    bool isVouched(const QString& deviceId) const { return vouchFor(deviceId).has_value(); }
    // A minimal hello has no device name (every full one has: names are never empty).
    static bool isFullHello(const Json::Value& device);

    // Connect (or reuse a link) to address:port, expecting deviceId; answers once with the peer's
    // record (its full hello once it sent one; its minimal one when the time is up first), or
    // ok=false, with a log line that says why (refused, closed before the hello, wrong identity,
    // timeout, no room for a link). Nothing of a failed verify stays behind: the next one tries
    // afresh.
    void verify(const QString& deviceId, const QHostAddress& address, quint16 port, int timeoutMs,
        std::function<void(bool ok, const Json::Value& peerDevice)> done);
    void ping(const QString& deviceId, const QHostAddress& address, quint16 port, int timeoutMs,
        std::function<void(bool answered)> done);
    // ack: the peer's code (0 delivered); -1 not reachable or no ack within timeoutMs
    void sendMessage(const QString& deviceId, const QHostAddress& address, quint16 port,
        const Json::Value& msg, bool held, int timeoutMs, std::function<void(int ack)> done);

    // Inbound: called for each msg frame of a verified peer, with its record as of now; returns
    // the ack code.
    using MessageHandler = std::function<int(const QString& peerDeviceId, const QHostAddress& from,
        const Json::Value& peerDevice, const Json::Value& msg, bool held)>;
    void setMessageHandler(MessageHandler handler);
    // A verified peer said hello (every hello but the first on our own connections, which
    // verify() answers), or what it proved changed.
    using HelloHandler = std::function<void(
        const QString& peerDeviceId, const QHostAddress& from, const Json::Value& peerDevice)>;
    void setHelloHandler(HelloHandler handler);

    // Connections accepted and not yet closed, handshaking ones included.
    int inboundCount() const { return m_inbound.size(); }
    int outboundCount() const { return int(m_outbound.size()); }
    // Our links to that device, at any of its addresses.
    int outboundCount(const QString& deviceId) const { return int(m_outbound.count(deviceId)); }

private:
    // A request until it is answered. Verify is answered by the peer's hello on a new link, and
    // by a ping round trip on a link already up, so that the hello it answers is the latest.
    struct Pending
    {
        enum class Kind { Verify, Ping, Message };
        Kind kind = Kind::Ping;
        QPointer<KPeerLink> link;
        bool sent = false;
        int timeoutMs = 0;
        // On m_clock; -1 before the request is placed.
        qint64 deadlineMs = -1;
        Json::Value msg;
        bool held = false;
        std::function<void(bool, const Json::Value&)> verified;
        std::function<void(bool)> pinged;
        std::function<void(int)> acked;
    };

    void acceptConnections();
    void armDeadlineTimer();
    void onDeadlines();
    // Before TLS: the kind of refusal and its reason when not.
    bool admits(const QHostAddress& from, int* kind, QString* refusal);
    void onIdentified(KPeerLink* link);
    int takeMessage(KPeerLink* link);
    void remember(const QString& deviceId, const QHostAddress& address);
    void forgetKnown(const QString& deviceId);
    bool isKnownAddress(const QHostAddress& address) const;
    void logRefusal(int kind, const QString& text);

    // Which links are kept (kpeernetwork_links.cpp).
    KPeerLink* outboundLink(const QString& deviceId, const QHostAddress& address, quint16 port);
    KPeerLink* findOutbound(
        const QString& deviceId, const QHostAddress& address, quint16 port) const;
    // Room for one more outgoing link, of that device; false with the reason when there is none.
    bool makeOutboundRoom(const QString& deviceId, QString* refusal);
    // With every inbound slot taken: the idle link of a verified device that may go for a new one.
    KPeerLink* inboundToGiveUp() const;
    void giveUpInbound(KPeerLink* link);
    void onLinkIdle(KPeerLink* link);
    bool hasPending(const KPeerLink* link) const;
    // The links requests wait on, found in one pass.
    QSet<const KPeerLink*> busyLinks() const;
    // The device answers at this link's address now: its links elsewhere go once unused.
    void closeOtherAddresses(KPeerLink* link);
    KPeerLink* connectLink(KPeerLink* link);
    void request(Pending pending, const QString& deviceId, const QHostAddress& address,
        quint16 port, int timeoutMs);
    void dispatch(quint64 id);
    void onLinkReady(KPeerLink* link);
    void onLinkClosed(KPeerLink* link);
    void onFrame(KPeerLink* link, const KPeerFrame& frame);
    void onHello(KPeerLink* link);
    void onTimeout(quint64 id);
    void answer(quint64 id, bool ok, int ack);
    void answerVerifies(KPeerLink* link);
    Json::Value helloDevice() const;
    KPeerLink::Settings linkSettings() const;
    QList<KPeerLink*> links() const;

    // Trust (kpeertrust.cpp).
    void updateVouch(KPeerLink* link);
    bool hasProved(const KPeerLink* link) const;
    void rememberReached(const QString& deviceId);
    // Sends the hello the link's peer may have now, unless it has it already (again: anyway).
    void sendDueHello(KPeerLink* link, bool again);
    KPeerFrame helloFrame(KPeerLink::HelloKind kind) const;
    // The peer's hello as we hand it on: the account only as vouched, ext written here.
    Json::Value recordOf(const KPeerLink* link) const;

    const KServiceIdentity m_identity;
    const Limits m_limits;
    KPeerServer* m_server;
    Json::Value m_localDevice;
    MessageHandler m_messageHandler;
    HelloHandler m_helloHandler;
    QSet<KPeerLink*> m_inbound;
    // By device id; one per address of it.
    QMultiHash<QString, KPeerLink*> m_outbound;
    std::map<quint64, Pending> m_pending;
    quint64 m_nextId = 1;
    // The pending requests by deadline, and one timer for the earliest: a timer of its own per
    // request would outlive its answer and cost a wake-up each.
    std::set<std::pair<qint64, quint64>> m_deadlines;
    QTimer m_deadlineTimer;
    qint64 m_armedForMs = -1;
    bool m_cloudMode = false;
    bool m_silent = false;
    QByteArray m_cloudKey;
    Json::Value m_localStatement;
    // Devices we reached ourselves, and the vouched ones; oldest first, bounded.
    QSet<QString> m_reached;
    QStringList m_reachedOrder;
    QHash<QString, KDeviceStatement> m_vouched;
    QStringList m_vouchedOrder;
    // Devices we reached ourselves and verified, with the address they answered at; oldest
    // first in the order.
    QHash<QString, QHostAddress> m_known;
    QStringList m_knownOrder;
    // How many known devices answered at each address (its text).
    QHash<QString, int> m_knownAddresses;
    KPeerRates m_handshakes;
    KPeerRates m_messages;
    KPeerRates m_messageBytes;
    QElapsedTimer m_clock;
    // A flood of refusals of one kind is told once a second, with how many were left untold.
    QHash<int, qint64> m_refusalLoggedMs;
    QHash<int, int> m_refusalsUntold;
};
