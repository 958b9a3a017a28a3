#pragma once

#include "hostipc/lumoipcmetatypes.h"
#include "softbus/protocol/communicationcontent.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

class KChannelCloudSvrProxy;

// Tells, as it happens, what the local cloud service says to this host: the connection made,
// lost and restored, sign-in changes, this device as the service reports it, devices found,
// lost or changed, and messages received. It only listens to what reaches the host anyway and
// asks the service nothing but this device's record, so the module's own traffic is not
// changed by it. Every line goes through the host logger, which escapes what other computers
// sent.
class KServiceWatcher : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KServiceWatcher)
public:
    static const std::wstring Category;

    explicit KServiceWatcher(KChannelCloudSvrProxy* proxy, QObject* parent = nullptr);

    // Asks the service for this device's record and the devices online now; the answers are
    // printed when they come.
    void askCurrentDevice();

public Q_SLOTS:
    void onCurrentDeviceReply(
        bool ok, const QString& requestId, const zor::lumo::LumoIpcResult& result);

private:
    enum class Question { CurrentDevice, OnlineDevices };

    void ask(
        Question question, const SoftBus::Protocol::Operation& operation, const std::string& body);
    void printOnlineDevices(int code, const QString& body);
    void onConnectedChanged(bool connected);
    void onLoginStatusChanged();
    void onBroadcast(const QString& message);
    void onSendEvent(qint64 taskId, int code, const QString& body);
    void onListenEvent(int type, int ability, int code, const QString& body);
    void printDeviceChanges(const QString& body);
    void printDiscovery(const QString& body);
    void printMessages(const QString& body);
    static void print(const QString& line);

    QPointer<KChannelCloudSvrProxy> m_proxy;
    bool m_everConnected = false;
    bool m_connected = false;
    bool m_lastLogined = false;
    QString m_lastUserId;
    QHash<QString, Question> m_pendingRequests;
    QHash<qint64, Question> m_questions;
};
