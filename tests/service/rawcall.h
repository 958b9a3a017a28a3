#pragma once

#include "hostipc/lumoipcmetatypes.h"

#include <QObject>
#include <QString>

#include <map>
#include <string>

// Places one "lumoIpcCall" on the host channel as the module's transport would, but with any
// argument map, and keeps the reply.
class RawCall : public QObject
{
    Q_OBJECT
public:
    // False when the channel did not place the call.
    bool place(const std::string& method, const std::map<std::string, std::string>& argMap);
    bool answered() const { return m_answered; }
    bool ok() const { return m_ok; }
    zor::lumo::LumoIpcResult result() const { return m_result; }

public Q_SLOTS:
    void ipc_reply(bool ok, QString requestId, zor::lumo::LumoIpcResult result);

private:
    QString m_requestId;
    bool m_answered = false;
    bool m_ok = false;
    zor::lumo::LumoIpcResult m_result;
};
