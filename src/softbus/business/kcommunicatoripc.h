#pragma once

#include "hostipc/lumoipcmetatypes.h"
#include "softbus/business/ikcommunicator.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace SoftBus::Business {

// The communicator over the host's cloud IPC channel: requests go out as "lumoIpcCall" calls
// of "requestSoftBusCommunicator"; replies come back to the ipc_ slots and events as host
// broadcasts.
class KCommunicatorIpc : public QObject, public IKCommunicator
{
    Q_OBJECT
    Q_DISABLE_COPY(KCommunicatorIpc)
public:
    // onReconnected runs after a reconnect has ended every listen request, task and listener
    // (those waiting hear Error::HostCallFailed first); the owner registers its listeners
    // again from it. Sends waiting for their reply keep waiting: the channel answers each.
    explicit KCommunicatorIpc(std::function<void()> onReconnected = {});
    ~KCommunicatorIpc() override;

    SoftBus::Export::CobLifeState send(
        const SoftBus::Protocol::Internal::CommunicationContent& content,
        ContentCallback callback) override;
    SoftBus::Export::CobLifeState listenMessage(
        const SoftBus::Protocol::Operation& operation, ContentCallback callback) override;

public Q_SLOTS:
    void ipc_send(bool ok, const QString& requestId, const zor::lumo::LumoIpcResult& result);
    void ipc_listenMessage(
        bool ok, const QString& requestId, const zor::lumo::LumoIpcResult& result);
    void reRegisterListen();
    void onNotifyBroadcast(const QString& msg);

private:
    // A registered callback with an identity of its own, so that it can be found again after
    // other callbacks changed the tables while it ran.
    struct Registered
    {
        quint64 id = 0;
        ContentCallback callback;
    };

    // The request id, empty when there is no channel or it did not place the call.
    QString placeCall(const char* method, const char* argKey, std::string argText);
    // A request that was not placed still hears its end, queued: Error::HostCallFailed.
    void failLater(ContentCallback callback);
    Registered registered(ContentCallback callback);
    void onSendEvent(int code, const std::string& text);
    void onListenEvent(int code, const std::string& text, const std::string& action);
    void dropListener(const SoftBus::Protocol::Operation& operation, quint64 id);
    bool isListening(const SoftBus::Protocol::Operation& operation, quint64 id) const;

    std::function<void()> m_onReconnected;
    QHash<QString, ContentCallback> m_pendingSends;
    QHash<QString, std::pair<SoftBus::Protocol::Operation, ContentCallback>> m_pendingListens;
    std::map<qint64, Registered> m_taskCallbacks;
    std::map<SoftBus::Protocol::Operation, std::vector<Registered>> m_listeners;
    quint64 m_nextCallbackId = 0;
};

} // namespace SoftBus::Business
