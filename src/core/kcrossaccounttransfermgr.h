#pragma once

#include "core/kincomingrequestlimit.h"
#include "core/ktransferpeercheck.h"
#include "softbus/protocol/devicerecords.h"
#include "softbus/protocol/transferrecords.h"
#include "storage/kstorage.h"
#include "storage/transferrecord.h"
#include "transfer/crossaccounttransfiledata.h"
#include "transfer/ksoftbusnotice.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class KReceiveMsgWidget;
class KSearchDeviceWidget;
class KSkin;

// The plug-in's root object: created by the host through CreateManagerImpl and kept until
// DeleteManagerImpl. Owns the host skin with the plug-in's resources and the snapshot of
// the remote feature configuration.
class KCrossAccountTransferMgr : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KCrossAccountTransferMgr)
public:
    explicit KCrossAccountTransferMgr(QObject* parent = nullptr);
    ~KCrossAccountTransferMgr() override;

    // The manager of this process; null before it is built and after it is destroyed.
    static KCrossAccountTransferMgr* instance();

    // Remote configuration; 0 and empty until it is loaded.
    QJsonObject deviceSupportVersion() const;
    int othersDeviceDisplayLimit() const { return m_config.othersDeviceDisplayLimit; }
    int sendFileTimeoutSecond() const { return m_config.sendFileTimeoutSecond; }
    int receiveFileTimeoutSecond() const { return m_config.receiveFileTimeoutSecond; }
    int sendEachOtherDays() const { return m_config.sendEachOtherDays; }
    int sendEachOtherTimes() const { return m_config.sendEachOtherTimes; }
    int cumulativeSendDays() const { return m_config.cumulativeSendDays; }
    int cumulativeSendTimes() const { return m_config.cumulativeSendTimes; }
    int displayDeviceNumber() const { return m_config.displayDeviceNumber; }
    int findNoDeviceTimeoutSecond() const { return m_config.findNoDeviceTimeoutSecond; }

    // How many of this computer's own requests are remembered as waiting; past it the oldest go.
    static constexpr int MaxWaitingTransfers = 256;
    // Told whether the soft-bus service delivered a message: its send answered with no error,
    // no failure code and no target it could not reach.
    using DeliveredCallback = std::function<void(bool delivered)>;

    // Outgoing transfer messages. deviceJson is a device in its soft-bus JSON form; a text that
    // does not read leaves the device at its defaults. True when the ping was placed. The
    // request names fileSize (UnknownFileSize: none); delivered hears false when the ping
    // failed or answered for no device or another one (nothing is sent then), else whether the
    // request itself was delivered.
    bool requestTransFileToNearfieldDevice(const QString& deviceJson, const QString& taskId,
        const QString& fileName, qint64 fileSize = CrossAccountTransFile::Protocol::UnknownFileSize,
        DeliveredCallback delivered = {});
    bool requestTransFileToNearfieldDevice(const SoftBus::Protocol::DeviceInfo& device,
        const QString& taskId, const QString& fileName,
        qint64 fileSize = CrossAccountTransFile::Protocol::UnknownFileSize,
        DeliveredCallback delivered = {});
    // False, sending nothing, unless this computer's request for taskId went to that device.
    bool sendTransFileToNearfieldDevice(
        const QString& deviceJson, const QString& taskId, const QString& fileInfoJson);
    // reason: one of CrossAccountTransFile::Protocol::CancelReason, else none is sent.
    bool cancelTransFileToNearfieldDevice(
        const QString& deviceJson, const QString& taskId, const QString& reason = QString());
    // Sends content as a message of the transfer ability to that one device. The log line names
    // the message's cmd and task id, never its content (which carries the share id).
    void sendMsg(const SoftBus::Protocol::DeviceInfo& device, const QString& content,
        DeliveredCallback delivered = {});
    // This computer agreed to the device's request taskId: the device may now send its file.
    void noteTaskAgreed(const QString& taskId, const SoftBus::Protocol::DeviceInfo& device);
    // The user answered the device's request taskId for good (declined it, or has its file), or
    // closed the bubble over these tasks: they no longer count against the device's bound.
    void noteTaskEnded(const QString& taskId, const SoftBus::Protocol::DeviceInfo& device);
    void noteTasksClosed(const QStringList& taskIds);

    // History store. Both answer failure (false, 0) when no user is signed in.
    bool insertMsg(const CrossAccountTransFile::TransferRecord& record);
    // The result reaches receiver's method as (int taskId, const QVariantMap& result).
    int selectMsgs(const QString& condition, QObject* receiver, const QString& method);

private Q_SLOTS:
    void onTesCfgInited();
    void onTaskStatusChange(CrossAccountTransFile::Protocol::CrossAccountTransFileData transInfo,
        SoftBus::Protocol::DeviceInfo deviceInfo);

    void onCloseSearchDevice(const KSearchDeviceWidget* obj);
    void onLoginStatusChanged();
    void onServiceConnectedChanged(bool connected);

