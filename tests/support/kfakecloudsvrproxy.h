#pragma once

#include "hostipc/lumoipcmetatypes.h"
#include "zavlite/kcloudsvrproxy.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <variant>

// A scriptable cloud service for tests: records every call with a copy of its record as it
// was at call time, and lets the test deliver replies and broadcasts.
class KFakeCloudSvrProxy : public KCloudSvrProxy
{
    Q_OBJECT
public:
    using Record = std::variant<std::monostate, zor::lumo::LumoIpcArg, zor::lumo::OpenCloudDiskArg>;
    struct Call
    {
        QString function;
        QString typeName;
        Record record;
        QPointer<QObject> receiver;
        QString slot;
        QString requestId;

        const zor::lumo::LumoIpcArg* lumoIpcArg() const
        {
            return std::get_if<zor::lumo::LumoIpcArg>(&record);
        }
        const zor::lumo::OpenCloudDiskArg* openCloudDiskArg() const
        {
            return std::get_if<zor::lumo::OpenCloudDiskArg>(&record);
        }
    };

    explicit KFakeCloudSvrProxy(QObject* parent = nullptr);
    ~KFakeCloudSvrProxy() override;

    QString asyncCall(const QString& function, QGenericArgument arg, QObject* receiver,
        const QString& slot) override;
    bool isLogined() const override { return m_logined; }
    void getUserInfo(KCloudUserInfo& info) const override { info = m_userInfo; }
    KLumoEventObject* lumoEventObject() const override { return m_events; }

    QList<Call> calls() const { return m_calls; }
    const Call& lastCall() const { return m_calls.constLast(); }
    void clearCalls() { m_calls.clear(); }
    // While set, calls are recorded but not placed: they answer an empty request id.
    void setRefuseCalls(bool refuse) { m_refuseCalls = refuse; }
    // Runs for every placed call, after it was recorded (a test may reply from it).
    void setCallHook(std::function<void(const Call&)> hook) { m_hook = std::move(hook); }

    // Emits loginStatusChanged when the state changes.
    void setLogined(bool logined);
    void setUserInfo(const KCloudUserInfo& info) { m_userInfo = info; }

    // Queues the reply to the call's receiver and slot, as the host does. False when no
    // placed call has that id or its receiver is gone.
    bool deliverReply(const QString& requestId, bool ok, const zor::lumo::LumoIpcResult& result);
    void emitBroadcast(const QString& message) { Q_EMIT m_events->signal_broadcast(message); }
    void emitSocketConnected() { Q_EMIT m_events->SocketConnected(); }

    // A result with the given code and map.
    static zor::lumo::LumoIpcResult result(int code, std::map<std::string, std::string> map = {});

private:
    QList<Call> m_calls;
    KLumoEventObject* m_events;
    KCloudUserInfo m_userInfo;
    std::function<void(const Call&)> m_hook;
    bool m_logined = true;
    bool m_refuseCalls = false;
    int m_nextRequest = 1;
};
