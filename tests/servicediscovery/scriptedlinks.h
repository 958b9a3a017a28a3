#pragma once

#include "cloudservice/softbus/ksoftbuslinks.h"

#include <QHostAddress>
#include <QList>
#include <QString>

#include <json/value.h>

#include <functional>
#include <optional>

// Links whose checks a test answers: every verify is recorded in the order started, and is
// answered by the policy (true: the device answers as itself, false: refused) or held until the
// test answers it. Pings and messages reach nobody.
class ScriptedLinks : public KSoftBusLinks
{
public:
    struct Check
    {
        QString deviceId;
        QHostAddress address;
        quint16 port = 0;
        std::function<void(bool ok, const Json::Value& peerDevice)> done;
        bool answered = false;
    };
    // Given the check and how many checks of its device came before it; nullopt holds it.
    using Policy = std::function<std::optional<bool>(const Check& check, int earlier)>;

    void setPolicy(Policy policy) { m_policy = std::move(policy); }
    QList<Check> checks() const { return m_checks; }
    int checksOf(const QString& deviceId, quint16 port = 0) const;
    // Answers a held check, later, as verify() promises.
    void answer(int index, bool ok);
    // A hello of a device that is online on the bus.
    static Json::Value hello(const QString& deviceId);

    void setLocalDevice(const Json::Value&) override { }
    void verify(const QString& deviceId, const QHostAddress& address, quint16 port, int timeoutMs,
        std::function<void(bool ok, const Json::Value& peerDevice)> done) override;
    void ping(const QString&, const QHostAddress&, quint16, int,
        std::function<void(bool answered)> done) override;
    void sendMessage(const QString&, const QHostAddress&, quint16, const Json::Value&, bool, int,
        std::function<void(int ack)> done) override;
    void setDiscoveryEnabled(bool) override { }
    void announceChange() override { }

private:
    Policy m_policy;
    QList<Check> m_checks;
};
