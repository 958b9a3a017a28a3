#pragma once

#include "softbus/business/ikcommunicator.h"
#include "softbus/business/kmsgrepeatfilter.h"
#include "softbus/protocol/communicationcontent.h"
#include "softbus/protocol/devicerecords.h"
#include "softbus/protocol/messagerecords.h"
#include "softbus/protocol/requestrecords.h"
#include "softbus/protocol/softbuserror.h"
#include "softbus/protocol/transferrecords.h"

#include <QList>
#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace SoftBus::Business {

// The plug-in's one front to the soft-bus service: one operation per service call, typed
// replies and events, and the listeners that must be registered again after a reconnect.
// Each (1,6) message reaches the listeners once, however often the service hands it.
// Everything runs on the user-interface thread.
class KCommunicatorProxy
{
public:
    template<typename Record>
    using ReplyCallback = std::function<void(int code, const Record& record)>;
    template<typename Record>
    using ListenCallback
        = std::function<SoftBus::Export::CobLifeState(int code, const Record& record)>;
    using FlagCallback = std::function<void(int code, bool flag)>;
    using DiscoverIdCallback = std::function<void(int code, quint64 discoverId)>;
    using OnlineChangeCallback
        = std::function<SoftBus::Export::CobLifeState(int code, bool online)>;

    using LastModifiedReply
        = ReplyCallback<SoftBus::Protocol::DeviceResponse<SoftBus::Protocol::LastModifiedTime>>;
    using DeviceListReply
        = ReplyCallback<SoftBus::Protocol::DeviceResponse<SoftBus::Protocol::DeviceInfoList>>;
    using DeviceReply
        = ReplyCallback<SoftBus::Protocol::DeviceResponse<SoftBus::Protocol::DeviceInfo>>;

    // The process-wide proxy over the host channel; made on first use and never destroyed.
    static KCommunicatorProxy* instance();

    // Talks through a KCommunicatorIpc of its own whose reconnects re-register this proxy.
    KCommunicatorProxy();
    explicit KCommunicatorProxy(std::unique_ptr<IKCommunicator> communicator);
    ~KCommunicatorProxy();
    KCommunicatorProxy(const KCommunicatorProxy&) = delete;
    KCommunicatorProxy& operator=(const KCommunicatorProxy&) = delete;

    SoftBus::Export::CobLifeState isDeviceOnline(FlagCallback callback);
    SoftBus::Export::CobLifeState appendDeviceAbility(
        const SoftBus::Protocol::Ability& ability, LastModifiedReply callback);
    SoftBus::Export::CobLifeState getDeviceInfoList(int status, DeviceListReply callback);
    SoftBus::Export::CobLifeState getDeviceInfo(
        const SoftBus::Protocol::DeviceKey& device, DeviceReply callback);
    SoftBus::Export::CobLifeState getCurrentDeviceInfo(DeviceReply callback);
    SoftBus::Export::CobLifeState renameDevice(
        const SoftBus::Protocol::DeviceNameRequest& request, LastModifiedReply callback);
    SoftBus::Export::CobLifeState deleteDeviceInfo(
        const SoftBus::Protocol::DeviceKey& device, LastModifiedReply callback);
    SoftBus::Export::CobLifeState sendMsg(const SoftBus::Protocol::SendMsgRequest& request,
        ReplyCallback<SoftBus::Protocol::AckMsg> callback);
    SoftBus::Export::CobLifeState handleMsg(const SoftBus::Protocol::HandleMsgRequest& request,
        ReplyCallback<SoftBus::Protocol::AckProcess> callback);
    SoftBus::Export::CobLifeState queryOfflineMsg(
        const SoftBus::Protocol::QueryOfflineMsgRequest& request,
        ReplyCallback<SoftBus::Protocol::RecvUnread> callback);
    // The service waits up to timeout itself; no timer is kept here.
    SoftBus::Export::CobLifeState pingNearFieldDevice(
        const QList<SoftBus::Protocol::DeviceInfo>& devices, int timeout,
        ReplyCallback<SoftBus::Protocol::PingNearFieldResult> callback);
    SoftBus::Export::CobLifeState recoverTaskByOwnerId(const std::string& ownerId, bool isSender,
        const SoftBus::Protocol::DeviceInfo& device, FlagCallback callback);
    SoftBus::Export::CobLifeState resumeTaskByOwnerId(const std::string& ownerId);
    SoftBus::Export::CobLifeState pauseTaskByOwnerId(const std::string& ownerId);
    SoftBus::Export::CobLifeState cancelTaskByOwnerId(const std::string& ownerId);
    SoftBus::Export::CobLifeState discoverServiceSearch(
        const SoftBus::Protocol::DiscoverServiceRequest& request, DiscoverIdCallback callback);

