#pragma once

#include <QHostAddress>
#include <QString>

#include <json/value.h>

#include <functional>

// What the soft bus needs of the network: the verified links to other services and the switch
// of the LAN discovery. The program hands the real peer network and discovery; tests and the
// fuzz target hand one that reaches nobody.
class KSoftBusLinks
{
public:
    virtual ~KSoftBusLinks() = default;

    // The DeviceInfo (JSON form) this service says hello with.
    virtual void setLocalDevice(const Json::Value& deviceInfo) = 0;
    // The callbacks below are always called later, never from inside the call.
    virtual void verify(const QString& deviceId, const QHostAddress& address, quint16 port,
        int timeoutMs, std::function<void(bool ok, const Json::Value& peerDevice)> done)
        = 0;
    virtual void ping(const QString& deviceId, const QHostAddress& address, quint16 port,
        int timeoutMs, std::function<void(bool answered)> done)
        = 0;
    // ack: the peer's code, 0 delivered; -1 not reachable or no ack in time.
    virtual void sendMessage(const QString& deviceId, const QHostAddress& address, quint16 port,
        const Json::Value& msg, bool held, int timeoutMs, std::function<void(int ack)> done)
        = 0;

    virtual void setDiscoveryEnabled(bool enabled) = 0;
    // The device's latest hello carried a statement of the cloud that verified for it and is
    // still valid now. Links that know no cloud vouch for nobody.
    virtual bool isVouched(const QString& deviceId) const
    {
        Q_UNUSED(deviceId)
        return false;
    }
    // This device's info changed: tell the others so that they verify it again.
    virtual void announceChange() = 0;
};
