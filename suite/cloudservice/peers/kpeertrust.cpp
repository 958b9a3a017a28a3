// What a peer has proved, what it is told of us, and what we say of it.
#include "cloudservice/peers/kpeerframe.h"
#include "cloudservice/peers/kpeerlink.h"
#include "cloudservice/peers/kpeernetwork.h"
#include "cloudservice/peers/peerlog.h"
#include "softbus/protocol/devicerecords.h"
#include "softbus/protocol/jsonfields.h"

#include <QDateTime>

namespace {

// Devices remembered as reached or vouched for; the oldest are forgotten first.
constexpr int maxRemembered = 1024;

qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

// Goes through the JSON writer so that a quote or backslash in an account name cannot break the
// ext text: a"b comes out as "a\"b", outer quotes included.
std::string quoted(const QString& text)
{
    return SoftBus::Protocol::JsonFields::writeCompact(Json::Value(text.toStdString()));
}

// The ext of a record, in the order the module's readers are shown it.
std::string extOf(const std::optional<KDeviceStatement>& vouch)
{
    if (!vouch)
        return "{\"vouched\":false}";
    return "{\"vouched\":true,\"account\":" + quoted(vouch->account)
        + ",\"accountName\":" + quoted(vouch->name) + "}";
}

// Needs only remove(key), so it serves the hash of statements and the set of reached ids alike.
// With 1025 ids in order, the first is dropped and 1024 stay.
template<typename Container>
void forgetOldest(Container& container, QStringList& order)
{
    while (order.size() > maxRemembered)
        container.remove(order.takeFirst());
}

} // namespace

// Only sets the flag: links already greeted keep the hello they were sent until something calls
// sendDueHello() for them again.
void KPeerNetwork::setCloudMode(bool cloud)
{
    m_cloudMode = cloud;
}

void KPeerNetwork::setSilent(bool silent)
{
    m_silent = silent;
}

// Anything but a JSON object is stored as null. Links already greeted get a new hello even if its
// kind is the same, since the statement inside it changed; the others get theirs when their
// handshake is done.
void KPeerNetwork::setLocalStatement(const Json::Value& statement)
{
    m_localStatement = statement.isObject() ? statement : Json::Value();
    for (KPeerLink* link : links()) {
        if (link->sentHello() != KPeerLink::HelloKind::None)
            sendDueHello(link, true);
    }
}

void KPeerNetwork::setCloudKey(const QByteArray& der)
{
    if (der == m_cloudKey)
        return;
    m_cloudKey = der;
    // Statements heard before the key was known (or under another one) are weighed again.
    for (KPeerLink* link : links()) {
        if (link->isClosed() || link->peerDevice().isNull())
            continue;
        // Read before updateVouch() changes the table, so that the handler below is told only of a
        // device whose standing really changed.
        const bool before = isVouched(link->peerDeviceId());
        updateVouch(link);
        sendDueHello(link, false);
        if (!link->isClosed() && link->isReady() && before != isVouched(link->peerDeviceId())
            && m_helloHandler)
            m_helloHandler(link->peerDeviceId(), link->peerAddress(), recordOf(link));
    }
}

// Expiry is checked on each lookup, so a statement that runs out stops counting without a timer,
// even while its entry is still in the table.
std::optional<KDeviceStatement> KPeerNetwork::vouchFor(const QString& deviceId) const
{
    const auto found = m_vouched.constFind(deviceId);
    if (found == m_vouched.constEnd() || !found->isValidAt(nowSeconds()))
        return std::nullopt;
    return *found;
}

// The device name tells the two kinds apart: helloFrame() leaves it out of a minimal hello.
bool KPeerNetwork::isFullHello(const Json::Value& device)
{
    return device.isObject() && !device["identify_info"]["device_name"].asString().empty();
}

