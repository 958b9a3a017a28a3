#include "scriptedlinks.h"

#include "softbus/protocol/devicerecords.h"

#include <QTimer>

int ScriptedLinks::checksOf(const QString& deviceId, quint16 port) const
{
    int count = 0;
    for (const Check& check : m_checks)
        count += check.deviceId == deviceId && (port == 0 || check.port == port) ? 1 : 0;
    return count;
}

void ScriptedLinks::answer(int index, bool ok)
{
    Check& check = m_checks[index];
    if (check.answered)
        return;
    check.answered = true;
    const auto done = check.done;
    const Json::Value device = ok ? hello(check.deviceId) : Json::Value();
    QTimer::singleShot(0, [done, ok, device] { done(ok, device); });
}

Json::Value ScriptedLinks::hello(const QString& deviceId)
{
    SoftBus::Protocol::DeviceInfo info;
    info.identify_info.device_id = deviceId;
    info.identify_info.device_name = QStringLiteral("Peer");
    info.status = 1;
    Json::Value device;
    info.write(device);
    return device;
}

void ScriptedLinks::verify(const QString& deviceId, const QHostAddress& address, quint16 port,
    int timeoutMs, std::function<void(bool ok, const Json::Value& peerDevice)> done)
{
    Q_UNUSED(timeoutMs)
    const int earlier = checksOf(deviceId);
    m_checks.append(Check { deviceId, address, port, std::move(done), false });
    const std::optional<bool> outcome
        = m_policy ? m_policy(m_checks.last(), earlier) : std::optional<bool>();
    if (outcome.has_value())
        answer(m_checks.size() - 1, *outcome);
}

void ScriptedLinks::ping(
    const QString&, const QHostAddress&, quint16, int, std::function<void(bool answered)> done)
{
    QTimer::singleShot(0, [done] { done(false); });
}

void ScriptedLinks::sendMessage(const QString&, const QHostAddress&, quint16, const Json::Value&,
    bool, int, std::function<void(int ack)> done)
{
    QTimer::singleShot(0, [done] { done(-1); });
}
