#pragma once

#include "hostipc/lumoipcmetatypes.h"
#include "softbus/business/ikcommunicator.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <utility>

namespace SoftBus::Business {

// The communicator over the host's cloud IPC channel: requests go out as "lumoIpcCall" calls
// of "requestSoftBusCommunicator"; replies come back to the ipc_ slots and events as host
// broadcasts.
class KCommunicatorIpc : public QObject, public IKCommunicator
{
    Q_OBJECT
    Q_DISABLE_COPY(KCommunicatorIpc)
public:
    // onReconnected runs after a reconnect has emptied every table; the owner registers its
    // listeners again from it.
    explicit KCommunicatorIpc(std::function<void()> onReconnected = {});
    ~KCommunicatorIpc() override;

    SoftBus::Export::CobLifeState send(const SoftBus::Protocol::Internal::CommunicationContent& content,
                                       ContentCallback callback) override;
    SoftBus::Export::CobLifeState listenMessage(const SoftBus::Protocol::Operation& operation,
                                                ContentCallback callback) override;

public Q_SLOTS:
    void ipc_send(bool ok, const QString& requestId, const zor::lumo::LumoIpcResult& result);
    void ipc_listenMessage(bool ok, const QString& requestId, const zor::lumo::LumoIpcResult& result);
    void reRegisterListen();
    void onNotifyBroadcast(const QString& msg);

private:
    // Implementation is the transport's own; see kcommunicatoripc.cpp.
    std::function<void()> m_onReconnected;
    QHash<QString, ContentCallback> m_pendingSends;
    QHash<QString, std::pair<SoftBus::Protocol::Operation, ContentCallback>> m_pendingListens;
    std::map<qint64, ContentCallback> m_taskCallbacks;
    std::map<SoftBus::Protocol::Operation, QList<ContentCallback>> m_listeners;
};

} // namespace SoftBus::Business