void KPeerNetwork::updateVouch(KPeerLink* link)
{
    if (!m_cloudMode)
        return;
    const QString deviceId = link->peerDeviceId();
    const Json::Value statement = link->peerStatement();
    if (!statement.isObject()) {
        m_vouched.remove(deviceId);
        return;
    }
    KDeviceStatement vouch;
    const KDeviceStatement::Verdict verdict
        = KDeviceStatement::verify(QString::fromStdString(statement["payload"].asString()),
            QString::fromStdString(statement["signature"].asString()), m_cloudKey, deviceId,
            nowSeconds(), &vouch);
    // The removal comes first in the condition, so a bad statement withdraws an earlier good one
    // whether or not it is logged. The log speaks when a vouch was lost or before our first hello
    // on the link, which keeps a peer repeating a bad statement from filling it.
    if (verdict != KDeviceStatement::Verdict::Vouched) {
        if (m_vouched.remove(deviceId) > 0 || link->sentHello() == KPeerLink::HelloKind::None)
            logPeers(QStringLiteral("statement of device ") + deviceId
                + QStringLiteral(" refused: ") + KDeviceStatement::describe(verdict));
        return;
    }
    if (!m_vouched.contains(deviceId)) {
        m_vouchedOrder.append(deviceId);
        logPeers(QStringLiteral("device ") + deviceId + QStringLiteral(" vouched for as account ")
            + vouch.account);
    }
    m_vouched.insert(deviceId, vouch);
    forgetOldest(m_vouched, m_vouchedOrder);
}

// In cloud mode a valid statement counts as proof; otherwise the device must be among those in
// m_reached. Until the peer has sent its device record, neither is enough.
bool KPeerNetwork::hasProved(const KPeerLink* link) const
{
    if (link->peerDevice().isNull())
        return false;
    return m_cloudMode ? isVouched(link->peerDeviceId()) : m_reached.contains(link->peerDeviceId());
}

void KPeerNetwork::rememberReached(const QString& deviceId)
{
    if (m_reached.contains(deviceId))
        return;
    // Must come before the loop below: sendDueHello() asks hasProved(), which looks in this set
    // outside cloud mode.
    m_reached.insert(deviceId);
    m_reachedOrder.append(deviceId);
    forgetOldest(m_reached, m_reachedOrder);
    // Its own connections to us may hear all of us now.
    for (KPeerLink* link : links()) {
        if (link->peerDeviceId() == deviceId && link->sentHello() != KPeerLink::HelloKind::None)
            sendDueHello(link, false);
    }
}

// Sends the hello the peer's standing calls for, skipping one of the same kind unless again is
// set. A peer greeted with Minimal gets Full once it has proved itself, and one whose vouch has
// expired is due Minimal at the next call.
void KPeerNetwork::sendDueHello(KPeerLink* link, bool again)
{
    if (link->isClosed())
        return;
    const KPeerLink::HelloKind kind
        = hasProved(link) ? KPeerLink::HelloKind::Full : KPeerLink::HelloKind::Minimal;
    if (!again && link->sentHello() == kind)
        return;
    link->sendHello(helloFrame(kind), kind);
}

KPeerFrame KPeerNetwork::helloFrame(KPeerLink::HelloKind kind) const
{
    if (kind == KPeerLink::HelloKind::Full)
        return KPeerFrame::hello(helloDevice(), m_localStatement);
    // Enough to keep the link and tell whether we are on the bus, nothing about who we are.
    SoftBus::Protocol::DeviceInfo minimal;
    const Json::Value full = helloDevice();
    minimal.identify_info.app_id
        = QString::fromStdString(full["identify_info"]["app_id"].asString());
    minimal.identify_info.device_id = m_identity.deviceId();
    minimal.status = full["status"].isInt() ? full["status"].asInt() : 0;
    // The statement goes with the minimal hello too: without it, two services in cloud mode would
    // each wait for the other's proof and neither would send Full.
    return KPeerFrame::hello(SoftBus::Protocol::JsonFields::toJsonValue(minimal), m_localStatement);
}

Json::Value KPeerNetwork::recordOf(const KPeerLink* link) const
{
    Json::Value device = link->peerDevice();
    if (!device.isObject())
        return device;
    const std::optional<KDeviceStatement> vouch = vouchFor(link->peerDeviceId());
    // Overwrites whatever account and ext the peer claimed for itself; without a valid vouch the
    // account is empty and ext says vouched false.
    device["identify_info"]["user_id"] = vouch ? vouch->account.toStdString() : std::string();
    device["ext"] = extOf(vouch);
    return device;
}
