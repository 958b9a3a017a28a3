#include "cloudservice/softbus/kofflinestore.h"

#include "softbus/protocol/jsonfields.h"
#include "zavlite/kxloggerlite.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>

namespace JsonFields = SoftBus::Protocol::JsonFields;

namespace {

// 2048 messages of at most a few hundred KiB of JSON each; anything larger is not ours.
constexpr qint64 maxFileBytes = qint64(1) << 30;

void logStore(const QString& text)
{
    KxLoggerLite::writeInfo(L"service.store", text.toStdWString());
}

QString stringOf(const Json::Value& value)
{
    QString out;
    JsonFields::asString(value, out);
    return out;
}

quint64 uint64Of(const Json::Value& value)
{
    quint64 out = 0;
    JsonFields::asUInt64(value, out);
    return out;
}

qint64 int64Of(const Json::Value& value)
{
    qint64 out = 0;
    JsonFields::asInt64(value, out);
    return out;
}

template<typename Entry>
int countFor(const QList<Entry>& entries, QString Entry::*peer, const QString& id)
{
    return int(std::count_if(
        entries.begin(), entries.end(), [&](const Entry& entry) { return entry.*peer == id; }));
}

} // namespace

KOfflineStore::KOfflineStore(const QString& filePath, Limits limits)
    : m_filePath(filePath)
    , m_limits(limits)
{ }

void KOfflineStore::load(qint64 nowMs)
{
    QFile file(m_filePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxFileBytes) {
        logStore(QStringLiteral("offline store not read: ") + m_filePath);
        return;
    }
    const QByteArray bytes = file.readAll();
    Json::Value root;
    if (!JsonFields::parseObject(bytes.toStdString(), root)) {
        logStore(QStringLiteral("offline store does not parse, starting empty: ") + m_filePath);
        return;
    }
    read(root);
    if (expire(nowMs))
        persist();
}

void KOfflineStore::read(const Json::Value& root)
{
    m_nextMsgId = std::max<quint64>(1, uint64Of(root["nextMsgId"]));
    for (const Json::Value& entry : root["outbox"]) {
        Held held { stringOf(entry["device"]), uint64Of(entry["clientId"]),
            int64Of(entry["created"]), entry["msg"] };
        if (held.deviceId.isEmpty() || !held.msg.isObject() || m_outbox.size() >= m_limits.maxTotal)
            continue;
        m_outbox.append(held);
    }
    for (const Json::Value& entry : root["inbox"]) {
        Received received { uint64Of(entry["msgId"]), stringOf(entry["peer"]),
            stringOf(entry["user"]), int64Of(entry["received"]), entry["msg"] };
        if (received.msgId == 0 || !received.msg.isObject() || m_inbox.size() >= m_limits.maxTotal)
            continue;
        m_nextMsgId = std::max(m_nextMsgId, received.msgId + 1);
        m_inbox.append(received);
    }
}

bool KOfflineStore::expire(qint64 nowMs)
{
    const qint64 oldest = nowMs - m_limits.maxAgeMs;
    const int before = m_outbox.size() + m_inbox.size();
    m_outbox.erase(std::remove_if(m_outbox.begin(), m_outbox.end(),
                       [&](const Held& held) { return held.createdMs < oldest; }),
        m_outbox.end());
    m_inbox.erase(std::remove_if(m_inbox.begin(), m_inbox.end(),
                      [&](const Received& received) { return received.receivedMs < oldest; }),
        m_inbox.end());
    const int dropped = before - (m_outbox.size() + m_inbox.size());
    if (dropped > 0)
        logStore(QStringLiteral("dropped %1 expired offline messages").arg(dropped));
    return dropped > 0;
}

bool KOfflineStore::hold(const Held& held)
{
    if (m_outbox.size() >= m_limits.maxTotal
        || countFor(m_outbox, &Held::deviceId, held.deviceId) >= m_limits.maxPerPeer) {
        logStore(QStringLiteral("outbox full for device ") + held.deviceId);
        return false;
    }
    m_outbox.append(held);
    persist();
    return true;
}

QList<KOfflineStore::Held> KOfflineStore::heldFor(const QString& deviceId) const
{
    QList<Held> list;
    for (const Held& held : m_outbox) {
        if (held.deviceId == deviceId)
            list.append(held);
    }
    return list;
}

void KOfflineStore::release(const QString& deviceId, quint64 clientId)
{
    const auto it = std::find_if(m_outbox.begin(), m_outbox.end(),
        [&](const Held& held) { return held.deviceId == deviceId && held.clientId == clientId; });
    if (it == m_outbox.end())
        return;
    m_outbox.erase(it);
    persist();
}

bool KOfflineStore::receive(Received& received)
{
    if (m_inbox.size() >= m_limits.maxTotal
        || countFor(m_inbox, &Received::peerId, received.peerId) >= m_limits.maxPerPeer) {
        logStore(QStringLiteral("inbox full for messages from device ") + received.peerId);
        return false;
    }
    received.msgId = m_nextMsgId++;
    received.msg["msg_id"] = Json::UInt64(received.msgId);
    m_inbox.append(received);
    persist();
    return true;
}

QList<KOfflineStore::Received> KOfflineStore::inbox(
    const QString& userId, const QString& action) const
{
    QList<Received> list;
    for (const Received& received : m_inbox) {
        if (received.userId == userId && (action.isEmpty() || actionOf(received.msg) == action))
            list.append(received);
    }
    return list;
}

int KOfflineStore::remove(const QString& userId, const QList<quint64>& msgIds)
{
    const int before = m_inbox.size();
    m_inbox.erase(std::remove_if(m_inbox.begin(), m_inbox.end(),
                      [&](const Received& received) {
                          return received.userId == userId && msgIds.contains(received.msgId);
                      }),
        m_inbox.end());
    const int removed = before - m_inbox.size();
    if (removed > 0)
        persist();
    return removed;
}

int KOfflineStore::unreadCount(const QString& userId, const QString& action) const
{
    return inbox(userId, action).size();
}

QString KOfflineStore::actionOf(const Json::Value& msg)
{
    const Json::Value& body = msg["body"];
    return body.isObject() ? stringOf(body["action"]) : QString();
}

Json::Value KOfflineStore::toJson() const
{
    Json::Value root(Json::objectValue);
    root["nextMsgId"] = Json::UInt64(m_nextMsgId);
    Json::Value& outbox = root["outbox"] = Json::Value(Json::arrayValue);
    for (const Held& held : m_outbox) {
        Json::Value entry(Json::objectValue);
        entry["device"] = JsonFields::toJsonValue(held.deviceId);
        entry["clientId"] = Json::UInt64(held.clientId);
        entry["created"] = Json::Int64(held.createdMs);
        entry["msg"] = held.msg;
        outbox.append(entry);
    }
    Json::Value& inbox = root["inbox"] = Json::Value(Json::arrayValue);
    for (const Received& received : m_inbox) {
        Json::Value entry(Json::objectValue);
        entry["msgId"] = Json::UInt64(received.msgId);
        entry["peer"] = JsonFields::toJsonValue(received.peerId);
        entry["user"] = JsonFields::toJsonValue(received.userId);
        entry["received"] = Json::Int64(received.receivedMs);
        entry["msg"] = received.msg;
        inbox.append(entry);
    }
    return root;
}

void KOfflineStore::persist()
{
    if (m_filePath.isEmpty())
        return;
    QSaveFile file(m_filePath);
    const std::string text = JsonFields::writeCompact(toJson());
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) < 0
        || !file.commit())
        logStore(QStringLiteral("offline store not saved: ") + file.errorString());
}
