#pragma once

#include "softbus/business/kcommunicatorproxy.h"
#include "support/kfakecloudsvrproxy.h"

#include <memory>
#include <string>
#include <vector>

// A proxy over the real IPC transport and the cloud channel double, with the host's side of
// the soft-bus conversation: what reached the channel, replies and events.
class ProxyChannel
{
public:
    // What one call placed with the channel carried.
    struct Request
    {
        std::string method; // "send" or "listenMessage"
        SoftBus::Protocol::Operation operation;
        std::string body; // the envelope body of a send
        std::string content; // the whole envelope text of a send
        QString requestId;
    };

    ProxyChannel();
    ~ProxyChannel();
    ProxyChannel(const ProxyChannel&) = delete;
    ProxyChannel& operator=(const ProxyChannel&) = delete;

    SoftBus::Business::KCommunicatorProxy& proxy() { return *m_proxy; }
    KFakeCloudSvrProxy& channel() { return m_channel; }

    std::vector<Request> requests() const;
    // The requests placed since the last forget().
    std::vector<Request> newRequests() const;
    void forget() { m_seen = m_channel.calls().size(); }

    // Answers a send with the task id the service gave it; waits until the transport has it.
    void acceptSend(const QString& requestId, qint64 taskId);
    void acceptListen(const QString& requestId);
    // The host reports that the call failed.
    void failCall(const QString& requestId);

    // A "send" event of the task, carrying body.
    void emitTaskEvent(qint64 taskId, const SoftBus::Protocol::Operation& operation,
        const std::string& body, int code = 0, bool done = false);
    // A "listenMessage" event of the operation, carrying body.
    void emitListenEvent(const SoftBus::Protocol::Operation& operation, const std::string& body,
        int channelType = 0, int code = 0);
    void reconnect() { m_channel.emitSocketConnected(); }

    // The envelope of an event, as the service writes it.
    static SoftBus::Protocol::Internal::CommunicationContent envelope(qint64 taskId,
        const SoftBus::Protocol::Operation& operation, const std::string& body, int channelType = 0,
        bool done = false);

private:
    void deliver(const QString& requestId, bool ok, const zor::lumo::LumoIpcResult& result);
    void broadcast(const std::string& event);

    KFakeCloudSvrProxy m_channel;
    std::unique_ptr<SoftBus::Business::KCommunicatorProxy> m_proxy;
    int m_seen = 0;
};
