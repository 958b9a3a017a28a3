#pragma once

#include "cloudservice/softbus/kdevicesearches.h"
#include "cloudservice/softbus/kdevicetable.h"
#include "cloudservice/softbus/klocaldevice.h"
#include "cloudservice/softbus/kofflinestore.h"
#include "cloudservice/softbus/kservicesettings.h"
#include "common/klogratelimiter.h"
#include "lumoipc_types.h"
#include "softbus/protocol/communicationcontent.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <json/value.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class KChannelServer;
class KSoftBusLinks;

// The soft bus of the local cloud service: answers the module's "requestSoftBusCommunicator"
// calls on the channel, keeps each session's listens, registrations, abilities and searches,
// and raises the events the module listens for. Devices come from the LAN discovery and the
// verified peer links (KSoftBusLinks); what a peer sends is data and is checked as such.
class KSoftBusService : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KSoftBusService)
public:
    // The service's own event codes; the channel's codes (2 not signed in, 4 unreadable call)
    // come in the call's reply instead.
    enum Code : int {
        Ok = 0,
        UnknownOperation = 1001,
        BodyUnreadable = 1002,
        FileTasksUnsupported = 1003,
        NoSuchDevice = 1004,
        NotThisDevice = 1005,
        LimitReached = 1006,
        DiscoveryOff = 1007,
        // A peer's ack: its sender is not vouched for by the cloud (or, without one, not
        // taken without --allow-unvouched).
        NotVouched = 1008,
        // A peer's ack: no user is signed in there yet. The message is kept and offered
        // again; it may be for the user who signs in next.
        NoUserYet = 1010,
    };

    struct Config
    {
        QString dataDir;
        QString deviceId;
        // Given at start; otherwise the saved name, else the host name.
        QString deviceName;
        // Given at start; otherwise the saved switch (off on first start).
        std::optional<bool> discovery;
        quint16 peerPort = 0;
        QString ip;
        int maxMessageBytes = 64 * 1024;
        int maxDevices = 256;
        int maxQueuedPerPeer = 64;
        int maxQueuedTotal = 1024;
        // With a cloud: only devices the cloud vouches for are listed and heard.
        bool requireVouched = false;
        // Without a cloud: messages of devices nobody vouches for are taken too.
        bool allowUnvouched = false;
        // Announcements waiting to be verified, in all and from one address; verifications
        // running for one address.
        int maxUnverified = 64;
        int maxUnverifiedPerAddress = 4;
        int ackTimeoutMs = 5000;
        int verifyTimeoutMs = 5000;
        // How long a device said to be gone may take to answer the ping that confirms it.
        int lossCheckTimeoutMs = 2000;

        // The verification queue: a failed check is tried again after retryFirstMs, doubling
        // up to retryMaxMs (each with a random quarter more or less).
        int retryFirstMs = 1000;
        int retryMaxMs = 60000;
    };

    KSoftBusService(
        KChannelServer& channel, KSoftBusLinks& links, Config config, QObject* parent = nullptr);
    ~KSoftBusService() override;

    // The channel's handler of "requestSoftBusCommunicator"; public for the fuzz target.
    void handleCall(quint64 session, qint64 requestId, const zor::lumo::LumoIpcArg& arg);
    // An empty user id signs out.
    void signIn(const QString& userId, const QString& userName);
    bool isDiscoveryEnabled() const { return m_local.isOnline(); }
    // Why the service cannot run, or empty: a first start whose settings could not be written
    // (a full disk) would forget its name and switch at the next start.
    QString startError() const { return m_startError; }
    void setDiscoveryEnabled(bool enabled);
    const KLocalDevice& localDevice() const { return m_local; }
    // The signed-in user's data folder: <data dir>/users/<id, or hex SHA-1 of an id that is
    // not [A-Za-z0-9_-]{1,64}>.
    static QString userDataDir(const QString& dataDir, const QString& userId);

    // From the network.
    void onDeviceAnnounced(
        const QString& deviceId, const QHostAddress& address, quint16 peerPort, quint64 generation);
    void onDeviceLost(const QString& deviceId);
    int onPeerMessage(const QString& peerDeviceId, const QHostAddress& from,
        const Json::Value& peerDevice, const Json::Value& msg, bool held);
    void onPeerHello(
        const QString& peerDeviceId, const QHostAddress& from, const Json::Value& peerDevice);

Q_SIGNALS:
    // An announced device answered over TLS where it was announced, as itself: discovery may
    // keep it among the devices rather than the unverified candidates.
    void deviceVerified(const QString& deviceId);

