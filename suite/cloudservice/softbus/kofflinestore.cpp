/*
 * Holds both queues and the list of taken messages in memory and turns each change into one
 * journal line. The public calls check their input, append the line, run the matching apply
 * function on memory and then let the journal be compacted if it is due. Replay at start feeds the
 * same apply functions through apply(), so a restart rebuilds the state the live calls made.
 * load() belongs before the first change, since it also restores the counter that message ids come
 * from. The byte total is shared by outbox and inbox, so one queue can use up the other's room.
 */
#include "cloudservice/softbus/kofflinestore.h"

#include "cloudservice/softbus/kofflinestoreformat.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <vector>

using namespace KOfflineStoreFormat;

namespace {

// Bytes of the compact JSON text, without the ids and times stored around it. Adding and removing
// must measure the same message, or the totals drift.
qint64 sizeOf(const Json::Value& msg)
{
    return qint64(JsonFields::writeCompact(msg).size());
}

// The member pointer picks the field that names the peer: deviceId in the outbox, peerId in the
// inbox.
template<typename Entry>
int countFor(const QList<Entry>& entries, QString Entry::*peer, const QString& id)
{
    return int(std::count_if(
        entries.begin(), entries.end(), [&](const Entry& entry) { return entry.*peer == id; }));
}

// The pair is the key: the same clientId held for two devices makes two entries.
int indexOfHeld(const QList<KOfflineStore::Held>& outbox, const QString& deviceId, quint64 clientId)
{
    for (int i = 0; i < outbox.size(); ++i) {
        if (outbox.at(i).deviceId == deviceId && outbox.at(i).clientId == clientId)
            return i;
    }
    return -1;
}

int indexOfReceived(const QList<KOfflineStore::Received>& inbox, quint64 msgId)
{
    for (int i = 0; i < inbox.size(); ++i) {
        if (inbox.at(i).msgId == msgId)
            return i;
    }
    return -1;
}

// Only the last suffix is replaced: "a/store.v1.json" gives "a/store.v1.journal". The snapshot's
// own name must therefore not end in ".journal", or both would be one file. An empty path stays
// empty, for a store kept in memory only.
QString journalPathFor(const QString& filePath)
{
    if (filePath.isEmpty())
        return QString();
    const QFileInfo info(filePath);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".journal"));
}

} // namespace

// Reads nothing from disk; the compaction threshold stays at its minimum until a snapshot's size
// is known.
KOfflineStore::KOfflineStore(const QString& filePath, Limits limits)
    : m_filePath(filePath)
    , m_journalPath(journalPathFor(filePath))
    , m_limits(limits)
    , m_compactAfter(minCompactionBytes)
{ }

KOfflineStore::~KOfflineStore() = default;

// Every line names what it changes by its ids, so replaying it over a snapshot that already
// holds the change (a crash between a snapshot and the journal's truncation) changes nothing.
bool KOfflineStore::apply(const Json::Value& entry)
{
    const QString op = stringOf(entry["op"]);
    if (op == QLatin1String(opHold)) {
        Held held;
        if (!heldFrom(entry, held))
            return false;
        applyHold(held);
    } else if (op == QLatin1String(opRelease)) {
        Held key;
        if (!heldKeyFrom(entry, key))
            return false;
        applyRelease(key.deviceId, key.clientId);
    } else if (op == QLatin1String(opReceive)) {
        Received received;
        if (!receivedFrom(entry, received))
            return false;
        applyReceive(received);
    } else if (op == QLatin1String(opRemove)) {
        std::vector<quint64> ids;
        if (!msgIdsFrom(entry["msgIds"], ids))
            return false;
        for (quint64 id : ids)
            applyRemove(id);
    } else if (op == QLatin1String(opTaken)) {
        Held key;
        if (!heldKeyFrom(entry, key))
            return false;
        applyTaken(key.deviceId, key.clientId);
    } else if (op == QLatin1String(opExpire)) {
        // The whole line is parsed before anything is dropped, so one bad id or key leaves both
        // queues as they were.
        std::vector<quint64> ids;
        std::vector<Held> keys;
        if (!msgIdsFrom(entry["msgIds"], ids) || !entry["held"].isArray())
            return false;
        for (const Json::Value& item : entry["held"]) {
            Held key;
            if (!heldKeyFrom(item, key))
                return false;
            keys.push_back(key);
        }
        for (const Held& key : keys)
            applyRelease(key.deviceId, key.clientId);
        for (quint64 id : ids)
            applyRemove(id);
    } else {
        // An unknown op counts as a line that does not read, and replay then reports the journal
        // as damaged.
        return false;
    }
    return true;
}

