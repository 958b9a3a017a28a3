#pragma once

#include "hostipc/lumoipcmetatypes.h"
#include "softbus/protocol/devicerecords.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <string>

class KChannelCloudSvrProxy;

// Another program on a computer talking to its local cloud service over the real channel,
// without the module: it places soft-bus requests and reads the events by hand, as the host
// broadcasts carry them.
class KSoftBusClient : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KSoftBusClient)
public:
    struct Event
    {
        int type = 0;
        int ability = 0;
        int code = 0;
        QString body;
    };
    struct Answer
    {
        bool answered = false;
        int code = -1; // the event's "__code__", or the channel reply's code when it failed
        QString body;
    };

    explicit KSoftBusClient(const QString& socketPath, QObject* parent = nullptr);
    ~KSoftBusClient() override;

    bool waitForConnection(int timeoutMs);
    // The host's sign-in, token and all (empty user id: sign out).
    void signIn(const QString& userId, const QString& userName, const QString& token);
    // Sends one request and waits for the service's answer event.
    Answer request(int type, int ability, const std::string& body, int timeoutMs);
    // Starts listening on an operation; true when the service took the listen.
    bool listen(int type, int ability, int timeoutMs);
    // The device of that id in the service's list of online devices, now.
    std::optional<SoftBus::Protocol::DeviceInfo> onlineDevice(
        const QString& deviceId, int timeoutMs);
    // Events of the listens so far, in order.
    QList<Event> events() const { return m_events; }

public Q_SLOTS:
    void onReply(bool ok, const QString& requestId, const zor::lumo::LumoIpcResult& result);

private:
    struct Reply
    {
        bool ok = false;
        int code = -1;
        std::string returned;
    };

    QString place(const char* method, const char* key, const std::string& value);
    void onBroadcast(const QString& message);

    std::unique_ptr<KChannelCloudSvrProxy> m_channel;
    QHash<QString, Reply> m_replies;
    QHash<qint64, Answer> m_answers;
    QList<Event> m_events;
};