    // The raw envelope operations; callbacks get the transport's envelopes unconverted.
    SoftBus::Export::CobLifeState send(
        const SoftBus::Protocol::Internal::CommunicationContent& content, ContentCallback callback);
    SoftBus::Export::CobLifeState listenMessage(
        const SoftBus::Protocol::Operation& operation, ContentCallback callback);

    // Messages whose body action equals action exactly.
    SoftBus::Export::CobLifeState listenMsg(
        const std::string& action, ListenCallback<SoftBus::Protocol::KMsg> callback);
    SoftBus::Export::CobLifeState listenDeviceInfoChange(
        ListenCallback<SoftBus::Protocol::NoticeStatus> callback);
    // Called only when the device's online flag differs from the last one any listener saw.
    SoftBus::Export::CobLifeState listenCurrentDeviceOnlineChange(OnlineChangeCallback callback);
    SoftBus::Export::CobLifeState listenDiscoverServiceSearch(const std::string& serviceName,
        ListenCallback<SoftBus::Protocol::DiscoverServiceInfoResult> callback);
    SoftBus::Export::CobLifeState listenFileTaskInfo(
        const std::string& action, ListenCallback<SoftBus::Protocol::KFileTaskInfo> callback);
    SoftBus::Export::CobLifeState listenOfflineMsgNotice(
        const std::string& action, ListenCallback<SoftBus::Protocol::UnreadNumItem> callback);

    // The host's connection came back and the transport forgot every registration: make them
    // again. The stored callbacks stay as they are.
    void reRegisterListen();

private:
    // A registered callback is shared, so that a walk over a snapshot of its list calls the
    // very object that is registered and can tell whether it still is.
    template<typename Callback>
    using Listeners = std::vector<std::shared_ptr<Callback>>;
    using OfflineNoticeCallback = ListenCallback<SoftBus::Protocol::UnreadNumItem>;
    using FileTaskCallback = ListenCallback<SoftBus::Protocol::KFileTaskInfo>;
    using ServiceCallback = ListenCallback<SoftBus::Protocol::DiscoverServiceInfoResult>;

    SoftBus::Export::CobLifeState sendRequest(const SoftBus::Protocol::Operation& operation,
        const std::string& body, ContentCallback reply);
    SoftBus::Export::CobLifeState sendAbility(
        const SoftBus::Protocol::Ability& ability, LastModifiedReply callback);
    SoftBus::Export::CobLifeState registerOfflineNotice(const std::string& action);
    SoftBus::Export::CobLifeState registerFileTask(const std::string& action);
    ContentCallback channelDispatcher(const SoftBus::Protocol::Operation& operation);
    ContentCallback serviceDispatcher();

    std::unique_ptr<IKCommunicator> m_communicator;
    bool m_lastOnline = false;
    bool m_serviceDispatcherListening = false;
    std::map<std::string, Listeners<OfflineNoticeCallback>> m_offlineNoticeListeners;
    std::map<std::string, Listeners<FileTaskCallback>> m_fileTaskListeners;
    std::map<std::string, Listeners<ServiceCallback>> m_serviceListeners;
    std::vector<SoftBus::Protocol::Ability> m_abilities;
    std::map<SoftBus::Protocol::Operation, Listeners<ContentCallback>> m_channelListeners;
    KMsgRepeatFilter m_msgRepeats;
};

} // namespace SoftBus::Business