// Called with sign -1 while the old message is still in its list, and with 1 for the new one. A
// peer at 500 bytes that loses 300 keeps 200; losing those too removes its key, so the hash does
// not collect peers without messages.
void KOfflineStore::account(
    const Json::Value& msg, const QString& peer, QHash<QString, qint64>& perPeer, qint64 sign)
{
    const qint64 bytes = sign * sizeOf(msg);
    m_totalBytes += bytes;
    qint64& forPeer = perPeer[peer];
    forPeer += bytes;
    if (forPeer <= 0)
        perPeer.remove(peer);
}

void KOfflineStore::applyHold(const Held& held)
{
    const int index = indexOfHeld(m_outbox, held.deviceId, held.clientId);
    // A replacement keeps its place in the queue; the old message's bytes go first, as the two may
    // differ in size.
    if (index >= 0) {
        account(m_outbox.at(index).msg, held.deviceId, m_outboxBytes, -1);
        m_outbox[index] = held;
    } else {
        m_outbox.append(held);
    }
    account(held.msg, held.deviceId, m_outboxBytes, 1);
}

bool KOfflineStore::applyRelease(const QString& deviceId, quint64 clientId)
{
    const int index = indexOfHeld(m_outbox, deviceId, clientId);
    if (index < 0)
        return false;
    account(m_outbox.at(index).msg, deviceId, m_outboxBytes, -1);
    m_outbox.removeAt(index);
    return true;
}

void KOfflineStore::applyReceive(const Received& received)
{
    // Moves past every id seen: replaying id 7 makes the next one 8, and an older 3 after it
    // leaves it at 8.
    m_nextMsgId = std::max(m_nextMsgId, received.msgId + 1);
    const int index = indexOfReceived(m_inbox, received.msgId);
    if (index >= 0) {
        // Charged to the peer of the entry being replaced, not to that of the new one.
        account(m_inbox.at(index).msg, m_inbox.at(index).peerId, m_inboxBytes, -1);
        m_inbox[index] = received;
    } else {
        // Oldest first is id order, also when a replay brings back an older one.
        const auto later = std::find_if(m_inbox.begin(), m_inbox.end(),
            [&](const Received& kept) { return kept.msgId > received.msgId; });
        m_inbox.insert(later, received);
    }
    account(received.msg, received.peerId, m_inboxBytes, 1);
}

bool KOfflineStore::applyRemove(quint64 msgId)
{
    const int index = indexOfReceived(m_inbox, msgId);
    if (index < 0)
        return false;
    account(m_inbox.at(index).msg, m_inbox.at(index).peerId, m_inboxBytes, -1);
    m_inbox.removeAt(index);
    return true;
}

// The list keeps the order and the set answers lookups, so both must hold the same keys. A
// repeated key keeps its old place. With maxTaken 3, a fourth key pushes out the first.
void KOfflineStore::applyTaken(const QString& peerId, quint64 clientId)
{
    const QPair<QString, quint64> key(peerId, clientId);
    if (m_takenSet.contains(key))
        return;
    m_taken.append(key);
    m_takenSet.insert(key);
    while (m_taken.size() > std::max(0, m_limits.maxTaken))
        m_takenSet.remove(m_taken.takeFirst());
}

// Counts are taken before the new entry, so they must be below the limit: with maxPerPeer 64, a
// peer with 63 gets one more and a peer with 64 none. Bytes include the new message and may reach
// the limit exactly.
bool KOfflineStore::fits(int total, int forPeer, qint64 peerBytes, qint64 bytes) const
{
    return total < m_limits.maxTotal && forPeer < m_limits.maxPerPeer
        && m_totalBytes + bytes <= m_limits.maxTotalBytes
        && peerBytes + bytes <= m_limits.maxBytesPerPeer;
}