public:
    // The host's entry: opens the search panel for the cloud file, or raises the one that is
    // open for it already.
    Q_INVOKABLE void showSearchDevicePanel(
        QString source, QString fileId, QString fileName, QString fileSize);

    // The device names of this computer's requests that wait on another computer (sent and not
    // yet refused, finished or withdrawn), oldest first; a name per request.
    Q_INVOKABLE QStringList waitingTransfers() const;
    // Withdraws every waiting request, telling the other computer why ("signedOut", "withdrawn",
    // "expired"); with "signedOut" the requests the bubble holds are also answered as closed
    // without an answer (reject reason 5). transfersWithdrawn follows, queued, once the service
    // answered each send (at once when there was none). The number of requests answered.
    Q_INVOKABLE int withdrawTransfers(const QString& reason);
    // The user signs out or another one signs in: withdrawTransfers("signedOut"), and the
    // panels and the bubble closed without asking.
    Q_INVOKABLE void endUserSession();

Q_SIGNALS:
    void transfersWithdrawn();

public:
    // The open search panels, in the order they were opened.
    QList<KSearchDeviceWidget*> searchPanels() const;
    // The incoming-transfer bubble; null until the first request, file or cancellation.
    KReceiveMsgWidget* bubble() const;

private:
    struct TesConfig
    {
        bool crossAccountTransferSwitch = false;
        int othersDeviceDisplayLimit = 0;
        int sendFileTimeoutSecond = 0;
        int receiveFileTimeoutSecond = 0;
        int sendEachOtherDays = 0;
        int sendEachOtherTimes = 0;
        int cumulativeSendDays = 0;
        int cumulativeSendTimes = 0;
        int displayDeviceNumber = 0;
        int findNoDeviceTimeoutSecond = 0;
        QString deviceSupportVersion;
    };

    void init();
    struct PendingRequest
    {
        QString askedDeviceId;
        QString taskId;
        QString fileName;
        qint64 fileSize = CrossAccountTransFile::Protocol::UnknownFileSize;
        DeliveredCallback delivered;
    };
    void onPingReply(int errorCode, const SoftBus::Protocol::PingNearFieldResult& result,
        const PendingRequest& request);
    void loadResources();
    void installTranslation();
    void waitForTesConfig();
    void loadTesCrossAccountTransfer();
    void unloadResources();
    void uninstallTranslation();
    void routeToPanel(const CrossAccountTransFile::Protocol::CrossAccountTransFileData& transInfo,
        const SoftBus::Protocol::DeviceInfo& deviceInfo);
    void routeToBubble(const CrossAccountTransFile::Protocol::CrossAccountTransFileData& transInfo,
        const SoftBus::Protocol::DeviceInfo& deviceInfo);
    void closeWindows();
    static QWidget* hostWindow();
    void trackPanel(KSearchDeviceWidget* panel);
    void dropGonePanels();

    void noteWaiting(const SoftBus::Protocol::DeviceInfo& device, const QString& taskId);
    void noteNotWaiting(const QString& taskId);
    // Follows the answers that end this computer's own requests.
    void noteReplyToOwnRequest(
        const CrossAccountTransFile::Protocol::CrossAccountTransFileData& transInfo);
    void followServiceConnection();
    void closeUserWindows();
    // The requests other computers addressed to this user, until answered, closed or cancelled:
    // a sign-out tells their senders at once.
    void noteIncoming(const CrossAccountTransFile::Protocol::CrossAccountTransFileData& transInfo,
        const SoftBus::Protocol::DeviceInfo& deviceInfo);
    void dismissIncoming(const QString& taskId, const SoftBus::Protocol::DeviceInfo& device,
        const DeliveredCallback& answered);
    // A request past the device's bound is answered "busy" and never shown.
    bool admitRequest(const CrossAccountTransFile::Protocol::CrossAccountTransFileData& transInfo,
        const SoftBus::Protocol::DeviceInfo& deviceInfo);

    KSoftBusNotice m_notice;
    KIncomingRequestLimit m_requestLimit;
    QElapsedTimer m_clock;
    KSkin* m_skin = nullptr;
    TesConfig m_config;
    KStorage m_store;
    // Not owned: a panel deletes itself when it is closed, and may be deleted by others.
    QList<QPointer<KSearchDeviceWidget>> m_panels;
    // Every panel made here that still exists: a closed one leaves m_panels at once but lives
    // on until its queued deletion runs.
    QList<QPointer<KSearchDeviceWidget>> m_livePanels;
    // Created at the first incoming request, file or cancellation; only hidden when closed.
    QPointer<KReceiveMsgWidget> m_bubble;
    KTransferPeerCheck m_peerCheck;
    // This computer's requests that wait on their device, and the order they were sent in.
    QHash<QString, SoftBus::Protocol::DeviceInfo> m_waiting;
    QStringList m_waitingOrder;
    // Task id -> the device whose request for it the bubble holds; at most MaxWaitingTransfers.
    QHash<QString, SoftBus::Protocol::DeviceInfo> m_incoming;
    // The user whose windows are open; a sign-out or another user closes them.
    QString m_userId;
    // Whether the host's channel to the service was connected when its login state last came:
    // the first state of a new connection (a service that restarted has nobody signed in, and
    // the host signs in again) is no sign-out.
    bool m_serviceLive = true;
};
