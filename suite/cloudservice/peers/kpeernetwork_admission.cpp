// Who may take the service's inbound connections and how much a peer may send: rates per
// address and per device, slots kept for the devices we verified, and the connections of one
// certificate.
#include "cloudservice/peers/kpeerframe.h"
#include "cloudservice/peers/kpeernetwork.h"
#include "cloudservice/peers/peerlog.h"

#include <algorithm>

namespace {

enum Refusal {
    InboundLimit,
    AddressLimit,
    HandshakeRate,
    KeptForKnown,
    DeviceLimit,
    MessageRate,
};

constexpr qint64 refusalLogIntervalMs = 1000;

} // namespace

bool KPeerNetwork::admits(const QHostAddress& from, int* kind, QString* refusal)
{
    // Counted before anything else, so that a flood pays for every connection it opens; the
    // handshake it would cost is never begun.
    if (!m_handshakes.take(from.toString(), m_clock.elapsed())) {
        *kind = HandshakeRate;
        *refusal = QStringLiteral("more than %1 handshakes a second from this address")
                       .arg(m_limits.maxHandshakesPerSecondPerAddress);
        return false;
    }
    const auto fromThere = std::count_if(m_inbound.begin(), m_inbound.end(),
        [&from](const KPeerLink* link) { return link->peerAddress() == from; });
    if (fromThere >= m_limits.maxInboundPerAddress) {
        *kind = AddressLimit;
        *refusal = QStringLiteral("already %1 connections from this address")
                       .arg(m_limits.maxInboundPerAddress);
        return false;
    }
    // A slot a verified device holds without using it is worth less than one asked for now; its
    // device connects again when it needs to.
    KPeerLink* giveUp = nullptr;
    if (m_inbound.size() >= m_limits.maxInbound && !(giveUp = inboundToGiveUp())) {
        *kind = InboundLimit;
        *refusal = QStringLiteral("already %1 inbound connections").arg(m_limits.maxInbound);
        return false;
    }
    if (!isKnownAddress(from)) {
        // Strangers cannot take the last quarter of the slots: a device we verified still gets
        // in.
        const int reserved = m_limits.maxInbound / 4;
        const auto strangers = std::count_if(m_inbound.begin(), m_inbound.end(),
            [this](const KPeerLink* link) { return !isKnownAddress(link->peerAddress()); });
        if (strangers >= m_limits.maxInbound - reserved) {
            *kind = KeptForKnown;
            *refusal
                = QStringLiteral("the last %1 inbound connections are kept for verified devices")
                      .arg(reserved);
            return false;
        }
    }
    if (giveUp)
        giveUpInbound(giveUp);
    return true;
}

void KPeerNetwork::onIdentified(KPeerLink* link)
{
    if (link->direction() != KPeerLink::Direction::Inbound)
        return;
    const QString deviceId = link->peerDeviceId();
    const auto sameDevice = std::count_if(
        m_inbound.begin(), m_inbound.end(), [link, &deviceId](const KPeerLink* other) {
            return other != link && !other->isClosed() && other->peerDeviceId() == deviceId;
        });
    if (sameDevice >= m_limits.maxInboundPerDevice) {
        // Closing emits closed(), which takes the link out of m_inbound: nothing here iterates.
        const QString line = QStringLiteral("refused inbound connection from ")
            + link->peerAddress().toString() + QLatin1Char(':') + QString::number(link->peerPort())
            + QStringLiteral(": already %1 connections of device ")
                  .arg(m_limits.maxInboundPerDevice)
            + deviceId;
        logRefusal(DeviceLimit, line);
        link->close(QString());
        return;
    }
    if (!m_known.contains(deviceId))
        link->setIdleTimeout(m_limits.unknownIdleTimeoutMs);
}

int KPeerNetwork::takeMessage(KPeerLink* link)
{
    const QString deviceId = link->peerDeviceId();
    const qint64 now = m_clock.elapsed();
    // A refused message is charged too: a peer that keeps sending beyond its rate stays refused.
    const bool underCount = m_messages.take(deviceId, now);
    if (underCount && m_messageBytes.take(deviceId, now, link->lastFrameBytes()))
        return 0;
    logRefusal(MessageRate,
        QStringLiteral("refused a message from device ") + deviceId
            + QStringLiteral(": more than %1 messages or %2 bytes a second (code %3)")
                  .arg(m_limits.maxMessagesPerSecondPerDevice)
                  .arg(m_limits.maxMessageBytesPerSecondPerDevice)
                  .arg(rateLimitedCode));
    return rateLimitedCode;
}

void KPeerNetwork::remember(const QString& deviceId, const QHostAddress& address)
{
    if (deviceId.isEmpty())
        return;
    forgetKnown(deviceId);
    m_known.insert(deviceId, address);
    m_knownOrder.append(deviceId);
    ++m_knownAddresses[address.toString()];
    while (m_knownOrder.size() > m_limits.maxKnownDevices)
        forgetKnown(m_knownOrder.first());
    // Its connections to us, taken while it was a stranger, may idle as long as a known one's.
    for (KPeerLink* link : qAsConst(m_inbound)) {
        if (link->peerDeviceId() == deviceId)
            link->setIdleTimeout(m_limits.inboundIdleTimeoutMs);
    }
}

void KPeerNetwork::forgetKnown(const QString& deviceId)
{
    m_knownOrder.removeOne(deviceId);
    const auto found = m_known.find(deviceId);
    if (found == m_known.end())
        return;
    const QString address = found->toString();
    if (--m_knownAddresses[address] <= 0)
        m_knownAddresses.remove(address);
    m_known.erase(found);
}

bool KPeerNetwork::isKnownAddress(const QHostAddress& address) const
{
    return m_knownAddresses.contains(address.toString());
}

void KPeerNetwork::logRefusal(int kind, const QString& text)
{
    const qint64 now = m_clock.elapsed();
    const auto logged = m_refusalLoggedMs.constFind(kind);
    if (logged != m_refusalLoggedMs.constEnd() && now - *logged < refusalLogIntervalMs) {
        ++m_refusalsUntold[kind];
        return;
    }
    const int untold = m_refusalsUntold.take(kind);
    m_refusalLoggedMs.insert(kind, now);
    logPeers(untold == 0
            ? text
            : text + QStringLiteral(" (and %1 more like it in the last second)").arg(untold));
}