bool KOfflineStore::expire(qint64 nowMs)
{
    // With nowMs 1000000 and maxAgeMs 600000 this is 400000: an entry from 399999 goes, one from
    // 400000 stays.
    const qint64 oldest = nowMs - m_limits.maxAgeMs;
    Json::Value keys(Json::arrayValue);
    std::vector<quint64> ids;
    for (const Held& held : m_outbox) {
        if (held.createdMs < oldest)
            keys.append(heldKeyJson(held.deviceId, held.clientId));
    }
    for (const Received& received : m_inbox) {
        if (received.receivedMs < oldest)
            ids.push_back(received.msgId);
    }
    const int dropped = int(keys.size()) + int(ids.size());
    if (dropped == 0)
        return false;
    // One line carries the whole batch, so it costs a single sync however many entries expire.
    Json::Value entry(Json::objectValue);
    entry["held"] = keys;
    entry["msgIds"] = msgIdsJson(ids);
    entry = withOp(entry, opExpire);
    // Dropped even when the line is not written: the next load drops them again.
    append(entry);
    apply(entry);
    logStore(QStringLiteral("dropped %1 expired offline messages").arg(dropped));
    compactIfDue();
    return true;
}

bool KOfflineStore::hold(const Held& held)
{
    if (!fits(m_outbox.size(), countFor(m_outbox, &Held::deviceId, held.deviceId),
            m_outboxBytes.value(held.deviceId), sizeOf(held.msg))) {
        logStore(QStringLiteral("outbox full for device ") + held.deviceId);
        return false;
    }
    // Written before memory changes, so a failed write leaves the queue as it was and the caller
    // still has the message.
    if (!append(withOp(heldJson(held), opHold)))
        return false;
    applyHold(held);
    // Only after the change is in memory: compaction writes the snapshot from memory and then
    // empties the journal, so run earlier it would lose this change.
    compactIfDue();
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
    // Releasing what is not held writes no line.
    if (indexOfHeld(m_outbox, deviceId, clientId) < 0)
        return;
    // Released even when the line is not written: at worst the peer gets it once more.
    append(withOp(heldKeyJson(deviceId, clientId), opRelease));
    applyRelease(deviceId, clientId);
    compactIfDue();
}

bool KOfflineStore::receive(Received& received)
{
    // Works on a copy, so a refusal leaves the caller's message untouched. The id is set before
    // measuring, so its bytes count too. The counter moves only in applyReceive(), so a refused
    // message uses up no id. The message must be a JSON object or null for the id to be set.
    Received kept = received;
    kept.msgId = m_nextMsgId;
    kept.msg["msg_id"] = Json::UInt64(kept.msgId);
    if (!fits(m_inbox.size(), countFor(m_inbox, &Received::peerId, kept.peerId),
            m_inboxBytes.value(kept.peerId), sizeOf(kept.msg))) {
        logStore(QStringLiteral("inbox full for messages from device ") + kept.peerId);
        return false;
    }
    if (!append(withOp(receivedJson(kept), opReceive)))
        return false;
    applyReceive(kept);
    received = kept;
    compactIfDue();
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
    // Walks the inbox rather than the request, so repeated ids, unknown ids and those of other
    // users drop out: with 3 and 5 in the user's inbox, a request for 5, 5 and 9 removes one.
    std::vector<quint64> ids;
    for (const Received& received : m_inbox) {
        if (received.userId == userId && msgIds.contains(received.msgId))
            ids.push_back(received.msgId);
    }
    if (ids.empty())
        return 0;
    Json::Value entry(Json::objectValue);
    entry["msgIds"] = msgIdsJson(ids);
    // Removed even when the line is not written: at worst the session sees them once more.
    append(withOp(entry, opRemove));
    for (quint64 id : ids)
        applyRemove(id);
    compactIfDue();
    return int(ids.size());
}

// False again for a key that newer ones have pushed out.
bool KOfflineStore::wasTaken(const QString& peerId, quint64 clientId) const
{
    return m_takenSet.contains(qMakePair(peerId, clientId));
}

void KOfflineStore::noteTaken(const QString& peerId, quint64 clientId)
{
    if (wasTaken(peerId, clientId))
        return;
    // Noted even when the line is not written: at worst a restart takes it once more.
    append(withOp(heldKeyJson(peerId, clientId), opTaken));
    applyTaken(peerId, clientId);
    compactIfDue();
}

// Counts what is still in the inbox, as only remove() and expiry take messages out; it copies the
// matching messages to do so.
int KOfflineStore::unreadCount(const QString& userId, const QString& action) const
{
    return inbox(userId, action).size();
}

QString KOfflineStore::actionOf(const Json::Value& msg)
{
    const Json::Value& body = msg["body"];
    // The check keeps a body that is text or a number from being indexed as an object. A message
    // without an action gives an empty string, so inbox() lists it only when asked for all
    // actions.
    return body.isObject() ? stringOf(body["action"]) : QString();
}