private:
    struct Registration
    {
        SoftBus::Protocol::Operation operation;
        QString action;
    };
    struct Session
    {
        std::set<SoftBus::Protocol::Operation> listens;
        std::map<qint64, Registration> registrations;
    };
    // One send call being answered.
    struct Request
    {
        quint64 session = 0;
        qint64 taskId = 0;
        SoftBus::Protocol::Operation operation;
        std::string body;
    };
    // A message of the inbox whose (1,6) event is on its way to listening sessions: it leaves
    // the inbox once one of their sockets has the event's last byte.
    struct InFlight
    {
        QString userId;
        QString action;
        // The (1,13) registrations count it: one handed at its arrival is not counted unless
        // every session it went to closes before it is written.
        bool counted = false;
        std::set<quint64> sessions;
    };
    struct PingState;
    struct SendState;
    using Handler = void (KSoftBusService::*)(const Request&);

    // Calls, replies and events (ksoftbusservice.cpp).
    void handleSend(quint64 session, qint64 requestId, const std::string& content);
    void handleListen(quint64 session, qint64 requestId, const std::string& operation);
    void replyCode(quint64 session, qint64 requestId, int code);
    void replyReturn(quint64 session, qint64 requestId, const std::string& value);
    void answer(const Request& request, int code, const std::string& body, bool done = true);
    // False when nothing was sent (the session does not listen, or the event is too large);
    // otherwise written is told once, as KChannelServer::broadcast tells it.
    bool raise(quint64 session, const SoftBus::Protocol::Operation& operation, int code,
        const std::string& body, std::function<void(bool written)> written = {});
    void raiseAll(const SoftBus::Protocol::Operation& operation, const std::string& body);
    bool listens(quint64 session, const SoftBus::Protocol::Operation& operation) const;
    std::vector<quint64> sessionIds() const;
    void onSessionClosed(quint64 session);
    qint64 nextTaskId();
    static const std::map<SoftBus::Protocol::Operation, Handler>& handlers();
    void unknownOperation(const Request& request);
    void fileTask(const Request& request);

    // This device and the found ones (ksoftbusservice_devices.cpp).
    void isDeviceOnline(const Request& request);
    void appendDeviceAbility(const Request& request);
    void getDeviceInfoList(const Request& request);
    void getDeviceInfo(const Request& request);
    void getCurrentDeviceInfo(const Request& request);
    void renameDevice(const Request& request);
    void deleteDeviceInfo(const Request& request);
    void localChanged(const QStringList& keys);
    void noticeDevice(const SoftBus::Protocol::DeviceIdentify& device, int type,
        const QStringList& keys = QStringList());
    // An announced device to verify: where to reach it.
    struct Announcement
    {
        QHostAddress address;
        quint16 peerPort = 0;
        quint64 generation = 0;
        // Verified before at this address, or messages are held for it: served first.
        bool known = false;
    };
    bool queueVerification(const QString& deviceId, const Announcement& announcement);
    void startWaitingVerifications();
    int waitingIndexToStart() const;
    QHash<QString, int> verificationsByAddress() const;
    void startVerification(const QString& deviceId, const Announcement& announcement);
    void tryAnnouncedAddress(const QString& deviceId, const Announcement& announcement);
    void applyVerification(const QString& deviceId, const QHostAddress& address, quint16 peerPort,
        quint64 generation, bool ok, const Json::Value& peerDevice);
    void setDeviceOffline(const QString& deviceId);
    void verified(const QString& deviceId, const QHostAddress& address, quint16 peerPort,
        quint64 generation, bool ok, const Json::Value& peerDevice);
    void reportToSearches(const SoftBus::Protocol::DeviceInfo& device, int state);
    // A found device the module may see: with a cloud, only while it is vouched for.
    bool isListed(const QString& deviceId) const;
    // A shown device is hidden again, with the notices of one that went offline.
    void hideDevice(const QString& deviceId);
    bool saveSettings(QString* error = nullptr);

    // The verification queue's retries, its order and its log lines
    // (ksoftbusservice_discovery.cpp).
    struct Retry
    {
        Announcement announcement;
        int failures = 0;
        // -1 while it waits in the queue or is being tried.
        qint64 dueMs = -1;
        // When discovery last told of it: an unknown device it stopped offering is given up.
        qint64 offeredMs = 0;
    };
    bool isKnownAt(const QString& deviceId, const QHostAddress& address) const;
    bool isSameAnnouncement(const Announcement& a, const Announcement& b) const;
    bool isSameEndpoint(const Announcement& a, const Announcement& b) const;
    bool isWrongIdentity(const QString& deviceId, const QHostAddress& address, quint16 port) const;
    // True when the device was lost while it was being asked.
    bool finishVerifying(const QString& deviceId);
    void forgetAnnouncement(const QString& deviceId);
    void retryLater(const QString& deviceId, const Announcement& announcement);
    void startDueRetries();
    void armRetryTimer();
    void logLimited(const QString& kind, const QString& text);
    void flushLogLines();
    // The queue's monotonic clock; its timers are set up on first use.
    qint64 queueNowMs();

    // Discovery (ksoftbusservice_discovery.cpp).
    void discoverStart(const Request& request);
    void discoverContinue(const Request& request);
    void discoverSwitch(const Request& request);
    void reportKnownDevices(quint64 session, quint64 searchId);

    // Messages sent (ksoftbusservice_messages.cpp).
    void sendMsg(const Request& request);
    void sendDone(const std::shared_ptr<SendState>& state, int index, int ack);
    void finishSend(const std::shared_ptr<SendState>& state);
    void pingNearFieldDevice(const Request& request);
    void pingAnswered(const std::shared_ptr<PingState>& state, const QString& deviceId, bool ok);
    void finishPing(const std::shared_ptr<PingState>& state);
    void flushOutbox(const QString& deviceId);
    // Held messages a peer still listed did not take (no ack in time, its rate, its inbox full)
    // are offered again after a pause that doubles while it keeps not taking them, as long as
    // it stays online.
    void flushAgainLater(const QString& deviceId, bool kept);
    quint64 nextClientId();

    // Messages taken and the inbox (ksoftbusservice_inbox.cpp).
    void handleMsg(const Request& request);
    void queryOfflineMsg(const Request& request);
    void listenOfflineMsgNotice(const Request& request);
    // What the session was not sent yet of the signed-in user's inbox, in (1,6) events.
    void deliverInbox(quint64 session);
    void handOut(const std::vector<quint64>& sessions, const QList<KOfflineStore::Received>& msgs,
        bool counted);
    void handedOut(quint64 session, const QList<quint64>& msgIds, bool written);
    bool isHandedDirectly(quint64 msgId) const;
    // The signed-in user's inbox of that action (all when empty) but for what is handed directly.
    QList<KOfflineStore::Received> unread(const QString& action) const;
    void noticeUnread(const QString& action);
    std::vector<quint64> sessionsListeningForMessages() const;

    KChannelServer& m_channel;
    KSoftBusLinks& m_links;
    Config m_config;
    KServiceSettings m_settings;
    KLocalDevice m_local;
    KDeviceTable m_devices;
    KDeviceSearches m_searches;
    KOfflineStore m_store;
    QString m_userName;
    std::map<quint64, Session> m_sessions;
    QSet<QString> m_verifying;
    // The announcement being verified, so that verifications are shared out between addresses
    // and one of a new address starts at once; entries of ids no longer verifying are left for
    // the next clean-up.
    QHash<QString, Announcement> m_verifyingFrom;
    QSet<QString> m_confirmingLoss;
    // Announcements waiting for a free verification, oldest first.
    QHash<QString, Announcement> m_waitingVerification;
    QStringList m_waitingOrder;
    QSet<QString> m_flushing;
    QHash<QString, int> m_flushPauseMs; // by device, while a peer takes none for now
    QSet<QString> m_flushDue; // devices with an offer again waiting
    // Devices the module was told are online (and not told since that they are gone).
    QSet<QString> m_shown;
    int m_pendingPings = 0;
    int m_pendingSends = 0;
    qint64 m_lastTaskId = 0;
    quint64 m_lastClientId = 0;
    // By inbox id.
    std::map<quint64, InFlight> m_inFlight;
    QTimer m_expiry;
    QString m_startError;

    // The verification queue: failed checks waiting to be tried again (at most m_config's
    // maxDevices, maxUnverified of them of unknown devices), verifications of unknown devices
    // running, and the rate limit of the lines that announcements can cause.
    QHash<QString, Retry> m_retrying;
    QSet<QString> m_verifyingUnknown;
    QSet<QString> m_lostWhileVerifying;
    // The latest check of each device being verified: the answer of one it replaced (the
    // device was announced elsewhere meanwhile) says nothing about where it is now.
    QHash<QString, quint64> m_verifyingAttempt;
    quint64 m_lastAttempt = 0;
    QTimer m_retryTimer;
    QTimer m_lineFlush;
    QElapsedTimer m_queueClock;
    KLogRateLimiter m_lines;
};
