#pragma once

#include "hostipc/lumoipcmetatypes.h"
#include "softbus/protocol/communicationcontent.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class KChannelCloudSvrProxy;

// Another program beside the module on one computer: it talks to that computer's local cloud
// service over a channel of its own, places "requestSoftBusCommunicator" calls and reads the
// events out of the host broadcasts by hand. Nothing in it waits: the benchmarks decide when.
class KSoftBusBenchClient : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KSoftBusBenchClient)
public:
    struct Event
    {
        // True for the answer to one of our sends, false for an event of a listen.
        bool answer = false;
        SoftBus::Protocol::Operation operation;
        int code = 0;
        qint64 taskId = 0;
        QString body;
    };
    using EventHandler = std::function<void(const Event&)>;

    explicit KSoftBusBenchClient(const QString& socketPath, QObject* parent = nullptr);
    ~KSoftBusBenchClient() override;

    // Connected and the service's login state read.
    bool isConnected() const;
    bool isLogined() const;
    // Placed at once; false when the channel is not connected.
    bool send(const SoftBus::Protocol::Operation& operation, const std::string& body);
    bool listen(const SoftBus::Protocol::Operation& operation);
    void setEventHandler(EventHandler handler) { m_handler = std::move(handler); }

    // Calls placed whose reply has not come yet, and replies that refused their call.
    int unansweredCalls() const { return m_placed - m_replied; }
    int refusedCalls() const { return m_refused; }

public Q_SLOTS:
    void onReply(bool ok, const QString& requestId, const zor::lumo::LumoIpcResult& result);

private:
    bool place(const char* method, const char* key, const std::string& value);
    void onBroadcast(const QString& message);

    std::unique_ptr<KChannelCloudSvrProxy> m_channel;
    EventHandler m_handler;
    int m_placed = 0;
    int m_replied = 0;
    int m_refused = 0;
};
